#pragma once

#include <CG/Font.h>
#include <UI/ScrollView.h>
#include <UI/TextField.h>

#include <optional>
#include <string>

namespace UI {

class TextView;

inline const std::string TextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) { }
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) { }
    // textView:shouldChangeTextInRange:replacementText: — asked before every typed change (return = "\n").
    virtual bool shouldChangeTextInRange(TextView&, TextRange, const std::string& replacement)
    {
        (void)replacement;
        return true;
    }
    virtual void textViewDidChange(TextView&) { }
};

// Multi-line editable text. `text` absent reads as ""; setting it by program sends no callbacks. Each typed
// character (and "\n" for return) asks shouldChangeTextInRange first; a YES applies it even when the delegate
// resigned the first responder while answering (textViewDidEndEditing has then run already).
class TextView : public ScrollView {
public:
    static std::shared_ptr<TextView> create(const CG::Rect& frame = {}) { return adopt(new TextView(frame)); }

    const std::string& text() const { return m_text; }
    void setText(std::optional<std::string> text) { m_text = text.value_or(""); }
    const CG::Font& font() const { return m_font; }
    void setFont(CG::Font font) { m_font = std::move(font); }
    CG::Color textColor() const { return m_textColor; }
    void setTextColor(CG::Color color) { m_textColor = color; }
    CG::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(CG::TextAlignment alignment) { m_alignment = alignment; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { m_returnKeyType = type; }
    KeyboardType keyboardType() const { return m_keyboardType; }
    void setKeyboardType(KeyboardType type) { m_keyboardType = type; }
    bool isEditing() const { return isFirstResponder(); }

    std::shared_ptr<TextViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TextViewDelegate>& delegate);
    bool setDelegateObject(const std::shared_ptr<NS::Object>& object);

    bool canBecomeFirstResponder() const override { return m_editable && isUserInteractionEnabled(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void touchEnded(const Touch&) override;
    std::string visibleText() const override { return m_text; }

protected:
    explicit TextView(const CG::Rect& frame);
    bool shouldBeginFirstResponder() override;
    void didBeginFirstResponder() override;
    bool shouldEndFirstResponder() override;
    void didEndFirstResponder() override;

private:
    void replace(TextRange range, const std::string& replacement);
    std::string m_text;
    CG::Font m_font { CG::Font::systemFont(12) };
    CG::Color m_textColor { CG::Color::blackColor() };
    CG::TextAlignment m_alignment { CG::TextAlignment::Natural };
    bool m_editable { true };
    ReturnKeyType m_returnKeyType { ReturnKeyType::Default };
    KeyboardType m_keyboardType { KeyboardType::Default };
    std::weak_ptr<TextViewDelegate> m_delegate;
};

} // namespace UI
