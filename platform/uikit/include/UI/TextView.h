#pragma once

#include <CG/Font.h>
#include <UI/ScrollView.h>
#include <UI/TextField.h>

#include <optional>
#include <string>
#include <vector>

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

// Multi-line editable text. `text` absent reads as ""; setting it by program sends no callbacks and puts the
// insertion point at its end. Each change (a typed character, "\n" for return, an erase, a cut or a paste: see
// EditableText) asks shouldChangeTextInRange first with the range it replaces; a YES applies it even when the
// delegate resigned the first responder while answering (textViewDidEndEditing has then run already).
// The text wraps at the view's width and scrolls: its content size is the wrapped text's, and while it is
// edited the insertion point (or the selection) is shown and kept in view as it moves. A tap places the insertion
// point where it landed.
class TextView : public ScrollView, public TextStyling, public TextInputTraits, public EditableText {
public:
    static std::shared_ptr<TextView> create(const CG::Rect& frame = {}) { return adopt(new TextView(frame)); }

    // The text container's insets: the text is drawn this far inside the content.
    static constexpr CG::EdgeInsets textContainerInset { 8, 5, 8, 5 };
    static constexpr CG::Float caretWidth = 2;

    void setText(std::optional<std::string> text);
    // The insertion point, and the areas of the selection, in content coordinates.
    CG::Rect caretRect() const;
    std::vector<CG::Rect> selectionRects() const;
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
    bool pressKey(EditingKey key, KeyModifiers modifiers) override;
    void touchEnded(const Touch&) override;
    std::string visibleText() const override { return text(); }

protected:
    explicit TextView(const CG::Rect& frame);
    void textStyleChanged() override;
    bool shouldBeginFirstResponder() override;
    void didBeginFirstResponder() override;
    bool shouldEndFirstResponder() override;
    void didEndFirstResponder() override;

    bool mayReplace(TextRange range, const std::string& replacement) override;
    void textChanged() override;
    void selectionChanged() override;
    std::size_t offsetAtWindowPoint(CG::Point inWindow) const override;
    std::pair<std::size_t, std::size_t> lineAround(std::size_t offset) const override;
    std::optional<std::size_t> offsetOnAdjacentLine(std::size_t offset, int direction, CG::Float& x) const override;
    bool isMultiline() const override { return true; }

private:
    // The text as laid out in the text container: wrapped at its width.
    CG::Float textWidth() const;
    // The content size follows the text wrapped at the present width.
    void updateContentSize();
    bool m_editable { true };
    std::weak_ptr<TextViewDelegate> m_delegate;
};

} // namespace UI
