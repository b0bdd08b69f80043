#include <CG/Font.h>

#include "TextLayout.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace CG {

namespace {

    struct FamilyMapping {
        std::string_view prefix;
        std::string_view family;
    };

    // Font families the screens may name, and the packaged face that stands in for each.
    constexpr std::array families {
        FamilyMapping { "HelveticaNeue", "DejaVu Sans" },
        FamilyMapping { "Helvetica", "DejaVu Sans" },
        FamilyMapping { "ArialMT", "DejaVu Sans" },
        FamilyMapping { "Arial", "DejaVu Sans" },
        FamilyMapping { "AvenirNext", "DejaVu Sans" },
        FamilyMapping { "Avenir", "DejaVu Sans" },
        FamilyMapping { "Verdana", "DejaVu Sans" },
        FamilyMapping { "System", "DejaVu Sans" },
        FamilyMapping { ".SFUI", "DejaVu Sans" },
        FamilyMapping { "DejaVuSansMono", "DejaVu Sans Mono" },
        FamilyMapping { "DejaVuSans", "DejaVu Sans" },
        FamilyMapping { "DejaVuSerif", "DejaVu Serif" },
        FamilyMapping { "Menlo", "DejaVu Sans Mono" },
        FamilyMapping { "CourierNew", "DejaVu Sans Mono" },
        FamilyMapping { "Courier", "DejaVu Sans Mono" },
        FamilyMapping { "Georgia", "DejaVu Serif" },
        FamilyMapping { "TimesNewRoman", "DejaVu Serif" },
        FamilyMapping { "Times", "DejaVu Serif" },
    };

    std::string lowercase(std::string_view text)
    {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return out;
    }

    // Where the packaged faces live (fonts-dejavu-core).
    constexpr const char* fontFolder = "/usr/share/fonts/truetype/dejavu";
    // Faces for what DejaVu has no glyph for (emoji, other scripts): fonts-noto-core and fonts-noto-color-emoji.
    // Pango falls back to them for those characters only; what DejaVu draws stays DejaVu's.
    constexpr std::array fallbackFolders { "/usr/share/fonts/truetype/noto" };

    PangoFontMap* fontMap()
    {
        static PangoFontMap* map = [] {
            // Fontconfig is set up here, before the font map exists: the first map would otherwise start it on a
            // thread of Pango's own while this thread goes on to configure it.
            FcInit();
            PangoFontMap* created = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
            // Only the packaged faces: no system configuration, so every machine draws the same glyphs.
            std::error_code ec;
            if (created && std::filesystem::is_directory(fontFolder, ec)) {
                // The system's cache of the folder is used when it is there; otherwise the user's cache.
                std::string folders = std::string("<dir>") + fontFolder + "</dir>";
                for (const char* folder : fallbackFolders) {
                    if (std::filesystem::is_directory(folder, ec))
                        folders += std::string("<dir>") + folder + "</dir>";
                }
                // Bitmap faces (the colour emoji) come in one size: they are scaled to the size asked for, as
                // outlines are, rather than drawn at their own size.
                const std::string scaleBitmaps
                    = "<match target=\"font\"><test name=\"outline\" compare=\"eq\"><bool>false</bool></test>"
                      "<edit name=\"pixelsizefixupfactor\" mode=\"assign\"><divide>"
                      "<name target=\"pattern\">pixelsize</name><name target=\"font\">pixelsize</name>"
                      "</divide></edit></match>"
                      "<match target=\"font\"><test name=\"outline\" compare=\"eq\"><bool>false</bool></test>"
                      "<edit name=\"matrix\" mode=\"assign\"><times><name>matrix</name><matrix>"
                      "<name>pixelsizefixupfactor</name><double>0</double>"
                      "<double>0</double><name>pixelsizefixupfactor</name></matrix></times></edit>"
                      "<edit name=\"size\" mode=\"assign\"><divide><name>size</name>"
                      "<name>pixelsizefixupfactor</name></divide></edit></match>";
                const std::string configuration = "<?xml version=\"1.0\"?><fontconfig>" + folders + scaleBitmaps
                    + "<cachedir>/var/cache/fontconfig</cachedir>"
                      "<cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>";
                FcConfig* config = FcConfigCreate();
                if (FcConfigParseAndLoadFromMemory(
                        config, reinterpret_cast<const FcChar8*>(configuration.c_str()), FcTrue)
                    && FcConfigBuildFonts(config))
                    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(created), config);
                FcConfigDestroy(config);
            }
            return created;
        }();
        return map;
    }

    // A Pango context of the program's font options, placing glyphs unhinted at fractional positions: its layouts
    // measure the same in points whatever the scale they are drawn at.
    PangoContext* newContext()
    {
        PangoContext* context = pango_font_map_create_context(fontMap());
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, FALSE);
        return context;
    }

} // namespace

