/*
 * Turns a script of text lines into steps and runs them one by one against a Driver, stopping at
 * the first step that fails. parse checks everything it can before anything runs: known commands,
 * argument counts and numeric arguments. Because of that, runStep reads numbers without checking
 * them again. run prints the parse error or the failing line to the output and returns 1; runFile
 * and runScriptOnKeyWindow add opening the file and finding the key window.
 */
#include <Testing/ScriptRunner.h>

#include <UI/Application.h>

#include <NS/RunLoop.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>

namespace Testing {

namespace {

    struct Expectation {
        std::size_t minimum;
        std::size_t maximum;
    };

    // Arguments each command takes.
    Expectation argumentsOf(const std::string& command, bool& known)
    {
        // The smallest and largest argument counts after the command. Click allows one to four,
        // but two (x without y) is rejected later in parse.
        known = true;
        if (command == "tap" || command == "type" || command == "alert" || command == "snapshot" || command == "expect"
            || command == "absent" || command == "alert-text")
            return { 1, 1 };
        if (command == "key" || command == "selected")
            return { 1, 1 };
        if (command == "scroll")
            return { 2, 3 };
        if (command == "click")
            return { 1, 4 };
        if (command == "drag")
            return { 5, 5 };
        if (command == "wait" || command == "dump")
            return { 0, 1 };
        known = false;
        return { 0, 0 };
    }

    bool parseNumber(const std::string& text, double& value)
    {
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole argument must be a number, so "12pt" or "12 " fails.
        return ec == std::errc() && end == text.data() + text.size();
    }

} // namespace

std::vector<ScriptStep> ScriptRunner::parse(std::istream& in, std::string& error)
{
    std::vector<ScriptStep> steps;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        // Drops the carriage return of CRLF line ends.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        ScriptStep step;
        step.line = number;
        std::size_t at = 0;
        // Any failure returns no steps at all. `error` being non-empty is what tells the caller
        // the parse failed.
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return std::vector<ScriptStep> {};
        };
        while (true) {
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
                ++at;
            // A '#' starts a comment only before the command, so an argument such as textField#2
            // keeps its index.
            if (at >= text.size() || (step.command.empty() && text[at] == '#'))
                break;
            std::string word;
            if (text[at] == '"') {
                ++at;
                bool closed = false;
                while (at < text.size()) {
                    char c = text[at++];
                    if (c == '"') {
                        closed = true;
                        break;
                    }
                    if (c == '\\' && at < text.size()) {
                        char e = text[at++];
                        word += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    } else {
                        word += c;
                    }
                }
                // A backslash at the very end of the line is kept as is, and the quoted text is
                // then unterminated.
                if (!closed)
                    return fail("unterminated quoted text");
            } else {
                // An unquoted word ends at a space or tab. A quote inside it is kept literally.
                while (at < text.size() && text[at] != ' ' && text[at] != '\t')
                    word += text[at++];
            }
            if (step.command.empty())
                step.command = word;
            else
                step.arguments.push_back(word);
        }
        // Blank lines and comment lines give no step and take no line number away: later steps
        // still report their real line.
        if (step.command.empty())
            continue;
        bool known = false;
        auto expected = argumentsOf(step.command, known);
        if (!known)
            return fail("unknown step \"" + step.command + "\"");
        if (step.arguments.size() < expected.minimum || step.arguments.size() > expected.maximum)
            return fail("wrong number of arguments for \"" + step.command + "\"");
        double ignored = 0;
        if (step.command == "scroll" && !parseNumber(step.arguments[1], ignored))
            return fail("scroll needs a distance in points");
        if (step.command == "scroll" && step.arguments.size() == 3 && !parseNumber(step.arguments[2], ignored))
            return fail("scroll needs a distance in points");
        bool numbers = true;
        // For click and drag, every argument after the view query must be a number, and the click
        // count is checked the same way.
        for (std::size_t i = 1; i < step.arguments.size() && (step.command == "click" || step.command == "drag"); ++i)
            numbers = numbers && parseNumber(step.arguments[i], ignored);
        if (!numbers || (step.command == "click" && step.arguments.size() == 2))
            return fail(step.command + " needs points: x y from the view's top-left corner"
                + (step.command == "click" ? ", then a number of clicks" : ""));
        // Waits are limited to between 0 and 3600 seconds.
        if (step.command == "wait" && !step.arguments.empty()
            && (!parseNumber(step.arguments[0], ignored) || ignored < 0 || ignored > 3600))
            return fail("wait takes a number of seconds");
        steps.push_back(std::move(step));
    }
    return steps;
}

