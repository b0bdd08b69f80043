#pragma once

#include <CG/Color.h>
#include <CG/Font.h>
#include <CG/Geometry.h>

#include <optional>
#include <string>

namespace UI {

// Text attributes the screens use: foreground colour and font.
struct TextAttributes {
    std::optional<CG::Color> foregroundColor;
    std::optional<CG::Font> font;
    bool operator==(const TextAttributes&) const = default;
};

// A string with one set of attributes over its whole length.
class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(std::string string, TextAttributes attributes = {})
        : m_string(std::move(string))
        , m_attributes(std::move(attributes))
    {
    }
    const std::string& string() const { return m_string; }
    const TextAttributes& attributes() const { return m_attributes; }
    std::size_t length() const { return m_string.size(); }

    // The rectangle the text takes when wrapped in `size.width` (0 = no limit), in `fallbackFont` unless the
    // attributes name a font.
    CG::Rect boundingRectWithSize(CG::Size size, const CG::Font& fallbackFont) const
    {
        auto font = m_attributes.font.value_or(fallbackFont);
        auto measured = CG::measureText(m_string, font, size.width, 0);
        return { 0, 0, measured.width, measured.height };
    }

    bool operator==(const AttributedString&) const = default;

private:
    std::string m_string;
    TextAttributes m_attributes;
};

} // namespace UI