Font::Font(std::string name, Float size, std::string family, Weight weight, bool italic)
    : m_name(std::move(name))
    , m_pointSize(size)
    , m_family(std::move(family))
    , m_weight(weight)
    , m_italic(italic)
{
}

std::optional<Font> Font::fontWithName(std::string_view name, Float pointSize)
{
    if (!(pointSize > 0))
        return std::nullopt;
    auto dash = name.find('-');
    std::string_view familyPart = name.substr(0, dash);
    std::string style = dash == std::string_view::npos ? std::string() : lowercase(name.substr(dash + 1));
    std::string familyKey;
    for (char c : familyPart)
        if (c != ' ')
            familyKey += c;

    for (const auto& mapping : families) {
        if (!familyKey.starts_with(mapping.prefix))
            continue;
        // The rest of the family part may carry a style ("HelveticaNeueBold" is not a name, "Arial-BoldMT" is).
        std::string rest = lowercase(std::string_view(familyKey).substr(mapping.prefix.size()));
        if (!rest.empty() && rest != "mt" && rest != "ui" && rest != "text" && rest != "display")
            continue;
        Weight weight = Weight::Regular;
        if (style.find("bold") != std::string::npos || style.find("heavy") != std::string::npos
            || style.find("black") != std::string::npos || style.find("medium") != std::string::npos)
            weight = Weight::Bold;
        else if (style.find("light") != std::string::npos || style.find("thin") != std::string::npos)
            weight = Weight::Light;
        bool italic = style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
        return Font(std::string(name), pointSize, std::string(mapping.family), weight, italic);
    }
    return std::nullopt;
}

Font Font::systemFont(Float pointSize) { return Font("System", pointSize, "DejaVu Sans", Weight::Regular, false); }
Font Font::boldSystemFont(Float pointSize)
{
    return Font("System-Bold", pointSize, "DejaVu Sans", Weight::Bold, false);
}

Font Font::withSize(Float pointSize) const
{
    Font copy = *this;
    if (pointSize > 0)
        copy.m_pointSize = pointSize;
    return copy;
}

Float Font::lineHeight() const
{
    std::lock_guard lock(text::mutex());
    return text::layoutSize(text::sharedLayout("Ag", *this, 0, 0, {})).height;
}

Size measureText(std::string_view text, const Font& font, Float maxWidth, int numberOfLines)
{
    if (text.empty())
        return {};
    std::lock_guard lock(text::mutex());
    TextStyle style;
    style.numberOfLines = std::max(numberOfLines, 0);
    style.lineBreakMode = LineBreakMode::WordWrap;
    return text::layoutSize(text::sharedLayout(text, font, maxWidth, 0, style));
}

namespace {

    // The layout a TextBlock asks: the one measureText keeps for the same text, font and width (alignment
    // Natural), every line shown. Used under the text lock.
    PangoLayout* blockLayout(std::string_view text, const Font& font, Float maxWidth, TextAlignment alignment)
    {
        TextStyle style;
        style.numberOfLines = 0;
        style.lineBreakMode = LineBreakMode::WordWrap;
        style.alignment = alignment;
        return text::sharedLayout(text, font, maxWidth, 0, style);
    }

    // Offsets of the text and of the layout agree for valid UTF-8 (the layout holds the text as it is); odd bytes
    // are shown as replacement characters, so offsets are kept within both texts and on a code point's start.
    std::size_t toLayout(PangoLayout* layout, std::size_t offset)
    {
        const char* shown = pango_layout_get_text(layout);
        const std::size_t length = std::strlen(shown);
        offset = std::min(offset, length);
        while (offset > 0 && offset < length && (static_cast<unsigned char>(shown[offset]) & 0xC0) == 0x80)
            --offset;
        return offset;
    }

