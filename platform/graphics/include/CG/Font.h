#pragma once

#include <CG/Geometry.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CG {

// A font by name and size. The screens name the phone's fonts ("HelveticaNeue-Light", "HelveticaNeue-Bold");
// every name maps to one of the packaged DejaVu faces, so text looks the same on every machine.
class Font {
public:
    enum class Weight { Light, Regular, Bold };

    // Nothing for a name of no known family (as the phone answers for an unknown font).
    static std::optional<Font> fontWithName(std::string_view name, Float pointSize);
    static Font systemFont(Float pointSize);
    static Font boldSystemFont(Float pointSize);

    const std::string& fontName() const { return m_name; }
    Float pointSize() const { return m_pointSize; }
    // The packaged family drawn ("DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"), weight and slant.
    const std::string& familyName() const { return m_family; }
    Weight weight() const { return m_weight; }
    bool isItalic() const { return m_italic; }

    Font withSize(Float pointSize) const;
    // The height of one line of text, in points.
    Float lineHeight() const;

    bool operator==(const Font&) const = default;

private:
    Font(std::string name, Float size, std::string family, Weight, bool italic);
    std::string m_name;
    Float m_pointSize { 17 };
    std::string m_family;
    Weight m_weight { Weight::Regular };
    bool m_italic { false };
};

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncatingHead, TruncatingTail, TruncatingMiddle };

// How a block of text is laid out in a rectangle.
struct TextStyle {
    TextAlignment alignment { TextAlignment::Natural };
    int numberOfLines { 1 }; // 0 = as many as fit
    LineBreakMode lineBreakMode { LineBreakMode::TruncatingTail };
    bool centerVertically { true }; // labels and fields centre their text; text views start at the top
};

// The size, in points, that `text` takes in `font` when wrapped at `maxWidth` (0 = no limit) within
// `numberOfLines` lines (0 = no limit). Empty text measures 0 × 0.
Size measureText(std::string_view text, const Font&, Float maxWidth = 0, int numberOfLines = 0);

// Text as an editor shows it: every line, wrapped at `maxWidth` (0 = one line of any length) and aligned so. Its
// questions are answered from the one layout kept for these arguments (the layout measureText keeps for the same
// text, font and width), so an editor that asks where its insertion point stands lays nothing out again. Offsets
// are bytes of `text`; points and rectangles are in points from the text's top-left corner. The text and font
// must outlive the object.
class TextBlock {
public:
    TextBlock(
        std::string_view text, const Font& font, Float maxWidth = 0, TextAlignment alignment = TextAlignment::Natural)
        : m_text(text)
        , m_font(font)
        , m_maxWidth(maxWidth)
        , m_alignment(alignment)
    {
    }

    // The size the text takes (measureText's answer).
    Size size() const;
    // The insertion point before byte `offset`: a line high and one point wide.
    Rect insertionPoint(std::size_t offset) const;
    // The insertion point nearest a point (the first or last line's for points above or below the text).
    std::size_t offsetAtPoint(Point) const;
    // The line (as wrapped) that holds `offset`: where it starts and where its insertion point ends it (before a
    // line break or a blank the line wrapped at).
    std::pair<std::size_t, std::size_t> lineRange(std::size_t offset) const;
    // The insertion point on the line above (-1) or below (+1) the one holding `offset`, nearest to `x`; nothing on
    // the first line going up or the last going down.
    std::optional<std::size_t> offsetOnAdjacentLine(std::size_t offset, int direction, Float x) const;
    // The areas that show the bytes [start, end): one rectangle per line part.
    std::vector<Rect> selectionRects(std::size_t start, std::size_t end) const;

private:
    std::string_view m_text;
    const Font& m_font;
    Float m_maxWidth;
    TextAlignment m_alignment;
};

namespace testing {
    // Text layouts made since the program started (each a shaping of a whole text), and what the layouts kept for
    // reuse are reckoned to hold in memory, in bytes.
    std::uint64_t textLayoutsMade();
    std::size_t keptTextLayoutBytes();
} // namespace testing

} // namespace CG
