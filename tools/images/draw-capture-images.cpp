// Draws the pictures of the capture and tagging screens into resources/images (PNG at 2x, as the screen draws). Each picture
// is a few plain shapes in the application's colours; run scripts/draw-images after changing one.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr double accentR = 1.0, accentG = 37 / 255.0, accentB = 80 / 255.0;

using Drawing = std::function<void(cairo_t*)>;

void circle(cairo_t* cr, double x, double y, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

bool write(const std::string& folder, const std::string& name, int width, int height, const Drawing& draw)
{
    for (int scale : { 2 }) {
        auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
        auto* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        draw(cr);
        cairo_destroy(cr);
        std::string path = folder + "/" + name + (scale == 2 ? "@2x" : "") + ".png";
        bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

// A white tick in an accent-coloured disc with a white rim.
void checkmark(cairo_t* cr)
{
    circle(cr, 14, 14, 13);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    circle(cr, 14, 14, 11.5);
    cairo_set_source_rgb(cr, accentR, accentG, accentB);
    cairo_fill(cr);
    cairo_move_to(cr, 8.5, 14.5);
    cairo_line_to(cr, 12.5, 18.5);
    cairo_line_to(cr, 19.5, 10);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2.6);
    cairo_stroke(cr);
}

// A stack of three photo cards with a question mark on the top one: moments that wait for their children.
void untaggedIcon(cairo_t* cr)
{
    for (int i = 2; i >= 0; --i) {
        double x = 14 + i * 6, y = 26 - i * 6;
        roundedRect(cr, x, y, 52, 44, 5);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        double shade = 0.55 + 0.12 * i;
        cairo_set_source_rgb(cr, shade, shade, shade);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, accentR, accentG, accentB);
    cairo_set_line_width(cr, 4.5);
    cairo_arc(cr, 40, 40, 7, M_PI, 2.2 * M_PI);
    cairo_line_to(cr, 40, 51);
    cairo_stroke(cr);
    circle(cr, 40, 59, 2.8);
    cairo_fill(cr);
}

}

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "resources/images";
    bool ok = write(folder, "checkmark", 28, 28, checkmark) && write(folder, "untaggedIcon", 90, 90, untaggedIcon);
    return ok ? 0 : 1;
}
