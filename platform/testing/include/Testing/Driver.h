#pragma once

#include <UI/AlertController.h>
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

    // Queries. A query names views by accessibility identifier, outlet name, visible text or class name, in
    // that order of preference: the first kind that any visible view matches decides. "name#N" takes the N-th
    // match (0-based) in screen order, top to bottom and then left to right ("textField#2" is the third field
    // whose outlet is textField); a query that matches as written is never read as indexed, so a text that
    // ends in "#2" is still found by that text.
    //
    // find: without an index, the topmost match. Null when none.
    std::shared_ptr<UI::View> find(const std::string& query) const;
    // Every visible view the query names (ignoring any index), in screen order.
    std::vector<std::shared_ptr<UI::View>> findMatches(const std::string& query) const;
    std::shared_ptr<UI::View> findByIdentifier(const std::string&) const;
    std::shared_ptr<UI::View> findByOutlet(const std::string&) const;
    std::shared_ptr<UI::View> findByText(const std::string&) const;
    // Every visible view that satisfies `predicate`, topmost first.
    std::vector<std::shared_ptr<UI::View>> findAll(const std::function<bool(const UI::View&)>& predicate) const;
    // Whether the view and all its ancestors are shown.
    static bool isVisible(const UI::View&);
    // The part of the view a person can touch, in window coordinates: its frame cut by every ancestor's
    // bounds and the window's. Empty when the view is scrolled or placed out of sight.
    static CG::Rect visibleRect(const UI::View&);

    // Checks (they settle first). Whether a view on screen shows exactly `text`.
    bool showsText(const std::string& text);
    // The alert on top of the window, if one shows.
    std::shared_ptr<UI::AlertController> alertOnScreen();
    // Whether the alert on screen has `text` as its title or its message.
    bool alertShowsText(const std::string& text);

    // Taps the centre of the visible part of the view found by `query`, then settles. False when there is no
    // such view or none of it is on screen.
    bool tap(const std::string& query);
    bool tap(const UI::View&);
    // Types into the first responder, one character at a time ("\n" is the return key), then settles.
    // False when nothing has the first-responder role.
    bool type(const std::string& text);
    // Presses an editing key on the first responder, as the desktop window hands it on: a name as
    // UI::editingKeyNamed reads it ("left", "shift+ctrl+right", "ctrl+v"), then settles. False for a name it
    // does not know or when nothing has the first-responder role.
    bool pressKey(const std::string& name);
    // Clicks the desktop pointer `clicks` times in a row on the view found by `query`, at `at` (points from the
    // view's top-left corner as shown; its middle when absent), as the desktop window does: on a text input the
    // press places the insertion point (a double click selects the word), elsewhere it is a tap. Settles.
    bool click(const std::string& query, std::optional<CG::Point> at = std::nullopt, int clicks = 1);
    // Presses the pointer at `from` on the text input found by `query` and drags it to `to` (points from the
    // view's top-left corner as shown), selecting the text between. False when no text input takes the press.
    bool drag(const std::string& query, CG::Point from, CG::Point to);
    // The text selected in the first responder (empty when nothing is selected or nothing edits).
    std::string selectedText() const;
    // Scrolls the view found by `query` (or its nearest scrolling ancestor) by dy points, then settles.
    bool scroll(const std::string& query, double dy) { return scroll(query, 0, dy); }
    // The same with a sideways distance too: a horizontal picker takes dx as a swipe (it then settles on
    // the item nearest its centre), a scroll view both.
    bool scroll(const std::string& query, double dx, double dy);
    // Taps the button titled `title` of the alert on screen. False when no alert shows it.
    bool answerAlert(const std::string& title);

    // The window as a PNG at the screen's scale. False when it cannot be written.
    bool snapshot(const std::string& path) const;
    // One line per view: class, frame, identifier/outlet, text, a text field's placeholder and secure entry,
    // state; children indented.
    std::string dumpTree() const;

    // The outlet names through which loaded controllers and views point at `view` (empty when none).
    std::vector<std::string> outletNamesOf(const UI::View&) const;

private:
    std::shared_ptr<UI::Window> m_window;
};

} // namespace Testing
