#pragma once

#include <CG/Font.h>
#include <UI/AttributedString.h>
#include <UI/Control.h>
#include <UI/TextStyling.h>

#include <optional>
#include <string>

namespace UI {

class TextField;

// A range of text in UTF-16 code units, as the text delegates receive it.
struct TextRange {
    std::size_t location { 0 };
    std::size_t length { 0 };
    bool operator==(const TextRange&) const = default;
};

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };

inline const std::string TextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline const std::string TextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline const std::string TextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) { }
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) { }
    // textField:shouldChangeCharactersInRange:replacementString:
    virtual bool shouldChangeCharactersInRange(TextField&, TextRange, const std::string& replacement)
    {
        (void)replacement;
        return true;
    }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// One line of editable text. `text` is never absent (absent reads as ""); setting it by program sends no
// callbacks. A tap makes it first responder. Typed characters ask the delegate before they change the text;
// the return key asks textFieldShouldReturn and never inserts a line break.
class TextField : public Control, public TextStyling, public TextInputTraits {
public:
    static std::shared_ptr<TextField> create(const CG::Rect& frame = {}) { return adopt(new TextField(frame)); }

    const std::string& text() const { return m_text; }
    void setText(std::optional<std::string> text)
    {
        m_text = text.value_or("");
        setNeedsDisplay();
    }
    const std::optional<std::string>& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::optional<std::string> placeholder);
    const std::optional<AttributedString>& attributedPlaceholder() const { return m_attributedPlaceholder; }
    void setAttributedPlaceholder(std::optional<AttributedString> placeholder);

    TextBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(TextBorderStyle style)
    {
        m_borderStyle = style;
        setNeedsDisplay();
    }
    bool isEditing() const { return isFirstResponder(); }

    std::shared_ptr<TextFieldDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) { m_delegate = delegate; }
    bool setDelegateObject(const std::shared_ptr<NS::Object>& object);

    bool canBecomeFirstResponder() const override { return isEnabled() && isUserInteractionEnabled(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // The text as shown: bullets for secure entry.
    std::string visibleText() const override;

    // Where the text is drawn: the bounds less the border's inset on the sides.
    CG::Rect textRect() const;
    // How far the text is scrolled to the left so that the insertion point (after the last character) stays in
    // view while the field is edited: 0 when the text fits or the field is not being edited.
    CG::Float textScrollOffset() const;
    // The insertion point's width.
    static constexpr CG::Float caretWidth = 2;

protected:
    void textStyleChanged() override { setNeedsDisplay(); }
    explicit TextField(const CG::Rect& frame);
    void handleTap(const Touch&) override;
    bool shouldBeginFirstResponder() override;
    void didBeginFirstResponder() override;
    bool shouldEndFirstResponder() override;
    void didEndFirstResponder() override;

private:
    void replace(TextRange range, const std::string& replacement);
    std::string m_text;
    std::optional<std::string> m_placeholder;
    std::optional<AttributedString> m_attributedPlaceholder;
    TextBorderStyle m_borderStyle { TextBorderStyle::None };
    std::weak_ptr<TextFieldDelegate> m_delegate;
};

} // namespace UI
