#pragma once

#include <CG/Font.h>
#include <UI/AttributedString.h>
#include <UI/Control.h>
#include <UI/EditableText.h>
#include <UI/TextStyling.h>

#include <optional>
#include <string>
#include <vector>

namespace UI {

class TextField;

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
// callbacks and puts the insertion point at its end. A tap makes it first responder and places the insertion point
// where it landed. Every change (typed, erased, cut, pasted: see EditableText) asks the delegate first with the
// range it replaces; the return key asks textFieldShouldReturn and never inserts a line break, and pasted line
// breaks, line and paragraph separators and other control characters become blanks. A secure field shows a bullet
// for each character and gives nothing to copy or cut.
class TextField : public Control, public TextStyling, public TextInputTraits, public EditableText {
public:
    static std::shared_ptr<TextField> create(const CG::Rect& frame = {}) { return adopt(new TextField(frame)); }

    void setText(std::optional<std::string> text)
    {
        assignText(text.value_or(""));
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
    bool pressKey(EditingKey key, KeyModifiers modifiers) override;
    // The text as shown: bullets for secure entry.
    std::string visibleText() const override;

    // Where the text is drawn: the bounds less the border's inset on the sides.
    CG::Rect textRect() const;
    // How far the text is scrolled to the left so that the insertion point stays in view while the field is
    // edited (as little as needed from where it was): 0 when the text fits or the field is not being edited.
    CG::Float textScrollOffset() const;
    // While edited: the insertion point, and the areas of the selection, in the field's coordinates.
    CG::Rect caretRect() const;
    std::vector<CG::Rect> selectionRects() const;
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

    bool mayReplace(TextRange range, const std::string& replacement) override;
    void textChanged() override;
    void selectionChanged() override;
    std::size_t offsetAtWindowPoint(CG::Point inWindow) const override;
    std::pair<std::size_t, std::size_t> lineAround(std::size_t offset) const override;
    bool mayCopy() const override { return !isSecureTextEntry(); }
    std::string pastable(std::string text) const override;

private:
    // Offsets in the text as shown (bullets for secure entry) and in the text.
    std::size_t shownOffset(std::size_t offset) const;
    std::size_t textOffset(std::size_t shown) const;
    // Where the shown text's line starts, in the field's coordinates.
    CG::Point textOrigin() const;
    std::optional<std::string> m_placeholder;
    std::optional<AttributedString> m_attributedPlaceholder;
    TextBorderStyle m_borderStyle { TextBorderStyle::None };
    std::weak_ptr<TextFieldDelegate> m_delegate;
    mutable CG::Float m_scrollOffset { 0 };
};

} // namespace UI