bool ScriptRunner::runStep(const ScriptStep& step, std::ostream& out)
{
    const auto& c = step.command;
    const auto& args = step.arguments;
    if (c == "tap")
        return m_driver.tap(args[0]);
    if (c == "type")
        return m_driver.type(args[0]);
    if (c == "alert")
        return m_driver.answerAlert(args[0]);
    if (c == "snapshot")
        return m_driver.snapshot(args[0]);
    if (c == "scroll") {
        double dx = 0, dy = 0;
        // With two arguments the distance is vertical only. With three, the first number is
        // sideways and the second is downward.
        if (args.size() == 3) {
            parseNumber(args[1], dx);
            parseNumber(args[2], dy);
        } else {
            parseNumber(args[1], dy);
        }
        return m_driver.scroll(args[0], dx, dy);
    }
    if (c == "key")
        return m_driver.pressKey(args[0]);
    if (c == "click" || c == "drag") {
        std::vector<double> numbers;
        for (std::size_t i = 1; i < args.size(); ++i) {
            double value = 0;
            parseNumber(args[i], value);
            numbers.push_back(value);
        }
        if (c == "drag")
            return m_driver.drag(args[0], { numbers[0], numbers[1] }, { numbers[2], numbers[3] });
        std::optional<CG::Point> at;
        if (numbers.size() >= 2)
            at = CG::Point { numbers[0], numbers[1] };
        // The click count is truncated toward zero, so 2.7 gives 2. Driver::click treats anything
        // below 1 as a single click.
        return m_driver.click(args[0], at, numbers.size() == 3 ? int(numbers[2]) : 1);
    }
    if (c == "selected") {
        // Settles first, so a selection made by the previous step's run-loop work is counted.
        m_driver.settle();
        return m_driver.selectedText() == args[0];
    }
    if (c == "expect")
        return m_driver.showsText(args[0]);
    if (c == "absent")
        return !m_driver.showsText(args[0]);
    if (c == "alert-text")
        return m_driver.alertShowsText(args[0]);
    if (c == "wait") {
        m_driver.settle();
        double seconds = 0;
        if (!args.empty() && parseNumber(args[0], seconds) && seconds > 0) {
            NS::RunLoop::main().runUntil(
                [] { return false; }, std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
            m_driver.settle();
        }
        return true;
    }
    if (c == "dump") {
        auto tree = m_driver.dumpTree();
        if (args.empty()) {
            out << tree;
            return true;
        }
        // An existing file is overwritten. The step fails when the file cannot be opened or
        // written.
        std::ofstream file(args[0], std::ios::trunc);
        file << tree;
        return bool(file);
    }
    return false;
}

int ScriptRunner::run(std::istream& script, std::ostream& out)
{
    std::string error;
    auto steps = parse(script, error);
    // A script with a parse error runs no step at all.
    if (!error.empty()) {
        out << "script: " << error << "\n";
        return 1;
    }
    // Settles once before the first step, so the first check sees a laid-out screen.
    m_driver.settle();
    for (const auto& step : steps) {
        if (!runStep(step, out)) {
            out << "script: line " << step.line << ": " << step.command << " failed";
            if (!step.arguments.empty())
                out << " (\"" << step.arguments[0] << "\")";
            out << "\n";
            return 1;
        }
    }
    return 0;
}

int ScriptRunner::runFile(const std::string& path, std::ostream& out)
{
    std::ifstream file(path);
    if (!file) {
        out << "script: cannot read " << path << "\n";
        return 1;
    }
    return run(file, out);
}

int runScriptOnKeyWindow(const std::string& path, std::ostream& out)
{
    auto window = UI::Application::sharedApplication().keyWindow();
    if (!window) {
        out << "script: the application has no window\n";
        return 1;
    }
    Driver driver(window);
    ScriptRunner runner(driver);
    return runner.runFile(path, out);
}

} // namespace Testing
