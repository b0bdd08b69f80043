// Typing a long note. The peak memory of a process that types 4,000 and 10,000 characters, one key at a time, into
// a text view of a window drawn after every key (as the desktop window does), against a process that only shows
// the same window with the empty text view focused. Each side runs in a process of its own, so that neither
// inherits the other's heap.
// Then the time of one key typed into a note of 1,000, 5,000 and 10,000 characters (the key, the layout pass and
// the frame drawn at the window's scale), against a floor of one Pango layout of the same text and one draw of it
// at that scale, clipped to the text view, in interleaved rounds. Every round types a key that makes a text never
// laid out before, and the floor lays out the text that key made.
#include "process_memory.h"
#include "rounds.h"

#include <NS/RunLoop.h>
#include <Render/Renderer.h>
#include <UI/TextView.h>
#include <UI/Window.h>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    long long peakKilobytes { 0 };
};

const CG::Rect windowFrame { 0, 0, 375, 667 };
const CG::Rect noteFrame { 10, 300, 355, 160 };
constexpr double windowScale = 2;
constexpr double fontSize = 15;
const std::string words = "The children planted beans today and watered them before lunch. ";

// The first `length` characters a teacher types.
std::string typedText(int length)
{
    std::string text;
    for (int i = 0; i < length; ++i)
        text += words[std::size_t(i) % words.size()];
    return text;
}

// The window of the note being written, its text view focused and drawn once.
struct NoteWindow {
    std::shared_ptr<UI::Window> window;
    std::shared_ptr<UI::TextView> note;
    Render::FrameBuffer frames;

    NoteWindow()
    {
        NS::RunLoop::main().bindToCurrentThread();
        window = UI::Window::create(windowFrame);
        window->setBackgroundColor(CG::Color::white(0.94));
        note = UI::TextView::create(noteFrame);
        note->setFont(CG::Font::systemFont(fontSize));
        window->addSubview(note);
        note->becomeFirstResponder();
        window->layoutPass();
        frames.update(*window, windowScale);
    }

    // One key typed, as the desktop window takes it: the key, the run loop's work, a layout pass and a frame.
    void type(char key)
    {
        note->insertText(std::string(1, key));
        NS::RunLoop::main().runUntilIdle();
        window->layoutPass();
        frames.update(*window, windowScale);
    }
};

// The note's window, then `characters` typed into it, a frame drawn after each.
Outcome typeNote(int characters)
{
    NoteWindow shown;
    for (int i = 0; i < characters; ++i)
        shown.type(words[std::size_t(i) % words.size()]);
    Outcome outcome;
    outcome.peakKilobytes = statusKilobytes("VmHWM:");
    return outcome;
}

