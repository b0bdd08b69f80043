// Typing a long note: the peak memory of a process that types 4,000 and 10,000 characters, one key at a time, into
// a text view of a window drawn after every key (as the desktop window does), against a process that only shows
// the same window with the empty text view focused. Each side runs in a process of its own, so that neither
// inherits the other's heap.
#include "process_memory.h"

#include <NS/RunLoop.h>
#include <Render/Renderer.h>
#include <UI/TextView.h>
#include <UI/Window.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

struct Outcome {
    long long peakKilobytes { 0 };
    double secondsPerKey { 0 };
};

// The window of the note being written, its text view focused and drawn once; then `characters` typed into it, a
// frame drawn after each.
Outcome typeNote(int characters)
{
    NS::RunLoop::main().bindToCurrentThread();
    auto window = UI::Window::create({ 0, 0, 375, 667 });
    window->setBackgroundColor(CG::Color::white(0.94));
    auto note = UI::TextView::create({ 10, 300, 355, 160 });
    note->setFont(CG::Font::systemFont(15));
    window->addSubview(note);
    Render::FrameBuffer frames;
    note->becomeFirstResponder();
    window->layoutPass();
    frames.update(*window, 2);

    const std::string words = "The children planted beans today and watered them before lunch. ";
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < characters; ++i) {
        note->insertText(std::string(1, words[std::size_t(i) % words.size()]));
        NS::RunLoop::main().runUntilIdle();
        window->layoutPass();
        frames.update(*window, 2);
    }
    Outcome outcome;
    if (characters > 0)
        outcome.secondsPerKey
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / characters;
    outcome.peakKilobytes = statusKilobytes("VmHWM:");
    return outcome;
}

// Runs typeNote in a child process and reads its outcome.
Outcome inChild(int characters)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::exit(1);
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        Outcome outcome = typeNote(characters);
        if (write(pipeEnds[1], &outcome, sizeof outcome) != ssize_t(sizeof outcome))
            _exit(1);
        _exit(0);
    }
    close(pipeEnds[1]);
    Outcome outcome;
    if (read(pipeEnds[0], &outcome, sizeof outcome) != ssize_t(sizeof outcome)) {
        std::fprintf(stderr, "text_bench: the typing process failed\n");
        std::exit(1);
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    const Outcome empty = inChild(0);
    std::printf("empty text view focused: peak %.1f MB resident\n", double(empty.peakKilobytes) / 1024);
    for (int characters : { 4000, 10000 }) {
        const Outcome typed = inChild(characters);
        const double added = double(typed.peakKilobytes - empty.peakKilobytes) / 1024;
        std::printf("typing %d characters into a text view: peak +%.1f MB over the empty view (goal: at most +20 MB), "
                    "%.2f ms a key with a frame drawn\n",
            characters, added, typed.secondsPerKey * 1000);
    }
    return 0;
}
