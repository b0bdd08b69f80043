// Draws the pictures of the capture and tagging screens into resources/images (PNG at 2x, as the screen draws). Each
// picture is a few plain shapes in the application's colours; run scripts/draw-images after changing one.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// The accent colour as cairo components from 0 to 1; green and blue are given as 8-bit values over
// 255.
constexpr double accentR = 1.0, accentG = 37 / 255.0, accentB = 80 / 255.0;

using Drawing = std::function<void(cairo_t*)>;

// Starting a new sub-path keeps the circle from joining the previous current point with a line, so
// several circles can share one path.
void circle(cairo_t* cr, double x, double y, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
}

// Corner arcs go clockwise from the top right; cairo joins each arc to the next with a straight
// side.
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
        // After scaling, drawings use point coordinates: a 64-point picture fills a 128-pixel
        // surface.
        cairo_scale(cr, scale, scale);
        // Round caps and joins are set before drawing, so every picture inherits them unless it
        // sets its own.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        draw(cr);
        cairo_destroy(cr);
        std::string path = folder + "/" + name + (scale == 2 ? "@2x" : "") + ".png";
        bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
        // The surface is freed whether or not the PNG was written.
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
    // A white disc of radius 13 under an accent disc of 11.5 leaves a 1.5-point white rim.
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
    // Cards are painted back to front so each nearer card covers the one behind: i = 2 sits at
    // (26, 14), and the front card at (14, 26).
    for (int i = 2; i >= 0; --i) {
        double x = 14 + i * 6, y = 26 - i * 6;
        roundedRect(cr, x, y, 52, 44, 5);
        cairo_set_source_rgb(cr, 1, 1, 1);
        // Keeps the outline path so the same rectangle can be stroked after it is filled.
        cairo_fill_preserve(cr);
        // The grey darkens toward the front: 0.79, 0.67, then 0.55.
        double shade = 0.55 + 0.12 * i;
        cairo_set_source_rgb(cr, shade, shade, shade);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, accentR, accentG, accentB);
    cairo_set_line_width(cr, 4.5);
    // The arc from pi to 2.2 pi is the hook of the question mark, and the line joins its end to
    // the stem at y 51; the dot sits below at y 59.
    cairo_arc(cr, 40, 40, 7, M_PI, 2.2 * M_PI);
    cairo_line_to(cr, 40, 51);
    cairo_stroke(cr);
    circle(cr, 40, 59, 2.8);
    cairo_fill(cr);
}

void white(cairo_t* cr, double alpha = 1) { cairo_set_source_rgba(cr, 1, 1, 1, alpha); }
void accent(cairo_t* cr) { cairo_set_source_rgb(cr, accentR, accentG, accentB); }

// The shutter: a white ring around a disc (white for photos, accent for movies) or a square (stop).
Drawing shutter(int inner)
{
    // inner 0 draws a white disc, 1 an accent disc, and any other value a rounded square.
    return [inner](cairo_t* cr) {
        // A ring of radius 29 stroked 4 wide spans radii 27 to 31, inside the 32-point half-width.
        circle(cr, 32, 32, 29);
        white(cr);
        cairo_set_line_width(cr, 4);
        cairo_stroke(cr);
        if (inner == 0) {
            circle(cr, 32, 32, 23);
            white(cr);
            cairo_fill(cr);
        } else if (inner == 1) {
            circle(cr, 32, 32, 23);
            accent(cr);
            cairo_fill(cr);
        } else {
            // A 24-point square centred on (32, 32).
            roundedRect(cr, 20, 20, 24, 24, 4);
            accent(cr);
            cairo_fill(cr);
        }
    };
}

