// Draws the pictures of the browsing screens (archive, student page, moment screen, manage grid) into
// resources/images, PNG at 2x as the screen draws. Each picture is a few plain shapes in the application's
// colours. Build and run: g++ -std=c++20 draw-student-images.cpp $(pkg-config --cflags --libs cairo) && ./a.out
// resources/images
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
    const int scale = 2;
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    auto* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    draw(cr);
    cairo_destroy(cr);
    std::string path = folder + "/" + name + "@2x.png";
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok)
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

// A loudspeaker, white, in a 44-point square.
void speaker(cairo_t* cr)
{
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    cairo_move_to(cr, 10, 18);
    cairo_line_to(cr, 16, 18);
    cairo_line_to(cr, 23, 11);
    cairo_line_to(cr, 23, 33);
    cairo_line_to(cr, 16, 26);
    cairo_line_to(cr, 10, 26);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A camera body with its lens.
void camera(cairo_t* cr, double x, double y, double w, double h)
{
    roundedRect(cr, x, y + h * 0.18, w, h * 0.82, h * 0.14);
    cairo_rectangle(cr, x + w * 0.34, y, w * 0.32, h * 0.25);
    cairo_fill(cr);
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "resources/images";
    bool ok = true;

    // The movie's sound is on: a speaker with two waves.
    ok &= write(folder, "mute", 44, 44, [](cairo_t* cr) {
        speaker(cr);
        cairo_set_line_width(cr, 2.5);
        cairo_arc(cr, 24, 22, 6, -M_PI / 3.5, M_PI / 3.5);
        cairo_stroke(cr);
        cairo_arc(cr, 24, 22, 11, -M_PI / 3.5, M_PI / 3.5);
        cairo_stroke(cr);
    });
    // The movie's sound is off: the speaker with a cross.
    ok &= write(folder, "muted", 44, 44, [](cairo_t* cr) {
        speaker(cr);
        cairo_set_line_width(cr, 2.5);
        cairo_move_to(cr, 27, 17);
        cairo_line_to(cr, 36, 27);
        cairo_move_to(cr, 36, 17);
        cairo_line_to(cr, 27, 27);
        cairo_stroke(cr);
    });
    // The voice note's play button: a white triangle in an accent circle.
    ok &= write(folder, "playVoiceNote", 44, 44, [](cairo_t* cr) {
        circle(cr, 22, 22, 20);
        cairo_set_source_rgb(cr, accentR, accentG, accentB);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, 17, 12);
        cairo_line_to(cr, 32, 22);
        cairo_line_to(cr, 17, 32);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    // A row's thumbnail while it has no picture: a grey frame with hills and a sun.
    ok &= write(folder, "placeHolder", 70, 70, [](cairo_t* cr) {
        roundedRect(cr, 1, 1, 68, 68, 6);
        cairo_set_source_rgb(cr, 0.9, 0.91, 0.92);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.7, 0.73, 0.76);
        circle(cr, 48, 22, 7);
        cairo_fill(cr);
        cairo_move_to(cr, 8, 58);
        cairo_line_to(cr, 28, 32);
        cairo_line_to(cr, 40, 46);
        cairo_line_to(cr, 48, 38);
        cairo_line_to(cr, 62, 58);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    // The header's photo button before the child has a photo: a camera with a plus on a light circle.
    ok &= write(folder, "addStudentCameraIcon", 80, 80, [](cairo_t* cr) {
        circle(cr, 40, 40, 39);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.55, 0.6, 0.64);
        camera(cr, 20, 26, 40, 28);
        cairo_set_source_rgb(cr, 1, 1, 1);
        circle(cr, 40, 44, 8);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, accentR, accentG, accentB);
        circle(cr, 60, 24, 9);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 2.5);
        cairo_move_to(cr, 60, 19);
        cairo_line_to(cr, 60, 29);
        cairo_move_to(cr, 55, 24);
        cairo_line_to(cr, 65, 24);
        cairo_stroke(cr);
    });
    // Behind a header without a photo: a quiet grey-blue band.
    ok &= write(folder, "noMediaBackground", 375, 150, [](cairo_t* cr) {
        auto* gradient = cairo_pattern_create_linear(0, 0, 0, 150);
        cairo_pattern_add_color_stop_rgb(gradient, 0, 0.78, 0.82, 0.86);
        cairo_pattern_add_color_stop_rgb(gradient, 1, 0.62, 0.67, 0.72);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        cairo_pattern_destroy(gradient);
    });
    // The application's background: the accent fading into a warm light grey.
    ok &= write(folder, "applicationBackground", 375, 667, [](cairo_t* cr) {
        auto* gradient = cairo_pattern_create_linear(0, 0, 375, 667);
        cairo_pattern_add_color_stop_rgb(gradient, 0, accentR, 0.55, 0.62);
        cairo_pattern_add_color_stop_rgb(gradient, 1, 0.96, 0.93, 0.94);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        cairo_pattern_destroy(gradient);
    });
    // The manage grid's add button: a person with a plus, drawn in the bar's tint.
    ok &= write(folder, "addStudent", 28, 28, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, accentR, accentG, accentB);
        circle(cr, 11, 8, 5);
        cairo_fill(cr);
        cairo_arc(cr, 11, 25, 9, M_PI, 2 * M_PI);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_line_width(cr, 2.2);
        cairo_move_to(cr, 23, 6);
        cairo_line_to(cr, 23, 16);
        cairo_move_to(cr, 18, 11);
        cairo_line_to(cr, 28, 11);
        cairo_stroke(cr);
    });
    // The small marks of a row: a movie camera and a microphone, white on the blurred square.
    ok &= write(folder, "momentVideoMark", 16, 16, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        roundedRect(cr, 1, 4, 10, 8, 1.5);
        cairo_fill(cr);
        cairo_move_to(cr, 11, 8);
        cairo_line_to(cr, 15, 5);
        cairo_line_to(cr, 15, 11);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    ok &= write(folder, "momentVoiceMark", 16, 16, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        roundedRect(cr, 5.5, 1, 5, 9, 2.5);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1.4);
        cairo_arc(cr, 8, 7, 5, 0, M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, 8, 12);
        cairo_line_to(cr, 8, 15);
        cairo_stroke(cr);
    });
    return ok ? 0 : 1;
}