    // The offset after `index` and its `trailing` characters (xy_to_index's answer), within `text`.
    std::size_t fromLayout(PangoLayout* layout, int index, int trailing, std::string_view text)
    {
        const char* shown = pango_layout_get_text(layout);
        const char* at = shown + index;
        if (trailing > 0)
            at = g_utf8_offset_to_pointer(at, trailing);
        return std::min(std::size_t(at - shown), text.size());
    }

    Rect pangoRect(const PangoRectangle& r)
    {
        return { double(r.x) / PANGO_SCALE, double(r.y) / PANGO_SCALE, double(r.width) / PANGO_SCALE,
            double(r.height) / PANGO_SCALE };
    }

} // namespace

Size TextBlock::size() const
{
    std::lock_guard lock(text::mutex());
    return text::layoutSize(blockLayout(m_text, m_font, m_maxWidth, m_alignment));
}

Rect TextBlock::insertionPoint(std::size_t offset) const
{
    std::lock_guard lock(text::mutex());
    PangoLayout* layout = blockLayout(m_text, m_font, m_maxWidth, m_alignment);
    PangoRectangle cursor;
    pango_layout_get_cursor_pos(layout, int(toLayout(layout, offset)), &cursor, nullptr);
    return { double(cursor.x) / PANGO_SCALE, double(cursor.y) / PANGO_SCALE, 1, double(cursor.height) / PANGO_SCALE };
}

std::size_t TextBlock::offsetAtPoint(Point point) const
{
    std::lock_guard lock(text::mutex());
    PangoLayout* layout = blockLayout(m_text, m_font, m_maxWidth, m_alignment);
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout, int(point.x * PANGO_SCALE), int(point.y * PANGO_SCALE), &index, &trailing);
    return fromLayout(layout, index, trailing, m_text);
}

std::pair<std::size_t, std::size_t> TextBlock::lineRange(std::size_t offset) const
{
    std::lock_guard lock(text::mutex());
    PangoLayout* layout = blockLayout(m_text, m_font, m_maxWidth, m_alignment);
    const char* shown = pango_layout_get_text(layout);
    int lineNumber = 0, x = 0;
    pango_layout_index_to_line_x(layout, int(toLayout(layout, offset)), FALSE, &lineNumber, &x);
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, lineNumber);
    if (!line)
        return { 0, m_text.size() };
    std::size_t start = std::size_t(line->start_index);
    std::size_t end = start + std::size_t(line->length);
    const bool wrapped = lineNumber + 1 < pango_layout_get_line_count(layout)
        && std::size_t(pango_layout_get_line_readonly(layout, lineNumber + 1)->start_index) == end;
    // A line ends before its line break; a line wrapped at a blank ends before the blank, so that its insertion
    // point shows on it rather than at the start of the next.
    while (end > start && (shown[end - 1] == '\n' || shown[end - 1] == '\r'))
        --end;
    if (wrapped && end > start && (shown[end - 1] == ' ' || shown[end - 1] == '\t'))
        --end;
    return { std::min(start, m_text.size()), std::min(end, m_text.size()) };
}

std::optional<std::size_t> TextBlock::offsetOnAdjacentLine(std::size_t offset, int direction, Float x) const
{
    std::lock_guard lock(text::mutex());
    PangoLayout* layout = blockLayout(m_text, m_font, m_maxWidth, m_alignment);
    int lineNumber = 0, lineX = 0;
    pango_layout_index_to_line_x(layout, int(toLayout(layout, offset)), FALSE, &lineNumber, &lineX);
    const int target = lineNumber + (direction < 0 ? -1 : 1);
    if (target < 0 || target >= pango_layout_get_line_count(layout))
        return std::nullopt;
    PangoRectangle lineStart;
    pango_layout_get_cursor_pos(
        layout, pango_layout_get_line_readonly(layout, target)->start_index, &lineStart, nullptr);
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout, int(x * PANGO_SCALE), lineStart.y + lineStart.height / 2, &index, &trailing);
    return fromLayout(layout, index, trailing, m_text);
}