// The floor of a key: Pango and Cairo alone, with the faces and font options the program draws with, into a bitmap
// of the window at its scale. Each `drawOnce` makes one layout of the text and draws it once where the text view
// shows it (inside the view, below the container's top inset, scrolled by the view's offset). The layout is made in
// points, not for the bitmap's transformation: unhinted glyphs are placed alike either way, and a layout made for a
// scale-2 context costs more, which would lower the ratio.
class Floor {
public:
    Floor()
    {
        FcInit();
        m_fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        FcConfig* config = FcConfigCreate();
        const char* configuration = "<?xml version=\"1.0\"?><fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir>"
                                    "<cachedir>/var/cache/fontconfig</cachedir>"
                                    "<cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>";
        if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(configuration), FcTrue)
            && FcConfigBuildFonts(config))
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(m_fontMap), config);
        FcConfigDestroy(config);
        m_surface = cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, int(windowFrame.width() * windowScale), int(windowFrame.height() * windowScale));
        m_cr = cairo_create(m_surface);
        cairo_scale(m_cr, windowScale, windowScale);
        m_options = cairo_font_options_create();
        cairo_font_options_set_antialias(m_options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(m_options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(m_options, CAIRO_HINT_METRICS_OFF);
        m_font = pango_font_description_from_string("DejaVu Sans");
        pango_font_description_set_absolute_size(m_font, fontSize * PANGO_SCALE);
    }
    ~Floor()
    {
        pango_font_description_free(m_font);
        cairo_font_options_destroy(m_options);
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
        g_object_unref(m_fontMap);
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    void drawOnce(const std::string& text, double scrolledBy)
    {
        const auto inset = UI::TextView::textContainerInset;
        PangoContext* context = pango_font_map_create_context(m_fontMap);
        pango_cairo_context_set_font_options(context, m_options);
        pango_context_set_round_glyph_positions(context, FALSE);
        PangoLayout* layout = pango_layout_new(context);
        g_object_unref(context);
        pango_layout_set_font_description(layout, m_font);
        pango_layout_set_width(layout, int((noteFrame.width() - inset.left - inset.right) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, text.data(), int(text.size()));
        cairo_save(m_cr);
        cairo_rectangle(m_cr, noteFrame.x(), noteFrame.y(), noteFrame.width(), noteFrame.height());
        cairo_clip(m_cr);
        cairo_set_source_rgb(m_cr, 0, 0, 0);
        cairo_move_to(m_cr, noteFrame.x() + inset.left, noteFrame.y() + inset.top - scrolledBy);
        pango_cairo_show_layout(m_cr, layout);
        cairo_restore(m_cr);
        g_object_unref(layout);
    }

private:
    PangoFontMap* m_fontMap { nullptr };
    cairo_surface_t* m_surface { nullptr };
    cairo_t* m_cr { nullptr };
    cairo_font_options_t* m_options { nullptr };
    PangoFontDescription* m_font { nullptr };
};

constexpr int lengths[] = { 1000, 5000, 10000 };
constexpr int rounds = 15;

// A key's times at each length: ours and the floor's, wall and processor, round by round.
struct KeyTimes {
    static constexpr int fields = 4;
    double seconds[std::size(lengths)][fields][rounds] {};
};

// Types a note to each length (the text set by program up to a few keys before it, then typed), then times a key
// and the floor in turn, the first of the two alternating from round to round.
KeyTimes timeKeys()
{
    KeyTimes times;
    NoteWindow shown;
    Floor floor;
    floor.drawOnce(typedText(100), 0); // its faces loaded, as the window's are
    for (std::size_t at = 0; at < std::size(lengths); ++at) {
        const int length = lengths[at];
        constexpr int typedBefore = 3;
        shown.note->setText(typedText(length - typedBefore));
        for (int i = length - typedBefore; i < length; ++i)
            shown.type(words[std::size_t(i) % words.size()]);
        bench::Series ours, bare;
        for (int round = 0; round < rounds; ++round) {
            const char key = words[std::size_t(length + round) % words.size()];
            // The text this key makes, drawn by the floor where the view shows its end.
            const std::string made = shown.note->text() + key;
            const double scrolledBy = shown.note->contentOffset().y;
            auto timeOurs = [&] { ours.time([&](bench::Stopwatch&) { shown.type(key); }); };
            auto timeFloor = [&] { bare.time([&](bench::Stopwatch&) { floor.drawOnce(made, scrolledBy); }); };
            if (round % 2) {
                timeFloor();
                timeOurs();
            } else {
                timeOurs();
                timeFloor();
            }
        }
        for (int round = 0; round < rounds; ++round) {
            times.seconds[at][0][round] = ours.wall[std::size_t(round)];
            times.seconds[at][1][round] = ours.cpu[std::size_t(round)];
            times.seconds[at][2][round] = bare.wall[std::size_t(round)];
            times.seconds[at][3][round] = bare.cpu[std::size_t(round)];
        }
    }
    return times;
}

// Runs `work` in a child process and reads what it returns.
template <class Result, class Work> Result inChild(Work work)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::exit(1);
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const Result result = work();
        if (write(pipeEnds[1], &result, sizeof result) != ssize_t(sizeof result))
            _exit(1);
        _exit(0);
    }
    close(pipeEnds[1]);
    Result result;
    std::size_t got = 0;
    while (got < sizeof result) {
        const ssize_t part = read(pipeEnds[0], reinterpret_cast<char*>(&result) + got, sizeof result - got);
        if (part <= 0) {
            std::fprintf(stderr, "text_bench: the typing process failed\n");
            std::exit(1);
        }
        got += std::size_t(part);
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    const Outcome empty = inChild<Outcome>([] { return typeNote(0); });
    std::printf("empty text view focused: peak %.1f MB resident\n", double(empty.peakKilobytes) / 1024);
    for (int characters : { 4000, 10000 }) {
        const Outcome typed = inChild<Outcome>([characters] { return typeNote(characters); });
        const double added = double(typed.peakKilobytes - empty.peakKilobytes) / 1024;
        std::printf("typing %d characters into a text view: peak +%.1f MB over the empty view (goal: at most +20 MB)\n",
            characters, added);
    }

    const KeyTimes times = inChild<KeyTimes>(timeKeys);
    for (std::size_t at = 0; at < std::size(lengths); ++at) {
        auto series = [&](int field) {
            return std::vector<double>(times.seconds[at][field], times.seconds[at][field] + rounds);
        };
        std::printf("a key typed at %d characters, its frame drawn at %gx, against one layout and one draw of the "
                    "same text (goal: at most 1.3):\n",
            lengths[at], windowScale);
        bench::printRatio("  ratio, wall time", bench::ratioByRound(series(0), series(2)));
        bench::printRatio("  ratio, processor time", bench::ratioByRound(series(1), series(3)));
        bench::printTime("the key, wall", bench::Spread::of(series(0)));
        bench::printTime("the floor, wall", bench::Spread::of(series(2)));
        if (lengths[at] == 10000)
            std::printf("  goal for the key at %d characters: within one 60 Hz frame, 16.7 ms, on a quiet machine\n",
                lengths[at]);
    }
    return 0;
}
