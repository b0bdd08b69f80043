/*
 * Drives a window the way a person would, for scripted tests: finds views by identifier, outlet
 * name, visible text or class name, sends taps, clicks, drags, typing, editing keys and scrolls,
 * reads what the screen shows, and writes snapshots and view-tree dumps. Nearly every action calls
 * settle() before and after it, so run-loop work and layout caused by one step are finished before
 * the next step looks at the screen. Searches go through findAll, which walks the window's tree
 * topmost first and skips hidden or almost transparent branches. Geometry is compared in window
 * coordinates, clipped by each ancestor's bounds through visibleRect.
 */
#include <Testing/Driver.h>

#include <Render/Renderer.h>
#include <UI/EditableText.h>
#include <UI/OutletNames.h>
#include <UI/Responder.h>
#include <UI/Screen.h>
#include <UI/ScrollView.h>
#include <UI/TextField.h>
#include <UI/ViewController.h>

#include <NS/RunLoop.h>
#include <NS/UTF8.h>

#if KEEPSAKE_HAVE_PICKER
#include <Picker/HorizontalPickerView.h>
#endif

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Testing {

namespace {

    // Visits the views of a tree topmost first: later siblings before earlier ones, children before parents.
    bool visitTopmostFirst(UI::View& view, const std::function<bool(UI::View&)>& visit)
    {
        // A hidden or almost transparent view hides its whole subtree, so none of its descendants
        // are visited.
        if (view.isHidden() || view.alpha() < 0.01)
            return false;
        const auto& children = view.subviews();
        // Children are walked last-to-first because the last subview is drawn on top. A true
        // result from `visit` stops the whole walk at once.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (visitTopmostFirst(**it, visit))
                return true;
        }
        return visit(view);
    }

    std::string formatNumber(double value)
    {
        std::ostringstream out;
        // Whole numbers print without a decimal point: 12.0 gives "12", while 0.5 stays "0.5".
        if (std::abs(value - std::round(value)) < 1e-9)
            out << static_cast<long long>(std::llround(value));
        else
            out << value;
        return out.str();
    }

    std::string quoted(const std::string& text)
    {
        std::string out = "\"";
        // Uses the escapes that ScriptRunner::parse reads back, so a dumped text can be pasted
        // into a script as a quoted argument.
        for (char c : text) {
            if (c == '\n')
                out += "\\n";
            else if (c == '"' || c == '\\')
                out += std::string("\\") + c;
            else
                out += c;
        }
        return out + "\"";
    }

    // "name#N" → ("name", N); nullopt when the query carries no index.
    std::optional<std::pair<std::string, std::size_t>> splitIndex(const std::string& query)
    {
        auto hash = query.rfind('#');
        // An index is taken only after a non-empty name and must be one to six digits:
        // "textField#2" gives ("textField", 2), while "#2", "name#" and "a#1234567" give nullopt.
        if (hash == std::string::npos || hash == 0 || hash + 1 >= query.size() || query.size() - hash > 7)
            return std::nullopt;
        std::size_t index = 0;
        for (std::size_t i = hash + 1; i < query.size(); ++i) {
            if (query[i] < '0' || query[i] > '9')
                return std::nullopt;
            index = index * 10 + std::size_t(query[i] - '0');
        }
        return std::make_pair(query.substr(0, hash), index);
    }

    CG::Rect intersection(const CG::Rect& a, const CG::Rect& b)
    {
        double left = std::max(a.x(), b.x()), top = std::max(a.y(), b.y());
        double right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
        // Rectangles that only touch, or do not overlap at all, give the empty rectangle.
        if (right <= left || bottom <= top)
            return {};
        return { left, top, right - left, bottom - top };
    }

    // Top to bottom, then left to right; views at the same place keep their order.
    void sortInScreenOrder(std::vector<std::shared_ptr<UI::View>>& views)
    {
        std::vector<std::pair<CG::Point, std::shared_ptr<UI::View>>> placed;
        // Each view is placed by the window position of its bounds' top-left corner.
        for (auto& view : views)
            placed.emplace_back(view->convertPointToView({ view->bounds().x(), view->bounds().y() }, nullptr), view);
        std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
            // Corners less than half a point apart count as the same row or column, so views that
            // are almost aligned are ordered by the other axis.
            if (std::abs(a.first.y - b.first.y) > 0.5)
                return a.first.y < b.first.y;
            if (std::abs(a.first.x - b.first.x) > 0.5)
                return a.first.x < b.first.x;
            return false;
        });
        for (std::size_t i = 0; i < views.size(); ++i)
            views[i] = placed[i].second;
    }

} // namespace

Driver::Driver(std::shared_ptr<UI::Window> window)
    : m_window(std::move(window))
{
}