std::vector<Rect> TextBlock::selectionRects(std::size_t start, std::size_t end) const
{
    std::vector<Rect> rects;
    if (end <= start)
        return rects;
    std::lock_guard lock(text::mutex());
    PangoLayout* layout = blockLayout(m_text, m_font, m_maxWidth, m_alignment);
    const int from = int(toLayout(layout, start)), to = int(toLayout(layout, end));
    PangoLayoutIter* lines = pango_layout_get_iter(layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(lines);
        const int lineStart = line->start_index, lineEnd = line->start_index + line->length;
        if (lineEnd < from || lineStart > to || (lineEnd == from && line->length > 0))
            continue;
        int top = 0, bottom = 0;
        pango_layout_iter_get_line_yrange(lines, &top, &bottom);
        int* ranges = nullptr;
        int count = 0;
        pango_layout_line_get_x_ranges(line, std::max(from, lineStart), std::min(to, lineEnd), &ranges, &count);
        for (int i = 0; i < count; ++i) {
            PangoRectangle r { ranges[2 * i], top, ranges[2 * i + 1] - ranges[2 * i], bottom - top };
            if (r.width > 0)
                rects.push_back(pangoRect(r));
        }
        g_free(ranges);
    } while (pango_layout_iter_next_line(lines));
    pango_layout_iter_free(lines);
    return rects;
}

namespace testing {
    std::uint64_t textLayoutsMade()
    {
        std::lock_guard lock(text::mutex());
        return text::layoutsMade();
    }
    std::size_t keptTextLayoutBytes()
    {
        std::lock_guard lock(text::mutex());
        return text::keptLayoutBytes();
    }
} // namespace testing

namespace text {

    namespace {

        std::uint64_t s_layoutsMade = 0;

        // The layouts kept for reuse, least recently asked for first out. They are bounded by what they hold (a
        // layout keeps its glyphs, about 50 bytes a character of text) as well as by number, so that typing a
        // long text, which asks for a layout of every version of it, never keeps more than a few of them.
        class KeptLayouts {
        public:
            static constexpr std::size_t maximumCount = 512;
            static constexpr std::size_t maximumBytes = 8 << 20;

            PangoLayout* find(const std::string& key)
            {
                auto found = m_index.find(key);
                if (found == m_index.end())
                    return nullptr;
                m_order.splice(m_order.begin(), m_order, found->second);
                return found->second->layout.get();
            }

            // Keeps a layout just made, which stays (whatever its size) until another is kept.
            PangoLayout* keep(std::string key, LayoutPtr layout, std::size_t textBytes)
            {
                const std::size_t bytes = 1024 + 64 * textBytes + key.size();
                m_order.push_front({ std::move(key), std::move(layout), bytes });
                m_index.emplace(m_order.front().key, m_order.begin());
                m_bytes += bytes;
                while (m_order.size() > 1 && (m_order.size() > maximumCount || m_bytes > maximumBytes)) {
                    m_bytes -= m_order.back().bytes;
                    m_index.erase(m_order.back().key);
                    m_order.pop_back();
                }
                return m_order.front().layout.get();
            }

            std::size_t bytes() const { return m_bytes; }

        private:
            struct Kept {
                std::string key;
                LayoutPtr layout;
                std::size_t bytes;
            };
            std::list<Kept> m_order;
            std::unordered_map<std::string_view, std::list<Kept>::iterator> m_index;
            std::size_t m_bytes { 0 };
        };

        KeptLayouts& keptLayouts()
        {
            static KeptLayouts kept;
            return kept;
        }

        // How a text of this style is cut when it does not fit: an ellipsis at its start, middle or end, or none.
        PangoEllipsizeMode ellipsizeMode(const TextStyle& style)
        {
            switch (style.lineBreakMode) {
            case LineBreakMode::TruncatingHead:
                return PANGO_ELLIPSIZE_START;
            case LineBreakMode::TruncatingMiddle:
                return PANGO_ELLIPSIZE_MIDDLE;
            case LineBreakMode::TruncatingTail:
                return PANGO_ELLIPSIZE_END;
            default:
                return PANGO_ELLIPSIZE_NONE;
            }
        }

    } // namespace

