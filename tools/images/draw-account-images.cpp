// Draws the images of the account screens (the logo and the settings row icons) into a folder, at 2x;
// scripts/draw-images runs it with resources/images.
//
// Line icons share the look of the form icons (tools/icons/draw_form_icons.cpp, which also draws the "nameIcon" and
// "phoneIcon" the settings rows show): 24 x 24 points, grey strokes 2 points wide with round ends.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr double scale = 2.0;
constexpr double pi = M_PI;

void setIconInk(cairo_t* cr)
{
    cairo_set_source_rgb(cr, 0.42, 0.45, 0.48);
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

bool draw(const std::string& folder, const std::string& name, double width, double height,
    const std::function<void(cairo_t*)>& paint)
{
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width * scale), int(height * scale));
    auto* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    paint(cr);
    cairo_destroy(cr);
    std::string path = folder + "/" + name + "@2x.png";
    bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!written)
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return written;
}

void person(cairo_t* cr, double cx)
{
    cairo_arc(cr, cx, 8, 4, 0, 2 * pi);
    cairo_stroke(cr);
    cairo_move_to(cr, cx - 7.5, 20.5);
    cairo_curve_to(cr, cx - 7.5, 14.5, cx + 7.5, 14.5, cx + 7.5, 20.5);
    cairo_stroke(cr);
}

void heart(cairo_t* cr, double cx, double cy, double size)
{
    cairo_move_to(cr, cx, cy + size * 0.9);
    cairo_curve_to(cr, cx - size * 1.4, cy - size * 0.1, cx - size * 0.7, cy - size * 1.1, cx, cy - size * 0.35);
    cairo_curve_to(cr, cx + size * 0.7, cy - size * 1.1, cx + size * 1.4, cy - size * 0.1, cx, cy + size * 0.9);
    cairo_close_path(cr);
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 64;
    }
    const std::string folder = argv[1];
    bool ok = true;

    // A rounded square in the accent colour holding a white camera whose lens is a heart.
    ok &= draw(folder, "keepsakeLogo", 120, 120, [](cairo_t* cr) {
        roundedRect(cr, 4, 4, 112, 112, 28);
        cairo_set_source_rgb(cr, 1.0, 37 / 255.0, 80 / 255.0);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 6);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        roundedRect(cr, 24, 40, 72, 50, 10);
        cairo_stroke(cr);
        roundedRect(cr, 46, 30, 28, 12, 4);
        cairo_fill(cr);
        heart(cr, 60, 66, 13);
        cairo_fill(cr);
    });

    ok &= draw(folder, "passwordIcon", 24, 24, [](cairo_t* cr) {
        setIconInk(cr);
        roundedRect(cr, 5, 11, 14, 10, 2);
        cairo_stroke(cr);
        cairo_arc(cr, 12, 10, 4.5, pi, 2 * pi);
        cairo_move_to(cr, 7.5, 10);
        cairo_line_to(cr, 7.5, 11);
        cairo_move_to(cr, 16.5, 10);
        cairo_line_to(cr, 16.5, 11);
        cairo_stroke(cr);
        cairo_arc(cr, 12, 16, 1.3, 0, 2 * pi);
        cairo_fill(cr);
    });

    ok &= draw(folder, "addStudentDark", 24, 24, [](cairo_t* cr) {
        setIconInk(cr);
        person(cr, 9.5);
        cairo_move_to(cr, 19.5, 5);
        cairo_line_to(cr, 19.5, 11);
        cairo_move_to(cr, 16.5, 8);
        cairo_line_to(cr, 22.5, 8);
        cairo_stroke(cr);
    });

    ok &= draw(folder, "logoutIcon", 24, 24, [](cairo_t* cr) {
        setIconInk(cr);
        // A door frame open on the right, and an arrow leaving through it.
        cairo_move_to(cr, 13, 4);
        cairo_line_to(cr, 5, 4);
        cairo_line_to(cr, 5, 20);
        cairo_line_to(cr, 13, 20);
        cairo_stroke(cr);
        cairo_move_to(cr, 10, 12);
        cairo_line_to(cr, 21, 12);
        cairo_move_to(cr, 17, 8);
        cairo_line_to(cr, 21, 12);
        cairo_line_to(cr, 17, 16);
        cairo_stroke(cr);
    });

    return ok ? 0 : 1;
}