void Driver::settle()
{
    // A step's work runs until the loop is idle, layout runs, and the loop is run once more to
    // pick up work that layout posted.
    auto& loop = NS::RunLoop::main();
    // Work that repeats for as long as a screen shows (a camera's preview, an animation's steps) runs, but never
    // keeps the driver here: on the real clock a step slower than its interval would be due again every round.
    auto runOnce = [&loop] {
        // runUntilIdle reports how many of the tasks it ran were repeating ones, and those are not
        // counted.
        int repeating = 0;
        int ran = loop.runUntilIdle(repeating);
        return ran - repeating;
    };
    // Bounded: a screen that keeps posting work must not hang the driver.
    for (int round = 0; round < 1000; ++round) {
        int ran = runOnce();
        m_window->layoutPass();
        // Stops only when both the run before layout and the run after it did no one-off work.
        if (ran == 0 && runOnce() == 0)
            break;
    }
}

bool Driver::isVisible(const UI::View& view)
{
    for (const UI::View* v = &view; v; v = v->superview()) {
        // Uses the same 0.01 alpha threshold as the tree walk, so a view that the searches can
        // find also counts as visible here.
        if (v->isHidden() || v->alpha() < 0.01)
            return false;
    }
    return true;
}

std::vector<std::shared_ptr<UI::View>> Driver::findAll(const std::function<bool(const UI::View&)>& predicate) const
{
    std::vector<std::shared_ptr<UI::View>> found;
    // The callback always returns false, so every visible view is checked. Results come out
    // topmost first.
    visitTopmostFirst(*m_window, [&](UI::View& view) {
        if (predicate(view))
            found.push_back(view.self<UI::View>());
        return false;
    });
    return found;
}

std::shared_ptr<UI::View> Driver::findByIdentifier(const std::string& identifier) const
{
    auto all = findAll([&](const UI::View& view) { return view.accessibilityIdentifier() == identifier; });
    // The topmost match wins.
    return all.empty() ? nullptr : all.front();
}

std::shared_ptr<UI::View> Driver::findByOutlet(const std::string& outlet) const
{
    auto all = findAll([&](const UI::View& view) {
        for (const auto& name : outletNamesOf(view))
            if (name == outlet)
                return true;
        return false;
    });
    return all.empty() ? nullptr : all.front();
}

namespace {
    // A button's title label shows the button's text: the control is what a person means.
    UI::View* owningTextView(UI::View* found, const std::string& text)
    {
        // Climbs while the parent shows the same text. For example, a label "Log In" inside a
        // button whose visible text is also "Log In" resolves to the button.
        while (found->superview() && found->superview()->visibleText() == text)
            found = found->superview();
        return found;
    }
}

std::shared_ptr<UI::View> Driver::findByText(const std::string& text) const
{
    auto all = findAll([&](const UI::View& view) { return view.visibleText() == text; });
    if (all.empty())
        return nullptr;
    return owningTextView(all.front().get(), text)->self<UI::View>();
}

std::vector<std::shared_ptr<UI::View>> Driver::findMatches(const std::string& query) const
{
    std::vector<std::shared_ptr<UI::View>> found;
    if (query.empty())
        return found;
    // The kinds of match in order of priority: identifier, outlet name, visible text, class name.
    const std::function<bool(const UI::View&)> kinds[] = {
        [&](const UI::View& view) { return view.accessibilityIdentifier() == query; },
        [&](const UI::View& view) {
            auto names = outletNamesOf(view);
            return std::find(names.begin(), names.end(), query) != names.end();
        },
        [&](const UI::View& view) { return view.visibleText() == query; },
        [&](const UI::View& view) { return view.className() == query; },
    };
    // Stops at the first kind that finds anything, so a query that matches an identifier never
    // also matches views by text or class.
    for (std::size_t kind = 0; kind < std::size(kinds) && found.empty(); ++kind) {
        found = findAll(kinds[kind]);
        // Index 2 is the visible-text kind.
        if (kind == 2) {
            // Text found on a title label stands for its control, once.
            std::vector<std::shared_ptr<UI::View>> owners;
            for (auto& view : found) {
                auto owner = owningTextView(view.get(), query)->self<UI::View>();
                // Several labels with the same owner give that owner only once.
                if (std::find(owners.begin(), owners.end(), owner) == owners.end())
                    owners.push_back(owner);
            }
            found = std::move(owners);
        }
    }
    // findAll lists topmost first; screen order starts from the order the views are drawn in.
    std::reverse(found.begin(), found.end());
    // The stable sort keeps drawing order among views at the same place.
    sortInScreenOrder(found);
    return found;
}

