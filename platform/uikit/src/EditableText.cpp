/*
 * Edits UTF-8 text held as bytes, with an anchor and a caret as byte offsets. Ranges seen from
 * outside are in UTF-16 units and are converted. Every change goes through replaceBytes, which
 * asks mayReplace first and calls textChanged after. Every selection change goes through select,
 * which calls selectionChanged only when something moved. m_goalX keeps the horizontal position
 * across consecutive Up and Down keys, and every other kind of move resets it.
 */
#include <UI/EditableText.h>
#include <UI/Pasteboard.h>

#include "TextEditing.h"

#include <NS/TextBoundaries.h>

#include <algorithm>

namespace UI {

TextRange EditableText::selectedRange() const { return text::utf16Range(m_text, selectionStart(), selectionEnd()); }

void EditableText::setSelectedRange(TextRange range)
{
    // The start is snapped to a character boundary. An end that falls inside a character moves on
    // to the next one, so the selection covers any character it partly touches.
    const std::size_t start = NS::text::characterBoundary(m_text, text::byteOffset(m_text, range.location));
    std::size_t end = text::byteOffset(m_text, range.location + range.length);
    if (NS::text::characterBoundary(m_text, end) != end)
        end = NS::text::nextCharacter(m_text, end);
    m_goalX.reset();
    // max keeps the end from coming before the start.
    select(start, std::max(start, end));
}

std::string EditableText::selectedText() const
{
    return m_text.substr(selectionStart(), selectionEnd() - selectionStart());
}

void EditableText::assignText(std::string text)
{
    m_text = std::move(text);
    // The caret goes to the end with nothing selected, and neither selectionChanged nor
    // textChanged is called.
    m_anchor = m_caret = m_text.size();
    m_goalX.reset();
}

void EditableText::select(std::size_t anchor, std::size_t caret)
{
    // Offsets past the end are clamped to the text's length, and an unchanged selection sends no
    // notice.
    anchor = std::min(anchor, m_text.size());
    caret = std::min(caret, m_text.size());
    if (anchor == m_anchor && caret == m_caret)
        return;
    m_anchor = anchor;
    m_caret = caret;
    selectionChanged();
}

// Extending keeps the anchor, so the selection grows from where it began.
void EditableText::moveTo(std::size_t offset, bool extend) { select(extend ? m_anchor : offset, offset); }

bool EditableText::replaceBytes(std::size_t start, std::size_t end, const std::string& replacement)
{
    m_goalX.reset();
    // An empty range with an empty replacement does nothing and reports false, but the vertical
    // goal is still forgotten.
    if (start == end && replacement.empty())
        return false;
    // mayReplace sees the range in UTF-16 units, as measured before any change.
    if (!mayReplace(text::utf16Range(m_text, start, end), replacement))
        return false;
    // The delegate may have set the text while it answered: the change goes where it still can, between
    // characters of the text as it now is.
    start = NS::text::characterBoundary(m_text, start);
    end = std::max(start, NS::text::characterBoundary(m_text, end));
    m_text.replace(start, end - start, replacement);
    // The selection collapses after the inserted text: replacing bytes 2 to 5 of "abcdefg" with
    // "XY" gives "abXYfg" with the caret at 4.
    m_anchor = m_caret = start + replacement.size();
    textChanged();
    return true;
}

// Typing replaces the selection, or inserts at the caret when there is none.
void EditableText::typeText(const std::string& typed) { replaceBytes(selectionStart(), selectionEnd(), typed); }

void EditableText::eraseBackward(bool word)
{
    if (hasSelection()) {
        replaceBytes(selectionStart(), selectionEnd(), "");
        return;
    }
    const std::size_t from
        = word ? NS::text::previousWordStart(m_text, m_caret) : NS::text::previousCharacter(m_text, m_caret);
    replaceBytes(from, m_caret, "");
}

bool EditableText::editingKey(EditingKey key, KeyModifiers modifiers)
{
    const bool extend = modifiers.shift;
    const bool vertical = key == EditingKey::Up || key == EditingKey::Down;
    // Any key other than Up or Down forgets the remembered horizontal position.
    if (!vertical)
        m_goalX.reset();
    switch (key) {
    case EditingKey::Left:
        // Left without shift and with a selection collapses it to its start instead of moving a
        // character; Right below does the same at the end.
        if (hasSelection() && !extend)
            moveTo(selectionStart(), false);
        else
            moveTo(modifiers.control ? NS::text::previousWordStart(m_text, m_caret)
                                     : NS::text::previousCharacter(m_text, m_caret),
                extend);
        return true;
    case EditingKey::Right:
        if (hasSelection() && !extend)
            moveTo(selectionEnd(), false);
        else
            moveTo(
                modifiers.control ? NS::text::nextWordEnd(m_text, m_caret) : NS::text::nextCharacter(m_text, m_caret),
                extend);
        return true;
    case EditingKey::Home:
        moveTo(modifiers.control ? 0 : lineAround(m_caret).first, extend);
        return true;
    case EditingKey::End:
        moveTo(modifiers.control ? m_text.size() : lineAround(m_caret).second, extend);
        return true;
    case EditingKey::Up:
    case EditingKey::Down: {
        // A single-line field leaves Up and Down unhandled and returns false, so the caller can
        // use them.
        if (!isMultiline())
            return false;
        const int direction = key == EditingKey::Up ? -1 : 1;
        // -1 stands for no goal yet. The value of x after the call is stored, so the next Up or
        // Down aims for the same position.
        CG::Float x = m_goalX.value_or(-1);
        auto target = offsetOnAdjacentLine(m_caret, direction, x);
        m_goalX = x;
        // Past the first line up is the start of the text, past the last line down its end.
        std::size_t offset = target ? NS::text::characterBoundary(m_text, *target) : direction < 0 ? 0 : m_text.size();
        moveTo(offset, extend);
        return true;
    }
    case EditingKey::Backspace:
        eraseBackward(modifiers.control);
        return true;
    case EditingKey::Delete:
        if (hasSelection())
            replaceBytes(selectionStart(), selectionEnd(), "");
        else
            replaceBytes(m_caret,
                modifiers.control ? NS::text::nextWordEnd(m_text, m_caret) : NS::text::nextCharacter(m_text, m_caret),
                "");
        return true;
    case EditingKey::SelectAll:
        select(0, m_text.size());
        return true;
    case EditingKey::Copy:
    case EditingKey::Cut:
        // With nothing selected, or when copying is refused, the key is reported unhandled.
        if (!hasSelection() || !mayCopy())
            return false;
        if (key == EditingKey::Cut) {
            const std::string cut = selectedText();
            // The pasteboard is written only if the deletion was accepted, so a refused cut leaves
            // it unchanged.
            if (replaceBytes(selectionStart(), selectionEnd(), ""))
                Pasteboard::generalPasteboard().setString(cut);
        } else {
            Pasteboard::generalPasteboard().setString(selectedText());
        }
        return true;
    case EditingKey::Paste: {
        auto pasted = Pasteboard::generalPasteboard().string();
        // No string or an empty one: nothing is typed and false is returned.
        if (!pasted || pasted->empty())
            return false;
        // The text goes through pastable before it replaces the selection.
        typeText(pastable(std::move(*pasted)));
        return true;
    }
    }
    // Reached only for keys the switch does not name.
    return false;
}

void EditableText::placeInsertionPointAt(CG::Point inWindow)
{
    m_goalX.reset();
    // The point becomes a byte offset snapped to a character boundary, and the selection collapses
    // there.
    moveTo(NS::text::characterBoundary(m_text, offsetAtWindowPoint(inWindow)), false);
}

void EditableText::extendSelectionTo(CG::Point inWindow)
{
    m_goalX.reset();
    moveTo(NS::text::characterBoundary(m_text, offsetAtWindowPoint(inWindow)), true);
}

void EditableText::selectWordAt(CG::Point inWindow)
{
    m_goalX.reset();
    // Selects the byte range that wordAt gives for the offset under the point.
    auto [start, end] = NS::text::wordAt(m_text, offsetAtWindowPoint(inWindow));
    select(start, end);
}

} // namespace UI
