#pragma once

#include <Testing/Driver.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace Testing {

// One step of a script: a command and its arguments (quoted texts unquoted).
struct ScriptStep {
    int line { 0 };
    std::string command;
    std::vector<std::string> arguments;
};

// Runs a script of driver steps, one per line:
//   tap "Log In"          taps the view the query names (see Driver::find): an accessibility identifier, an
//                         outlet name, a visible text or a class name, optionally with "#N" for the N-th
//                         match in screen order, counted from 0 ("textField#2" is the third such field)
//   type "hello\n"        types into the focused field (\n is the return key, \" and \\ escape)
//   scroll "table" 200    scrolls by that many points (down when positive)
//   scroll "All" 120 0    scrolls sideways and down; a horizontal picker settles on the item then centred
//   key "shift+ctrl+left" presses an editing key on the focused field (left, right, up, down, home, end,
//                         backspace, delete, ctrl+a, ctrl+c, ctrl+x, ctrl+v; shift+ and ctrl+ before a key)
//   click "note" [x y [n]] clicks the desktop pointer n times (2: a double click) on the view, at x y points from
//                         its top-left corner (its middle when not given): a text input places its insertion
//                         point there, a double click selects the word
//   drag "note" 5 10 80 10 presses the pointer on a text input at the first point and drags it to the second
//   selected "beans"      checks that the focused field's selected text is exactly that
//   alert "Okay"          answers the alert on screen
//   expect "Saved"        checks that a view on screen shows exactly that text
//   absent "Saved"        checks that no view on screen shows that text
//   alert-text "Oops"     checks that the alert on screen has that title or message
//   wait [seconds]        lets the run loop settle (and keeps it running that long)
//   snapshot "shot.png"   writes the screen as a PNG
//   dump ["tree.txt"]     writes the view tree (to the output when no file is named)
// Blank lines and lines starting with '#' are skipped. The run stops at the first step that fails,
// naming its line: "script: line N: expect failed (\"Saved\")".
class ScriptRunner {
public:
    explicit ScriptRunner(Driver& driver)
        : m_driver(driver)
    {
    }

    // Splits a script into steps; a malformed line gives a message "line N: …" in `error`.
    static std::vector<ScriptStep> parse(std::istream&, std::string& error);

    // Runs every step; progress and failures go to `out`. Returns 0 when every step succeeded, 1 otherwise.
    int run(std::istream& script, std::ostream& out);
    int runFile(const std::string& path, std::ostream& out);

private:
    bool runStep(const ScriptStep&, std::ostream& out);
    Driver& m_driver;
};

// Runs the script file against the application's key window: what `keepsake --headless --script FILE`
// does once the program has started without its main loop. 1 when there is no window to drive.
int runScriptOnKeyWindow(const std::string& path, std::ostream& out);

} // namespace Testing
