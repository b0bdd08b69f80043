#pragma once

#include <UI/Application.h>

#include <cstdint>
#include <set>
#include <string>

namespace Host {

// Shows the application's key window on the desktop and feeds it input: a click is a tap at that point, the
// mouse wheel scrolls the list under the pointer, typed text goes to the first responder, Return presses an
// alert's default button or else is "\n", Backspace deletes backward, Tab and Shift+Tab move to the next or
// previous text input, Escape closes the presented screen through its own close control (an action named in
// `closeSelectors`, see KeyCommands). The screen keeps its proportions in a window of any size (WindowFit).
// Between events it runs the main loop's ready work and draws a frame only when something changed (a view
// marked for display, an animation, a playing movie, input), repainting only the changed area of a frame
// buffer kept between frames. Text is typed on the desktop's keyboard, so the toolkit is told that a hardware
// keyboard is attached and no on-screen keyboard comes up. Closing the desktop window terminates the
// application.
class WindowHost {
public:
    // Whether a desktop display can be opened; when not, `why` says what is missing, in a few words.
    static bool displayAvailable(std::string& why);

    // Runs until the application terminates. Returns 0, or 1 (with a message on stderr) when no display can
    // be opened.
    static int run(UI::Application&, const std::set<std::string>& closeSelectors = {});

    // Frames put on the screen since the program started (for measuring an idle window).
    static std::uint64_t framesPresented();
};

} // namespace Host