// A small movie camera: a body and a lens wedge.
void videoIcon(cairo_t* cr)
{
    roundedRect(cr, 3, 4, 24, 15, 3);
    white(cr);
    cairo_fill(cr);
    cairo_move_to(cr, 28, 11.5);
    cairo_line_to(cr, 37, 6);
    cairo_line_to(cr, 37, 17);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A still camera: body, hump and lens.
void cameraButton(cairo_t* cr)
{
    // The body and the hump share one path, so a single fill paints both white; the dark lens is
    // then painted over them.
    roundedRect(cr, 3, 9, 24, 16, 3);
    cairo_move_to(cr, 10, 9);
    cairo_line_to(cr, 12, 5.5);
    cairo_line_to(cr, 18, 5.5);
    cairo_line_to(cr, 20, 9);
    cairo_close_path(cr);
    white(cr);
    cairo_fill(cr);
    circle(cr, 15, 17, 5);
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
    cairo_fill(cr);
}

// A microphone: capsule, cradle and stand, in white or in the accent colour.
Drawing microphone(bool selected)
{
    return [selected](cairo_t* cr) {
        // The background disc is accent when selected, otherwise black at 25 percent.
        circle(cr, 32, 32, 30);
        if (selected)
            accent(cr);
        else
            cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
        cairo_fill(cr);
        roundedRect(cr, 26, 14, 12, 24, 6);
        white(cr);
        cairo_fill(cr);
        cairo_set_line_width(cr, 3);
        // With y pointing down, the arc from 0 to pi is the lower half, the cradle under the
        // capsule.
        cairo_arc(cr, 32, 30, 11, 0, M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, 32, 41);
        cairo_line_to(cr, 32, 48);
        cairo_move_to(cr, 25, 49);
        cairo_line_to(cr, 39, 49);
        cairo_stroke(cr);
    };
}

void recordStopButton(cairo_t* cr)
{
    circle(cr, 32, 32, 30);
    white(cr);
    cairo_fill(cr);
    roundedRect(cr, 22, 22, 20, 20, 3);
    accent(cr);
    cairo_fill(cr);
}

// A note: three lines of text in a bubble, in white or in the accent colour.
Drawing textButton(bool selected)
{
    return [selected](cairo_t* cr) {
        circle(cr, 32, 32, 30);
        if (selected)
            accent(cr);
        else
            cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
        cairo_fill(cr);
        white(cr);
        cairo_set_line_width(cr, 3.5);
        // Lines at y 24, 32 and 40; the third ends at 36, shorter than the others.
        for (int i = 0; i < 3; ++i) {
            cairo_move_to(cr, 20, 24 + i * 8);
            cairo_line_to(cr, i == 2 ? 36 : 44, 24 + i * 8);
        }
        cairo_stroke(cr);
    };
}

void playButton(cairo_t* cr)
{
    circle(cr, 20, 20, 18);
    accent(cr);
    cairo_fill(cr);
    cairo_move_to(cr, 15, 11);
    cairo_line_to(cr, 29, 20);
    cairo_line_to(cr, 15, 29);
    cairo_close_path(cr);
    white(cr);
    cairo_fill(cr);
}

void closeButton(cairo_t* cr)
{
    circle(cr, 20, 20, 15);
    cairo_set_source_rgb(cr, 0.62, 0.62, 0.64);
    cairo_fill(cr);
    white(cr);
    cairo_set_line_width(cr, 3);
    cairo_move_to(cr, 14, 14);
    cairo_line_to(cr, 26, 26);
    cairo_move_to(cr, 26, 14);
    cairo_line_to(cr, 14, 26);
    cairo_stroke(cr);
}

// The recorded voice note: a row of bars of a sound wave.
void voiceNoteWave(cairo_t* cr)
{
    // Ten bar heights, each centred on y 20, at x = 4, 8, ..., 40.
    const double heights[] = { 8, 16, 26, 18, 30, 22, 12, 24, 14, 6 };
    accent(cr);
    cairo_set_line_width(cr, 3);
    for (int i = 0; i < 10; ++i) {
        double x = 4 + i * 4;
        cairo_move_to(cr, x, 20 - heights[i] / 2);
        cairo_line_to(cr, x, 20 + heights[i] / 2);
    }
    cairo_stroke(cr);
}

// The archive: a grid of four rounded tiles.
void archiveButton(cairo_t* cr)
{
    white(cr);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col) {
            // Tiles 12 wide on a 15-point step leave 3-point gaps; the columns start at x 22 and
            // 37.
            roundedRect(cr, 22 + col * 15, 10 + row * 15, 12, 12, 3);
            cairo_fill(cr);
        }
}

// Settings: a gear with eight teeth.
void settingsButton(cairo_t* cr)
{
    white(cr);
    // Moves the origin to the gear's centre so each tooth rotates about it.
    cairo_translate(cr, 22, 22);
    for (int i = 0; i < 8; ++i) {
        // Save and restore make each rotation start from the unrotated state, at i times 45
        // degrees.
        cairo_save(cr);
        cairo_rotate(cr, i * M_PI / 4);
        cairo_rectangle(cr, -3, -15, 6, 7);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    circle(cr, 0, 0, 10.5);
    cairo_fill(cr);
    circle(cr, 0, 0, 4.5);
    // The clear operator makes the inner disc transparent, leaving a hole through the gear; the
    // default operator is set back afterwards.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

}

int main(int argc, char** argv)
{
    // With no argument the pictures go to resources/images.
    std::string folder = argc > 1 ? argv[1] : "resources/images";
    // Each entry holds a file name, a size in points and its drawing; shutter, microphone and
    // textButton make a drawing for each variant.
    struct Picture {
        const char* name;
        int width, height;
        Drawing draw;
    } pictures[] = {
        { "checkmark", 28, 28, checkmark },
        { "untaggedIcon", 90, 90, untaggedIcon },
        { "captureButton", 64, 64, shutter(0) },
        { "videoCaptureButton", 64, 64, shutter(1) },
        { "videoStopButton", 64, 64, shutter(2) },
        { "videoIcon", 40, 23, videoIcon },
        { "cameraButton", 30, 30, cameraButton },
        { "microphoneButton", 64, 64, microphone(false) },
        { "microphoneButtonSelected", 64, 64, microphone(true) },
        { "recordStopButton", 64, 64, recordStopButton },
        { "textButton", 64, 64, textButton(false) },
        { "textButtonSelected", 64, 64, textButton(true) },
        { "playButton", 40, 40, playButton },
        { "closeButton", 40, 40, closeButton },
        { "voiceNoteWave", 44, 40, voiceNoteWave },
        { "archiveButton", 72, 48, archiveButton },
        { "settingsButton", 44, 44, settingsButton },
    };
    // Stops at the first write that fails and exits with 1.
    for (auto& picture : pictures)
        if (!write(folder, picture.name, picture.width, picture.height, picture.draw))
            return 1;
    return 0;
}
