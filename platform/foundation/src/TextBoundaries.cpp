/*
 * Finds user-perceived character and word boundaries in UTF-8 text as byte offsets, using ICU
 * break iterators cached per thread. When ICU cannot be set up, it falls back to stepping by code
 * point. Each public function clamps its offset to the text length, then builds a Boundaries that
 * points this thread's iterator at the text for that one call. It asks that iterator for the
 * following or preceding boundary; the word functions also read the rule status to skip spaces and
 * punctuation.
 */
#include <NS/TextBoundaries.h>

#include <NS/UTF8.h>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace NS::text {

namespace {

    enum class Kind { Character, Word };

    // An iterator of each kind per thread, made once, set on the text for one call: ICU reads the UTF-8 bytes
    // in place, and its indices are byte offsets.
    class Boundaries {
    public:
        // A failed creation leaves the iterator null, so creation is tried again on the next call.
        // The UText reads the caller's bytes, so the text must outlive this object, and two live
        // Boundaries of one kind on a thread would share one iterator.
        Boundaries(Kind kind, std::string_view text)
        {
            static thread_local std::unique_ptr<icu::BreakIterator> characters, words;
            auto& iterator = kind == Kind::Character ? characters : words;
            UErrorCode status = U_ZERO_ERROR;
            if (!iterator) {
                iterator.reset(kind == Kind::Character
                        ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
                        : icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
                if (U_FAILURE(status))
                    iterator.reset();
            }
            // ICU calls do nothing when the status already holds a failure, so a failed creation
            // must not carry over into utext_openUTF8.
            status = U_ZERO_ERROR;
            m_text = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
            if (iterator && m_text && U_SUCCESS(status)) {
                iterator->setText(m_text, status);
                if (U_SUCCESS(status))
                    m_iterator = iterator.get();
            }
        }
        ~Boundaries()
        {
            if (m_text)
                utext_close(m_text);
        }
        Boundaries(const Boundaries&) = delete;
        Boundaries& operator=(const Boundaries&) = delete;

        // Null when ICU could not be set up: callers then step by code point.
        icu::BreakIterator* operator->() const { return m_iterator; }
        explicit operator bool() const { return m_iterator != nullptr; }

    private:
        UText* m_text { nullptr };
        icu::BreakIterator* m_iterator { nullptr };
    };

    // Whether the segment that ends at the iterator's present boundary is a word (letters, numbers, ideographs).
    bool endsWord(const Boundaries& words) { return words->getRuleStatus() >= UBRK_WORD_NONE_LIMIT; }

    // Any offset past the end becomes the text length, so callers may pass any size_t.
    std::size_t clampOffset(std::string_view text, std::size_t offset) { return std::min(offset, text.size()); }

} // namespace

// following gives the first cluster boundary after offset, capped at the text size. For "e" plus a
// combining acute accent (3 bytes) it returns 3, where code-point stepping would return 1; with no
// ICU or no forward progress, the one-code-point step is used.
std::size_t nextCharacter(std::string_view text, std::size_t offset)
{
    offset = clampOffset(text, offset);
    if (offset == text.size())
        return offset;
    const std::size_t stepped = offset + NS::utf8::codePointLength(text, offset);
    Boundaries characters(Kind::Character, text);
    if (!characters)
        return stepped;
    const int32_t next = characters->following(int32_t(offset));
    return next == icu::BreakIterator::DONE || std::size_t(next) <= offset ? stepped
                                                                           : std::min(std::size_t(next), text.size());
}

// Mirrors nextCharacter: preceding gives the last cluster boundary before offset, and the fallback
// is the start of the code point holding offset-1.
std::size_t previousCharacter(std::string_view text, std::size_t offset)
{
    offset = clampOffset(text, offset);
    if (offset == 0)
        return 0;
    const std::size_t stepped = NS::utf8::codePointStart(text, offset - 1);
    Boundaries characters(Kind::Character, text);
    if (!characters)
        return stepped;
    const int32_t previous = characters->preceding(int32_t(offset));
    return previous == icu::BreakIterator::DONE || std::size_t(previous) >= offset ? stepped : std::size_t(previous);
}

// An offset inside a cluster snaps back to that cluster's start; 0 and the text end are always
// returned unchanged.
std::size_t characterBoundary(std::string_view text, std::size_t offset)
{
    offset = clampOffset(text, offset);
    if (offset == 0 || offset == text.size())
        return offset;
    Boundaries characters(Kind::Character, text);
    if (!characters)
        return NS::utf8::codePointStart(text, offset);
    if (characters->isBoundary(int32_t(offset)))
        return offset;
    const int32_t previous = characters->preceding(int32_t(offset));
    return previous == icu::BreakIterator::DONE ? 0 : std::min(std::size_t(previous), offset);
}

// Skips segments that are not words. In "hi, you" from offset 2, following gives 3 (","), then 4
// (space), then 7 ("you", a word), so it returns 7; with no further word, or no ICU, it returns
// the text size.
std::size_t nextWordEnd(std::string_view text, std::size_t offset)
{
    offset = clampOffset(text, offset);
    Boundaries words(Kind::Word, text);
    if (!words)
        return text.size();
    for (int32_t at = int32_t(offset);;) {
        const int32_t next = words->following(at);
        if (next == icu::BreakIterator::DONE || next <= at)
            return text.size();
        if (endsWord(words))
            return std::size_t(next);
        at = next;
    }
}

// In "hi, you" from offset 7, preceding gives 4 and the segment [4,7) is a word, so it returns 4;
// with no earlier word, or no ICU, it returns 0.
std::size_t previousWordStart(std::string_view text, std::size_t offset)
{
    offset = clampOffset(text, offset);
    Boundaries words(Kind::Word, text);
    if (!words)
        return 0;
    for (int32_t at = int32_t(offset);;) {
        const int32_t start = words->preceding(at);
        if (start == icu::BreakIterator::DONE || start >= at)
            return 0;
        // The status belongs to the boundary that ends a segment: step over [start, at) to read it.
        words->following(start);
        if (endsWord(words))
            return std::size_t(start);
        at = start;
    }
}

// Returns [start, end) of the segment holding offset, which may be spaces or punctuation rather
// than a word. An offset at the end moves onto the last code point so the last segment is
// returned.
std::pair<std::size_t, std::size_t> wordAt(std::string_view text, std::size_t offset)
{
    offset = clampOffset(text, offset);
    if (text.empty())
        return { 0, 0 };
    if (offset == text.size())
        offset = NS::utf8::codePointStart(text, offset - 1);
    Boundaries words(Kind::Word, text);
    if (!words)
        return { offset, offset + NS::utf8::codePointLength(text, offset) };
    // A boundary at offset starts the segment; otherwise the segment starts at the preceding
    // boundary.
    int32_t start = words->isBoundary(int32_t(offset)) ? int32_t(offset) : words->preceding(int32_t(offset));
    if (start == icu::BreakIterator::DONE)
        start = 0;
    int32_t end = words->following(start);
    if (end == icu::BreakIterator::DONE || end <= start)
        end = int32_t(text.size());
    return { std::size_t(start), std::size_t(end) };
}

} // namespace NS::text
