#include <Testing/Driver.h>

#include <Render/Renderer.h>
#include <UI/OutletNames.h>
#include <UI/Responder.h>
#include <UI/Screen.h>
#include <UI/ScrollView.h>
#include <UI/ViewController.h>

#include <NS/RunLoop.h>

#include <cmath>
#include <sstream>

namespace Testing {

namespace {

    // Visits the views of a tree topmost first: later siblings before earlier ones, children before parents.
    bool visitTopmostFirst(UI::View& view, const std::function<bool(UI::View&)>& visit)
    {
        if (view.isHidden() || view.alpha() < 0.01)
            return false;
        const auto& children = view.subviews();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (visitTopmostFirst(**it, visit))
                return true;
        }
        return visit(view);
    }

    std::string formatNumber(double value)
    {
        std::ostringstream out;
        if (std::abs(value - std::round(value)) < 1e-9)
            out << static_cast<long long>(std::llround(value));
        else
            out << value;
        return out.str();
    }

    std::string quoted(const std::string& text)
    {
        std::string out = "\"";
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

    // Splits UTF-8 text into code points (a stray byte stands alone).
    std::vector<std::string> codePoints(const std::string& text)
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < text.size();) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
            if (i + length > text.size())
                length = 1;
            out.push_back(text.substr(i, length));
            i += length;
        }
        return out;
    }

} // namespace

Driver::Driver(std::shared_ptr<UI::Window> window)
    : m_window(std::move(window))
{
}

void Driver::settle()
{
    auto& loop = NS::RunLoop::main();
    // Bounded: a screen that keeps posting work must not hang the driver.
    for (int round = 0; round < 1000; ++round) {
        int ran = loop.runUntilIdle();
        m_window->layoutPass();
        if (ran == 0 && loop.runUntilIdle() == 0)
            break;
    }
}

bool Driver::isVisible(const UI::View& view)
{
    for (const UI::View* v = &view; v; v = v->superview()) {
        if (v->isHidden() || v->alpha() < 0.01)
            return false;
    }
    return true;
}

std::vector<std::shared_ptr<UI::View>> Driver::findAll(const std::function<bool(const UI::View&)>& predicate) const
{
    std::vector<std::shared_ptr<UI::View>> found;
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

std::shared_ptr<UI::View> Driver::findByText(const std::string& text) const
{
    auto all = findAll([&](const UI::View& view) { return view.visibleText() == text; });
    if (all.empty())
        return nullptr;
    // A button's title label shows the button's text: the control is what a person means.
    UI::View* found = all.front().get();
    while (found->superview() && found->superview()->visibleText() == text)
        found = found->superview();
    return found->self<UI::View>();
}

std::shared_ptr<UI::View> Driver::find(const std::string& query) const
{
    if (query.empty())
        return nullptr;
    if (auto view = findByIdentifier(query))
        return view;
    if (auto view = findByOutlet(query))
        return view;
    return findByText(query);
}

bool Driver::tap(const std::string& query)
{
    auto view = find(query);
    return view && tap(*view);
}

bool Driver::tap(const UI::View& view)
{
    settle();
    if (view.window() != m_window.get() || !isVisible(view))
        return false;
    bool reached = m_window->sendTapOnView(view) != nullptr;
    settle();
    return reached;
}

bool Driver::type(const std::string& text)
{
    for (const auto& character : codePoints(text)) {
        auto responder = UI::Responder::currentFirstResponder();
        if (!responder)
            return false;
        responder->insertText(character);
        NS::RunLoop::main().runUntilIdle();
    }
    settle();
    return true;
}

std::vector<std::string> Driver::outletNamesOf(const UI::View& view) const { return UI::OutletNames::namesOf(view); }

bool Driver::scroll(const std::string& query, double dy)
{
    auto view = find(query);
    for (UI::View* v = view.get(); v; v = v->superview()) {
        if (auto* scrollView = dynamic_cast<UI::ScrollView*>(v)) {
            if (!scrollView->isScrollEnabled())
                return false;
            scrollView->scrollBy(0, dy);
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
    if (!top || top == m_window->rootViewController() || !top->isViewLoaded())
        return false;
    const UI::View* alertView = top->viewIfLoaded().get();
    auto buttons = findAll(
        [&](const UI::View& view) { return view.visibleText() == title && view.isDescendantOfView(alertView); });
    return !buttons.empty() && tap(*buttons.front());
}

bool Driver::snapshot(const std::string& path) const
{
    m_window->layoutPass();
    return Render::Renderer::writePNG(*m_window, path, UI::Screen::mainScreen().scale());
}

std::string Driver::dumpTree() const
{
    std::ostringstream out;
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