    std::uint64_t layoutsMade() { return s_layoutsMade; }
    std::size_t keptLayoutBytes() { return keptLayouts().bytes(); }

    std::mutex& mutex()
    {
        static std::mutex textMutex;
        return textMutex;
    }

    LayoutPtr makeLayout(std::string_view text, const Font& font, Float width, Float height, const TextStyle& style)
    {
        ++s_layoutsMade;
        PangoContext* context = newContext();
        LayoutPtr layout(pango_layout_new(context));
        g_object_unref(context);

        PangoFontDescription* description = pango_font_description_new();
        pango_font_description_set_family(description, font.familyName().c_str());
        pango_font_description_set_weight(description,
            font.weight() == Font::Weight::Bold        ? PANGO_WEIGHT_BOLD
                : font.weight() == Font::Weight::Light ? PANGO_WEIGHT_ULTRALIGHT
                                                       : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(description, font.isItalic() ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
        pango_font_description_set_absolute_size(description, font.pointSize() * PANGO_SCALE);
        pango_layout_set_font_description(layout.get(), description);
        pango_font_description_free(description);

        // Pango wants valid UTF-8; odd bytes are shown as replacement characters rather than refused.
        gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
        pango_layout_set_text(layout.get(), valid, -1);
        g_free(valid);

        if (width > 0) {
            pango_layout_set_width(layout.get(), int(width * PANGO_SCALE));
            pango_layout_set_wrap(
                layout.get(), style.lineBreakMode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        }
        switch (style.alignment) {
        case TextAlignment::Center:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
            break;
        case TextAlignment::Right:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
            break;
        case TextAlignment::Justified:
            pango_layout_set_justify(layout.get(), TRUE);
            break;
        case TextAlignment::Left:
        case TextAlignment::Natural:
            break;
        }

        const PangoEllipsizeMode ellipsize = ellipsizeMode(style);
        if (width > 0 && ellipsize != PANGO_ELLIPSIZE_NONE) {
            pango_layout_set_ellipsize(layout.get(), ellipsize);
            if (style.numberOfLines > 0)
                pango_layout_set_height(layout.get(), -style.numberOfLines);
            else if (height > 0)
                pango_layout_set_height(layout.get(), int(height * PANGO_SCALE));
        } else if (style.numberOfLines > 0 && pango_layout_get_line_count(layout.get()) > style.numberOfLines) {
            // No ellipsis: keep only the lines asked for.
            PangoLayoutLine* cut = pango_layout_get_line_readonly(layout.get(), style.numberOfLines);
            std::string kept(pango_layout_get_text(layout.get()), std::size_t(cut->start_index));
            while (!kept.empty() && (kept.back() == '\n' || kept.back() == ' '))
                kept.pop_back();
            pango_layout_set_text(layout.get(), kept.c_str(), -1);
        }
        return layout;
    }

    PangoLayout* sharedLayout(
        std::string_view text, const Font& font, Float width, Float height, const TextStyle& style)
    {
        // The height bounds only an ellipsized text of no set number of lines: for any other it is left out, so
        // that a text measured (of no height) and the same text drawn in a box share their layout.
        if (!(width > 0 && ellipsizeMode(style) != PANGO_ELLIPSIZE_NONE && style.numberOfLines <= 0))
            height = 0;
        // Every argument that shapes the layout. Layouts follow no cairo context: glyphs are placed unhinted, so
        // one layout in points serves every measurement and every drawing at any scale.
        std::string key;
        key.reserve(text.size() + font.familyName().size() + 128);
        auto append = [&key](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
        append(font.weight());
        append(font.isItalic());
        append(font.pointSize());
        append(width);
        append(height);
        append(style.alignment);
        append(style.numberOfLines);
        append(style.lineBreakMode);
        append(font.familyName().size());
        key += font.familyName();
        key += text;

        auto& cache = keptLayouts();
        if (PangoLayout* found = cache.find(key))
            return found;
        auto made = makeLayout(text, font, width, height, style);
        return cache.keep(std::move(key), std::move(made), text.size());
    }

    Size layoutSize(PangoLayout* layout)
    {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        return { double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE };
    }

} // namespace text

} // namespace CG
