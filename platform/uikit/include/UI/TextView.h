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
// The text wraps at the view's width and scrolls: its content size is the wrapped text's, and while it is
// edited the insertion point (after the last character) is shown and kept in view as text is typed.
class TextView : public ScrollView, public TextStyling, public TextInputTraits {
public:
    static std::shared_ptr<TextView> create(const CG::Rect& frame = {}) { return adopt(new TextView(frame)); }

    // The text container's insets: the text is drawn this far inside the content.
    static constexpr CG::EdgeInsets textContainerInset { 8, 5, 8, 5 };
    static constexpr CG::Float caretWidth = 2;

    const std::string& text() const { return m_text; }
    void setText(std::optional<std::string> text);
    // The insertion point after the last character, in content coordinates.
    CG::Rect caretRect() const;
    // Scrolls as little as needed for the insertion point to show.
    void scrollCaretToVisible();
    void layoutSubviews() override;
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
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
    void textStyleChanged() override;
    bool shouldBeginFirstResponder() override;
    void didBeginFirstResponder() override;
    bool shouldEndFirstResponder() override;
    void didEndFirstResponder() override;

private:
    void replace(TextRange range, const std::string& replacement);
    // The content size follows the text wrapped at the present width.
    void updateContentSize();
    std::string m_text;
    bool m_editable { true };
    std::weak_ptr<TextViewDelegate> m_delegate;
};

} // namespace UI
