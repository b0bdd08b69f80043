#pragma once

#include <UI/Application.h>

namespace Host {

// Shows the application's key window on the desktop and feeds it input: a click is a tap at that point, the
// mouse wheel scrolls the list under the pointer, typed text goes to the first responder, Return is "\n" and
// Backspace deletes backward. Between events it runs the
// main loop's ready work and redraws the window. Closing the desktop window terminates the application.
class WindowHost {
public:
    // Runs until the application terminates. Returns 0, or 1 (with a message on stderr) when no display can
    // be opened.
    static int run(UI::Application&);
};

} // namespace Host
