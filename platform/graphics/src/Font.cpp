#include <CG/Font.h>

#include "TextLayout.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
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

    PangoContext* newContext(cairo_t* cr)
    {
        PangoContext* context = pango_font_map_create_context(fontMap());
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, FALSE);
        if (cr)
            pango_cairo_update_context(cr, context);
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
    return text::layoutSize(text::sharedLayout(nullptr, "Ag", *this, 0, 0, {})).height;
}

Size measureText(std::string_view text, const Font& font, Float maxWidth, int numberOfLines)
{
    if (text.empty())
        return {};
    std::lock_guard lock(text::mutex());
    TextStyle style;
    style.numberOfLines = std::max(numberOfLines, 0);
    style.lineBreakMode = LineBreakMode::WordWrap;
    return text::layoutSize(text::sharedLayout(nullptr, text, font, maxWidth, 0, style));
}

Rect insertionPointAfter(std::string_view text, const Font& font, Float maxWidth, TextAlignment alignment)
{
    std::lock_guard lock(text::mutex());
    TextStyle style;
    style.numberOfLines = 0;
    style.lineBreakMode = LineBreakMode::WordWrap;
    style.alignment = alignment;
    auto layout = text::makeLayout(nullptr, text, font, maxWidth, 0, style);
    PangoRectangle cursor;
    const int end = int(std::strlen(pango_layout_get_text(layout.get())));
    pango_layout_get_cursor_pos(layout.get(), end, &cursor, nullptr);
    return { double(cursor.x) / PANGO_SCALE, double(cursor.y) / PANGO_SCALE, 1, double(cursor.height) / PANGO_SCALE };
}

namespace text {

    std::mutex& mutex()
    {
        static std::mutex textMutex;
        return textMutex;
    }

    LayoutPtr makeLayout(
        cairo_t* cr, std::string_view text, const Font& font, Float width, Float height, const TextStyle& style)
    {
        PangoContext* context = newContext(cr);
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

        PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
        switch (style.lineBreakMode) {
        case LineBreakMode::TruncatingHead:
            ellipsize = PANGO_ELLIPSIZE_START;
            break;
        case LineBreakMode::TruncatingMiddle:
            ellipsize = PANGO_ELLIPSIZE_MIDDLE;
            break;
        case LineBreakMode::TruncatingTail:
            ellipsize = PANGO_ELLIPSIZE_END;
            break;
        default:
            break;
        }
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
        cairo_t* cr, std::string_view text, const Font& font, Float width, Float height, const TextStyle& style)
    {
        // Every argument that shapes the layout and, for a layout that follows a cairo context, what Pango takes
        // from the context: its transformation (without the translation) and the font options of the context and
        // of its surface. A kept layout thus needs no update: updating it would lay it out again.
        std::string key;
        key.reserve(text.size() + font.familyName().size() + 128);
        auto append = [&key](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
        append(cr != nullptr);
        if (cr) {
            cairo_matrix_t matrix;
            cairo_get_matrix(cr, &matrix);
            for (double part : { matrix.xx, matrix.yx, matrix.xy, matrix.yy })
                append(part);
            cairo_font_options_t* options = cairo_font_options_create();
            cairo_get_font_options(cr, options);
            append(cairo_font_options_hash(options));
            cairo_surface_get_font_options(cairo_get_target(cr), options);
            append(cairo_font_options_hash(options));
            cairo_font_options_destroy(options);
        }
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

        constexpr std::size_t kept = 512;
        static std::unordered_map<std::string, LayoutPtr> layouts;
        auto found = layouts.find(key);
        if (found != layouts.end())
            return found->second.get();
        if (layouts.size() >= kept)
            layouts.clear();
        auto made = makeLayout(cr, text, font, width, height, style);
        return layouts.emplace(std::move(key), std::move(made)).first->second.get();
    }

    Size layoutSize(PangoLayout* layout)
    {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        return { double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE };
    }

} // namespace text

} // namespace CG
