// Draws the icons of the student form and the mail composer into resources/images, at 2x.
// Built and run by scripts/draw-images (the folder is its argument).
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Two device pixels per point, for the @2x files.
constexpr double kScale = 2.0;

// Icons are square: a size of 24 points becomes a 48 x 48 pixel image. A failed write prints a
// message and does not stop the run.
void drawIcon(
    const std::string& folder, const std::string& name, double size, const std::function<void(cairo_t*)>& draw)
{
    // Truncates to an integer; every size used here is a whole number of points, so the product is
    // exact.
    int pixels = static_cast<int>(size * kScale);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kScale, kScale);
    // Round caps and joins apply to every icon, since they are set before each drawing runs.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    draw(cr);
    cairo_destroy(cr);
    std::string path = folder + "/" + name + "@2x.png";
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    cairo_surface_destroy(surface);
}

// The form's grey, a little darker than the captions so the outline reads at 24 points.
void grey(cairo_t* cr) { cairo_set_source_rgb(cr, 0.42, 0.45, 0.48); }

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "resources/images";

    // A head and shoulders.
    drawIcon(folder, "nameIcon", 24, [](cairo_t* cr) {
        grey(cr);
        cairo_set_line_width(cr, 1.8);
        // The head is a full circle; the shoulders below are two curves that meet at (12, 13.8).
        cairo_arc(cr, 12, 8, 4.2, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, 4, 21);
        cairo_curve_to(cr, 4, 15.5, 8, 13.8, 12, 13.8);
        cairo_curve_to(cr, 16, 13.8, 20, 15.5, 20, 21);
        cairo_stroke(cr);
    });

    // A handset.
    drawIcon(folder, "phoneIcon", 24, [](cairo_t* cr) {
        grey(cr);
        cairo_set_line_width(cr, 1.8);
        // The handset is one closed outline of lines and curves, stroked once.
        cairo_move_to(cr, 6.5, 3.5);
        cairo_line_to(cr, 9.5, 3.5);
        cairo_line_to(cr, 10.8, 8);
        cairo_line_to(cr, 8.6, 9.6);
        cairo_curve_to(cr, 9.8, 12.3, 11.7, 14.2, 14.4, 15.4);
        cairo_line_to(cr, 16, 13.2);
        cairo_line_to(cr, 20.5, 14.5);
        cairo_line_to(cr, 20.5, 17.5);
        cairo_curve_to(cr, 20.5, 19.2, 19.2, 20.5, 17.5, 20.5);
        cairo_curve_to(cr, 10, 20, 4, 14, 3.5, 6.5);
        cairo_curve_to(cr, 3.5, 4.8, 4.8, 3.5, 6.5, 3.5);
        cairo_close_path(cr);
        cairo_stroke(cr);
    });

    // An envelope.
    drawIcon(folder, "emailIcon", 24, [](cairo_t* cr) {
        grey(cr);
        cairo_set_line_width(cr, 1.8);
        cairo_rectangle(cr, 3, 6, 18, 13);
        cairo_stroke(cr);
        // The flap is a V from near the top corners down to (12, 13.5).
        cairo_move_to(cr, 3.5, 6.8);
        cairo_line_to(cr, 12, 13.5);
        cairo_line_to(cr, 20.5, 6.8);
        cairo_stroke(cr);
    });

    // The close button: a cross in a circle.
    drawIcon(folder, "deleteIcon", 26, [](cairo_t* cr) {
        // The close icon uses a darker grey than grey() and is 26 points, so it is 52 pixels
        // across.
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_set_line_width(cr, 1.6);
        cairo_arc(cr, 13, 13, 11, 0, 2 * M_PI);
        cairo_stroke(cr);
        // The cross is stroked wider than the circle around it.
        cairo_set_line_width(cr, 2.0);
        cairo_move_to(cr, 9, 9);
        cairo_line_to(cr, 17, 17);
        cairo_move_to(cr, 17, 9);
        cairo_line_to(cr, 9, 17);
        cairo_stroke(cr);
    });

    // A paper clip, for the composer's attachment rows.
    drawIcon(folder, "attachmentIcon", 20, [](cairo_t* cr) {
        grey(cr);
        cairo_set_line_width(cr, 1.6);
        // The clip is one continuous path of lines and arcs, drawn with a single stroke.
        cairo_move_to(cr, 13, 6);
        cairo_line_to(cr, 13, 14);
        cairo_arc_negative(cr, 10, 14, 3, 0, M_PI);
        cairo_line_to(cr, 7, 5);
        cairo_arc(cr, 9.5, 5, 2.5, M_PI, 0);
        cairo_line_to(cr, 12, 13);
        cairo_arc(cr, 10.5, 13, 1.5, 0, M_PI);
        cairo_line_to(cr, 9, 7);
        cairo_stroke(cr);
    });
    return 0;
}
