#pragma once

#include <UI/View.h>
#include <UI/Window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Testing {

// Drives a window as a person would: finds views, taps, types, scrolls, answers alerts, lets the run loop
// settle, snapshots the screen and dumps the view tree. Used by tests and by scripted runs.
class Driver {
public:
    explicit Driver(std::shared_ptr<UI::Window>);

    UI::Window& window() const { return *m_window; }

    // Lets queued work run and lays the window out, until nothing is left to do.
    void settle();

    // Finds the topmost visible view whose accessibility identifier, outlet name or visible text is `query`
    // (in that order of preference). Null when none.
    std::shared_ptr<UI::View> find(const std::string& query) const;
    std::shared_ptr<UI::View> findByIdentifier(const std::string&) const;
    std::shared_ptr<UI::View> findByOutlet(const std::string&) const;
    std::shared_ptr<UI::View> findByText(const std::string&) const;
    // Every visible view that satisfies `predicate`, topmost first.
    std::vector<std::shared_ptr<UI::View>> findAll(const std::function<bool(const UI::View&)>& predicate) const;
    // Whether the view and all its ancestors are shown.
    static bool isVisible(const UI::View&);

    // Taps the centre of the view found by `query`, then settles. False when there is no such view.
    bool tap(const std::string& query);
    bool tap(const UI::View&);
    // Types into the first responder, one character at a time ("\n" is the return key), then settles.
    // False when nothing has the first-responder role.
    bool type(const std::string& text);
    // Scrolls the view found by `query` (or its nearest scrolling ancestor) by dy points, then settles.
    bool scroll(const std::string& query, double dy);
    // Taps the button titled `title` of the alert on screen. False when no alert shows it.
    bool answerAlert(const std::string& title);

    // The window as a PNG at the screen's scale. False when it cannot be written.
    bool snapshot(const std::string& path) const;
    // One line per view: class, frame, identifier/outlet, text, state; children indented.
    std::string dumpTree() const;

    // The outlet names through which loaded controllers and views point at `view` (empty when none).
    std::vector<std::string> outletNamesOf(const UI::View&) const;

private:
    std::shared_ptr<UI::Window> m_window;
};

} // namespace Testing