std::shared_ptr<UI::View> Driver::find(const std::string& query) const
{
    // An empty query would match every view with no identifier or no text, so it finds nothing
    // instead.
    if (query.empty())
        return nullptr;
    // The whole query is tried in every kind first, so a view whose identifier is literally
    // "textField#2" wins over the third text field.
    if (auto view = findByIdentifier(query))
        return view;
    if (auto view = findByOutlet(query))
        return view;
    if (auto view = findByText(query))
        return view;
    auto byClass = findAll([&](const UI::View& view) { return view.className() == query; });
    if (!byClass.empty())
        return byClass.front();
    if (auto indexed = splitIndex(query)) {
        auto matches = findMatches(indexed->first);
        // An index past the last match gives null rather than the last match.
        if (indexed->second < matches.size())
            return matches[indexed->second];
    }
    return nullptr;
}

CG::Rect Driver::visibleRect(const UI::View& view)
{
    // The view's rectangle in window coordinates, narrowed by the bounds of each ancestor in turn.
    // A view scrolled or clipped out of sight gives an empty rectangle.
    CG::Rect rect = view.convertRectToView(view.bounds(), nullptr);
    for (const UI::View* v = view.superview(); v; v = v->superview())
        rect = intersection(rect, v->convertRectToView(v->bounds(), nullptr));
    return rect;
}

bool Driver::showsText(const std::string& text)
{
    settle();
    // An empty text never counts as shown.
    if (text.empty())
        return false;
    auto all = findAll([&](const UI::View& view) { return view.visibleText() == text; });
    return std::any_of(all.begin(), all.end(), [](const auto& view) {
        auto rect = visibleRect(*view);
        // A view that shows the text but is clipped out of sight does not count.
        return rect.width() > 0 && rect.height() > 0;
    });
}

std::shared_ptr<UI::AlertController> Driver::alertOnScreen()
{
    settle();
    // Null unless the topmost view controller is an alert controller.
    return std::dynamic_pointer_cast<UI::AlertController>(m_window->topmostViewController());
}

bool Driver::alertShowsText(const std::string& text)
{
    auto alert = alertOnScreen();
    return alert && (alert->title() == text || alert->message() == text);
}

bool Driver::tap(const std::string& query)
{
    auto view = find(query);
    return view && tap(*view);
}

bool Driver::tap(const UI::View& view)
{
    settle();
    // The view must belong to this driver's window and must show. The tap goes to the middle of
    // its visible part, not of its whole frame.
    if (view.window() != m_window.get() || !isVisible(view))
        return false;
    auto rect = visibleRect(view);
    if (rect.width() <= 0 || rect.height() <= 0)
        return false;
    // A tap succeeds when sendTap reports a view that received it. That view may be any view at
    // that point.
    bool reached = m_window->sendTap({ rect.midX(), rect.midY() }) != nullptr;
    settle();
    return reached;
}

bool Driver::type(const std::string& text)
{
    // Typed one code point at a time. The first responder is looked up again before each one, and
    // the loop runs in between, so a return key that moves focus sends the rest of the text to the
    // next field.
    for (const auto& character : NS::utf8::codePoints(text)) {
        auto responder = UI::Responder::currentFirstResponder();
        // Characters typed before focus was lost stay typed.
        if (!responder)
            return false;
        responder->insertText(character);
        NS::RunLoop::main().runUntilIdle();
    }
    settle();
    return true;
}

bool Driver::pressKey(const std::string& name)
{
    auto key = UI::editingKeyNamed(name);
    auto responder = UI::Responder::currentFirstResponder();
    // An unknown key name or no focused responder fails without pressing anything.
    if (!key || !responder)
        return false;
    responder->pressKey(key->first, key->second);
    settle();
    return true;
}

namespace {
    // A point of the window: `at` from the top-left corner of the view as shown, or the middle of what shows.
    std::optional<CG::Point> pointOn(const UI::View& view, std::optional<CG::Point> at)
    {
        auto shown = Driver::visibleRect(view);
        // A view with nothing on screen gives no point, even when an offset is given.
        if (shown.width() <= 0 || shown.height() <= 0)
            return std::nullopt;
        if (!at)
            return CG::Point { shown.midX(), shown.midY() };
        // The offset counts from the view's full top-left corner in the window, not from its
        // visible part.
        auto corner = view.convertRectToView(view.bounds(), nullptr).origin;
        return CG::Point { corner.x + at->x, corner.y + at->y };
    }
}

bool Driver::click(const std::string& query, std::optional<CG::Point> at, int clicks)
{
    settle();
    auto view = find(query);
    if (!view || !isVisible(*view))
        return false;
    auto point = pointOn(*view, at);
    if (!point)
        return false;
    bool reached = false;
    // Clicks at least once. Each press gets its click number, so the second press of a double
    // click is number 2.
    for (int click = 1; click <= std::max(clicks, 1); ++click) {
        if (m_window->pressText(*point, click))
            reached = true;
        else if (click == 1)
            reached = m_window->sendTap(*point) != nullptr;
        settle();
    }
    return reached;
}

