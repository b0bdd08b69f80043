#pragma once

#include <CG/Geometry.h>

#include <optional>
#include <string>
#include <string_view>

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

// Where the insertion point after the last character of `text` stands when the text is wrapped at `maxWidth`
// (0 = no limit) and aligned so: a line's height, one point wide, from the top-left corner of the text.
Rect insertionPointAfter(
    std::string_view text, const Font&, Float maxWidth = 0, TextAlignment alignment = TextAlignment::Natural);

} // namespace CG
