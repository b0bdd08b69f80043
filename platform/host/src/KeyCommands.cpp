/*
 * Carries out three keyboard commands on whatever controller is presented on top of a window:
 * moving focus among the visible text inputs, closing the presented screen through its own close
 * control, and pressing an alert's default button. Each command starts from topController, which
 * follows the chain of presented controllers up from the root. The commands then use the helpers
 * to walk the view tree depth-first, to check that a view and all its ancestors can be seen, and
 * to flatten a controller together with its children. Nothing is kept between calls.
 */
#include <Host/KeyCommands.h>

#include <UI/AlertController.h>
#include <UI/Application.h>
#include <UI/Control.h>
#include <UI/NavigationBar.h>
#include <UI/NavigationController.h>
#include <UI/NavigationItem.h>
#include <UI/TextField.h>
#include <UI/TextView.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace Host {

namespace {

    std::shared_ptr<UI::ViewController> topController(UI::Window& window)
    {
        auto controller = window.rootViewController();
        // Follows presentedViewController until there is none; null when the window has no root
        // controller.
        while (controller && controller->presentedViewController())
            controller = controller->presentedViewController();
        return controller;
    }

    bool isShown(const UI::View& view)
    {
        for (const UI::View* v = &view; v; v = v->superview()) {
            // A view inside a hidden container, or one faded below 0.01 alpha, counts as unseen,
            // so its fields and buttons are skipped.
            if (v->isHidden() || v->alpha() < 0.01)
                return false;
        }
        return true;
    }

    // Pre-order: a parent before its subviews, and subviews in order; ties in the later sort keep
    // this order.
    void visit(const std::shared_ptr<UI::View>& view, const std::function<void(const std::shared_ptr<UI::View>&)>& each)
    {
        each(view);
        for (auto& subview : view->subviews())
            visit(subview, each);
    }

    // The controller and the controllers inside it (a navigation stack's, a container's children).
    void controllersOf(
        const std::shared_ptr<UI::ViewController>& controller, std::vector<std::shared_ptr<UI::ViewController>>& out)
    {
        out.push_back(controller);
        for (auto& child : controller->childViewControllers())
            controllersOf(child, out);
    }

}

bool KeyCommands::focusNextField(UI::Window& window, bool backward)
{
    auto top = topController(window);
    if (!top || !top->isViewLoaded())
        return false;
    struct Field {
        std::shared_ptr<UI::View> view;
        CG::Rect frame;
    };
    std::vector<Field> fields;
    visit(top->view(), [&](const std::shared_ptr<UI::View>& view) {
        bool isText = NS::as<UI::TextField>(view) || NS::as<UI::TextView>(view);
        if (isText && view->canBecomeFirstResponder() && isShown(*view))
            fields.push_back({ view, view->convertRectToView(view->bounds(), nullptr) });
    });
    if (fields.empty())
        return false;
    // Orders by y, then by x; stable_sort keeps tree order for fields whose origins are equal.
    std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) {
        if (a.frame.origin.y != b.frame.origin.y)
            return a.frame.origin.y < b.frame.origin.y;
        return a.frame.origin.x < b.frame.origin.x;
    });
    auto current = UI::Responder::currentFirstResponder();
    auto at = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.view == current; });
    std::size_t next;
    // The first responder is not among these fields: forward takes the first field, backward the
    // last.
    if (at == fields.end())
        next = backward ? fields.size() - 1 : 0;
    else {
        std::size_t index = std::size_t(at - fields.begin());
        // Wraps both ways: with three fields, index 0 backward gives (0+3-1)%3 = 2, and index 2
        // forward gives 0.
        next = backward ? (index + fields.size() - 1) % fields.size() : (index + 1) % fields.size();
    }
    return fields[next].view->becomeFirstResponder();
}

bool KeyCommands::closePresentedScreen(UI::Window& window, const std::set<std::string>& closeSelectors)
{
    auto root = window.rootViewController();
    auto top = topController(window);
    // The root screen itself is never closed; only something presented over it is.
    if (!top || top == root)
        return false;

    // An alert closes only through a Cancel-style action; when it has none, nothing else is tried
    // and the result is false.
    if (auto alert = NS::as<UI::AlertController>(top)) {
        for (auto& action : alert->actions()) {
            if (action->style() == UI::AlertActionStyle::Cancel)
                return alert->tapAction(*action);
        }
        return false;
    }

    std::vector<std::shared_ptr<UI::ViewController>> controllers;
    controllersOf(top, controllers);

    // A bar button of the navigation item on top: of a navigation controller, or of a bar the screen holds; a
    // bar that cannot be seen offers nothing.
    std::vector<std::shared_ptr<UI::NavigationItem>> items;
    for (auto& controller : controllers) {
        auto navigation = NS::as<UI::NavigationController>(controller);
        if (navigation && navigation->topViewController() && isShown(*navigation->navigationBar()))
            items.push_back(navigation->topViewController()->navigationItem());
    }
    if (top->isViewLoaded()) {
        visit(top->view(), [&](const std::shared_ptr<UI::View>& view) {
            auto bar = NS::as<UI::NavigationBar>(view);
            if (bar && bar->topItem() && isShown(*bar))
                items.push_back(bar->topItem());
        });
    }
    for (auto& item : items) {
        for (auto* buttons : { &item->leftBarButtonItems(), &item->rightBarButtonItems() }) {
            for (auto& button : *buttons) {
                // Items are searched in the order they were collected (navigation controllers
                // first, then bars in the view tree), left buttons before right; the first enabled
                // match wins.
                if (button->isEnabled() && closeSelectors.count(button->action()))
                    return button->sendAction();
            }
        }
    }

    // A button of the screen whose action, sent to one of the screen's controllers, closes it.
    std::shared_ptr<UI::Control> close;
    if (top->isViewLoaded()) {
        visit(top->view(), [&](const std::shared_ptr<UI::View>& view) {
            auto control = NS::as<UI::Control>(view);
            // Once a control is found, the rest of the walk does nothing, so the first match in
            // tree order is used.
            if (close || !control || !control->isEnabled() || !isShown(*control))
                return;
            for (auto& controller : controllers) {
                // Only Touch Up Inside actions aimed at one of the screen's own controllers count.
                for (auto& selector : control->actionsForTarget(controller.get(), UI::ControlEvents::TouchUpInside)) {
                    if (closeSelectors.count(selector))
                        close = control;
                }
            }
        });
    }
    if (!close)
        return false;
    // Sent as a tap, so the control goes through its normal handling; the result is true whatever
    // the tap does.
    UI::Application::sharedApplication().sendTapOnView(*close);
    return true;
}

bool KeyCommands::pressAlertDefaultButton(UI::Window& window)
{
    auto alert = NS::as<UI::AlertController>(topController(window));
    if (!alert)
        return false;
    auto chosen = alert->preferredAction();
    // A lone action is taken as the default even when it is not marked preferred.
    if (!chosen && alert->actions().size() == 1)
        chosen = alert->actions().front();
    return chosen && alert->tapAction(*chosen);
}

} // namespace Host