bool Driver::drag(const std::string& query, CG::Point from, CG::Point to)
{
    settle();
    auto view = find(query);
    if (!view || !isVisible(*view))
        return false;
    auto start = pointOn(*view, from), end = pointOn(*view, to);
    if (!start || !end)
        return false;
    // The drag needs a text input under its start point. Otherwise it fails without dragging.
    auto input = m_window->pressText(*start, 1);
    if (!input)
        return false;
    settle();
    m_window->dragText(*input, *end);
    settle();
    return true;
}

std::string Driver::selectedText() const
{
    auto* editable = dynamic_cast<UI::EditableText*>(UI::Responder::currentFirstResponder().get());
    // Empty when nothing is focused or the focused responder is not editable text.
    return editable ? editable->selectedText() : std::string();
}

std::vector<std::string> Driver::outletNamesOf(const UI::View& view) const { return UI::OutletNames::namesOf(view); }

bool Driver::scroll(const std::string& query, double dx, double dy)
{
    // A null result skips both loops below, so scrolling an unknown view fails.
    auto view = find(query);
#if KEEPSAKE_HAVE_PICKER
    // A sideways swipe on a picker's item moves the picker; any distance down goes on to a scroll view.
    for (UI::View* v = view.get(); v && dx != 0; v = v->superview()) {
        if (auto* picker = dynamic_cast<Picker::HorizontalPickerView*>(v)) {
            if (!picker->isUserInteractionEnabled())
                return false;
            picker->swipeBy(dx);
            picker->endSwipe();
            settle();
            if (dy == 0)
                return true;
            // The sideways part is used up by the picker, so the scroll view search below starts
            // at the picker with the downward distance only.
            dx = 0;
            view = picker->self<UI::View>();
            break;
        }
    }
#endif
    // The nearest enclosing scroll view takes the scroll. A scroll view with scrolling turned off
    // fails the step instead of passing it to an outer one.
    for (UI::View* v = view.get(); v; v = v->superview()) {
        if (auto* scrollView = dynamic_cast<UI::ScrollView*>(v)) {
            if (!scrollView->isScrollEnabled())
                return false;
            scrollView->scrollBy(dx, dy);
            settle();
            return true;
        }
    }
    return false;
}

bool Driver::answerAlert(const std::string& title)
{
    settle();
    auto top = m_window->topmostViewController();
    // There must be a presented controller above the root, and its view must be loaded.
    if (!top || top == m_window->rootViewController() || !top->isViewLoaded())
        return false;
    const UI::View* alertView = top->viewIfLoaded().get();
    auto buttons = findAll(
        [&](const UI::View& view) { return view.visibleText() == title && view.isDescendantOfView(alertView); });
    return !buttons.empty() && tap(*buttons.front());
}

bool Driver::snapshot(const std::string& path) const
{
    // Lays out but does not settle, so pending run-loop work is not drawn.
    m_window->layoutPass();
    return Render::Renderer::writePNG(*m_window, path, UI::Screen::mainScreen().scale());
}

std::string Driver::dumpTree() const
{
    std::ostringstream out;
    // One line per view, indented two spaces per level, for example `  Button (10 20; 100 x 44)
    // #login @loginButton "Log In" focused`. Hidden views are listed too, marked "hidden".
    std::function<void(const UI::View&, int)> dump = [&](const UI::View& view, int depth) {
        out << std::string(std::size_t(depth) * 2, ' ') << view.className();
        auto frame = view.frame();
        out << " (" << formatNumber(frame.x()) << " " << formatNumber(frame.y()) << "; " << formatNumber(frame.width())
            << " x " << formatNumber(frame.height()) << ")";
        if (!view.accessibilityIdentifier().empty())
            out << " #" << view.accessibilityIdentifier();
        for (const auto& name : outletNamesOf(view))
            out << " @" << name;
        auto text = view.visibleText();
        if (!text.empty())
            out << " " << quoted(text);
        if (auto* field = dynamic_cast<const UI::TextField*>(&view)) {
            // An attributed placeholder takes precedence over the plain one.
            auto placeholder = field->attributedPlaceholder() ? std::optional(field->attributedPlaceholder()->string())
                                                              : field->placeholder();
            if (placeholder)
                out << " placeholder=" << quoted(*placeholder);
            if (field->isSecureTextEntry())
                out << " secure";
        }
        if (view.isHidden())
            out << " hidden";
        if (view.alpha() < 1)
            out << " alpha=" << formatNumber(view.alpha());
        if (view.isFirstResponder())
            out << " focused";
        out << "\n";
        for (const auto& child : view.subviews())
            dump(*child, depth + 1);
    };
    dump(*m_window, 0);
    return out.str();
}

} // namespace Testing
