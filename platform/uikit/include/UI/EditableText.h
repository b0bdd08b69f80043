#pragma once

#include <CG/Geometry.h>
#include <UI/Responder.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace UI {

// A range of text in UTF-16 code units, as the text delegates receive it.
struct TextRange {
    std::size_t location { 0 };
    std::size_t length { 0 };
    bool operator==(const TextRange&) const = default;
};

// What text fields and text views share as editors of UTF-8 text: the text, a selection in it (where it was
// started, the anchor, and the insertion point, which moves: byte offsets on boundaries of characters as a reader
// sees them) and the editing of a desktop keyboard and pointer. Every change of the text, typed, erased, cut or
// pasted, first asks the view's delegate with the range it replaces and the replacement; a refused change leaves
// the text and the selection as they were.
class EditableText {
public:
    const std::string& text() const { return m_text; }

    // The selection as the delegates count ranges (UTF-16 code units); length 0 is the insertion point alone.
    TextRange selectedRange() const;
    // Selects a range (clamped to the text, widened to whole characters); the insertion point goes to its end.
    void setSelectedRange(TextRange range);
    std::string selectedText() const;
    // The selection in bytes of text().
    std::size_t selectionAnchor() const { return m_anchor; }
    std::size_t insertionOffset() const { return m_caret; }
    std::size_t selectionStart() const { return std::min(m_anchor, m_caret); }
    std::size_t selectionEnd() const { return std::max(m_anchor, m_caret); }
    bool hasSelection() const { return m_anchor != m_caret; }

    // The editing keys: the arrows move the insertion point a character (Control: a word) or a line, Home and
    // End to the ends of the line (Control: of the text); with Shift they move it and keep the anchor. Without
    // Shift a selection collapses to the side Left or Right goes to. Backspace and Delete erase the selection or
    // the character (Control: to the word's edge) before or after the insertion point. Control+A selects all,
    // C and X copy and cut the selection through the pasteboard, V replaces the selection with its text. False
    // when the key does nothing here.
    bool editingKey(EditingKey key, KeyModifiers modifiers);

    // The desktop pointer, at points of the window: a press places the insertion point at the nearest character
    // boundary, a drag moves it there keeping the anchor, a double press selects the word (or the run of blanks
    // or punctuation) there.
    void placeInsertionPointAt(CG::Point inWindow);
    void extendSelectionTo(CG::Point inWindow);
    void selectWordAt(CG::Point inWindow);

protected:
    EditableText() = default;
    virtual ~EditableText() = default;

    // Sets the text by program: no delegate is asked and nothing told; the insertion point goes to the end.
    void assignText(std::string text);
    // Typed text replaces the selection (or goes in at the insertion point).
    void typeText(const std::string& typed);
    // Backspace.
    void eraseBackward(bool word = false);

    // The delegate's answer to a change of `range` into `replacement` (true without a delegate).
    virtual bool mayReplace(TextRange range, const std::string& replacement) = 0;
    // After the text changed (the selection is already where the change left it).
    virtual void textChanged() = 0;
    // After the selection moved without a change of the text.
    virtual void selectionChanged() = 0;
    // The offset of the insertion point nearest a point of the window.
    virtual std::size_t offsetAtWindowPoint(CG::Point inWindow) const = 0;
    // Where the line that holds `offset` starts and ends (a one-line editor: the whole text).
    virtual std::pair<std::size_t, std::size_t> lineAround(std::size_t offset) const = 0;
    // The insertion point one line up (-1) or down (+1) from `offset`, as near as can be to `x` (points from the
    // text's left); `x` is given the insertion point's own when absent. Nothing past the first or last line, and
    // in a one-line editor.
    virtual std::optional<std::size_t> offsetOnAdjacentLine(std::size_t offset, int direction, CG::Float& x) const
    {
        (void)offset;
        (void)direction;
        (void)x;
        return std::nullopt;
    }
    virtual bool isMultiline() const { return false; }
    // Whether the selection may go to the pasteboard (not from a password).
    virtual bool mayCopy() const { return true; }
    // Pasted text as the editor takes it (a one-line editor turns line breaks and control characters into blanks).
    virtual std::string pastable(std::string text) const { return text; }

private:
    // Replaces the bytes [start, end) if the delegate allows; the insertion point then follows the replacement.
    bool replaceBytes(std::size_t start, std::size_t end, const std::string& replacement);
    void select(std::size_t anchor, std::size_t caret);
    // Moves the insertion point to `offset`; with `extend` the anchor stays.
    void moveTo(std::size_t offset, bool extend);

    std::string m_text;
    std::size_t m_anchor { 0 };
    std::size_t m_caret { 0 };
    // Where Up and Down aim, kept while they repeat, so that a short line on the way does not pull the insertion
    // point to the left for good.
    std::optional<CG::Float> m_goalX;
};

} // namespace UI
