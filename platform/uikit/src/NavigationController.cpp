/*
 * Keeps a stack of child view controllers and shows only the top one, under a navigation bar. Each
 * push, pop or replacement changes m_stack first. syncBarItems then copies every controller's
 * navigation item onto the bar. transition then moves content views and sends appearance
 * callbacks, but only when this controller is on screen. The child containment calls come last.
 * Content views go in below the bar, so the bar stays drawn over them.
 */
#include <UI/NavigationController.h>

#include <UI/Screen.h>

#include <algorithm>

namespace UI {

// Construction goes through a shared_ptr because the back action needs a weak_ptr to this
// controller. A null root leaves the stack empty.
std::shared_ptr<NavigationController> NavigationController::create(std::shared_ptr<ViewController> root)
{
    auto navigation = std::shared_ptr<NavigationController>(new NavigationController);
    // The bar is owned by this controller and holds the closure, so capturing a strong pointer
    // here would make a cycle.
    std::weak_ptr<NavigationController> weak = navigation;
    navigation->m_navigationBar->setBackAction([weak] {
        if (auto nav = weak.lock())
            nav->popViewControllerAnimated(true);
    });
    if (root)
        navigation->setViewControllers({ root });
    return navigation;
}

// The bar starts just below the status bar at screen width. loadView later fits its width to the
// actual view.
NavigationController::NavigationController()
    : m_navigationBar(NavigationBar::create(
        { 0, Screen::statusBarHeight, Screen::mainScreen().bounds().width(), NavigationBar::defaultHeight }))
{
    m_navigationBar->setAutoresizingMask(AutoresizingMask::FlexibleWidth);
}

void NavigationController::loadView()
{
    auto view = View::create(Screen::mainScreen().bounds());
    auto frame = m_navigationBar->frame();
    // Keeps the bar's y and height and only stretches its width to the new container.
    m_navigationBar->setFrame({ 0, frame.y(), view->bounds().width(), frame.height() });
    view->addSubview(m_navigationBar);
    setView(view);
    // Controllers pushed before the view loaded had no content installed, because
    // installContentView returns early, so the top one is installed here.
    if (auto top = topViewController())
        installContentView(top);
}

// A presented controller takes precedence over the top of the stack.
std::shared_ptr<ViewController> NavigationController::visibleViewController() const
{
    if (auto presented = presentedViewController())
        return presented;
    return topViewController();
}

// Only the top controller receives forwarded appearance calls; the covered ones below it get none.
std::vector<std::shared_ptr<ViewController>> NavigationController::childViewControllersForAppearance() const
{
    if (auto top = topViewController())
        return { top };
    return {};
}

void NavigationController::installContentView(const std::shared_ptr<ViewController>& controller)
{
    // Before this controller's view loads this does nothing; loadView installs the top content
    // later.
    if (!isViewLoaded() || !controller)
        return;
    auto& content = controller->view();
    auto& container = viewIfLoaded();
    content->setFrame(container->bounds());
    content->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
    // Inserting below the bar keeps the bar above every content view.
    container->insertSubviewBelowSubview(content, m_navigationBar.get());
    content->layoutIfNeeded();
}

void NavigationController::syncBarItems()
{
    // The bar always receives the full list in stack order, with the root first.
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& controller : m_stack)
        items.push_back(controller->navigationItem());
    m_navigationBar->setItems(std::move(items));
}

void NavigationController::transition(
    const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to, bool animated)
{
    // Holds this controller for the rest of the call while callbacks run.
    auto keep = self<NavigationController>();
    // Stack edits made while off screen only move views and send no appearance callbacks.
    bool onScreen = isViewLoaded() && isVisible();
    // The view is loaded before beginAppearanceTransition so the callback sees a loaded view.
    if (to && onScreen)
        to->loadViewIfNeeded();
    if (onScreen) {
        // The from != to checks stop a controller that stays on top from also being told it
        // disappears.
        if (from && from != to)
            from->beginAppearanceTransition(false, animated);
        if (to)
            to->beginAppearanceTransition(true, animated);
    }
    // The old view is removed only if it is a direct subview of this container, so a view that was
    // moved elsewhere is left alone.
    if (from && from != to && from->isViewLoaded() && isViewLoaded()
        && from->viewIfLoaded()->superview() == viewIfLoaded().get())
        from->viewIfLoaded()->removeFromSuperview();
    if (to && isViewLoaded())
        installContentView(to);
    // The end calls mirror the begin calls in the same order.
    if (onScreen) {
        if (from && from != to)
            from->endAppearanceTransition();
        if (to)
            to->endAppearanceTransition();
    }
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated)
{
    NS::assertMainThread("pushViewController");
    // Silently ignores null, a controller that already has a parent or presents something, and
    // this controller itself.
    if (!controller || controller->parentViewController() || controller->presentingViewController()
        || controller.get() == this)
        return;
    // The current top is captured before the push so that transition knows which controller
    // disappears.
    auto from = topViewController();
    addChildViewController(controller);
    m_stack.push_back(controller);
    syncBarItems();
    transition(from, controller, animated);
    // Order: addChildViewController, stack, bar, transition, then didMoveToParentViewController.
    controller->didMoveToParentViewController(this);
}

bool NavigationController::pushForSegue(const std::shared_ptr<ViewController>& controller, bool animated)
{
    pushViewController(controller, animated);
    // Always reports the segue as handled, even when pushViewController ignored the controller.
    return true;
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated)
{
    // The root cannot be popped, so a stack of 0 or 1 returns null.
    if (m_stack.size() < 2)
        return nullptr;
    // Popping one means popping to the controller below the top; with [A,B,C],
    // popToViewController(B) returns [C].
    auto popped = popToViewController(m_stack[m_stack.size() - 2].get(), animated);
    return popped.empty() ? nullptr : popped.front();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    if (m_stack.empty())
        return {};
    return popToViewController(m_stack.front().get(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const ViewController* target, bool animated)
{
    NS::assertMainThread("popToViewController");
    // Matches by pointer identity.
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [&](auto& c) { return c.get() == target; });
    // If the target is absent or already on top, nothing is popped and the result is empty.
    if (it == m_stack.end() || it + 1 == m_stack.end())
        return {};
    auto keep = self<NavigationController>();
    // The popped controllers are copied before the erase so they stay owned during teardown. With
    // [A,B,C,D] and target B: popped is [C,D], the stack becomes [A,B], and the transition goes
    // from D to B.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, m_stack.end());
    auto from = m_stack.back();
    m_stack.erase(it + 1, m_stack.end());
    syncBarItems();
    // Only the old top gets appearance callbacks; middle controllers are removed without them.
    transition(from, m_stack.back(), animated);
    for (auto& controller : popped) {
        controller->willMoveToParentViewController(nullptr);
        // Views of popped middle controllers are also removed if they still have a superview.
        if (controller->isViewLoaded() && controller->viewIfLoaded()->superview())
            controller->viewIfLoaded()->removeFromSuperview();
        controller->removeFromParentViewController();
    }
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated)
{
    auto from = topViewController();
    // The old stack is kept so it can be compared with the new one; clear puts the moved-from
    // vector in a known empty state.
    auto old = std::move(m_stack);
    m_stack.clear();
    for (auto& controller : controllers) {
        // Null entries and duplicates are skipped, so the first occurrence wins.
        if (!controller || std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end())
            continue;
        // Controllers that are already children are not added again.
        if (controller->parentViewController() != this)
            addChildViewController(controller);
        m_stack.push_back(controller);
    }
    syncBarItems();
    transition(from, topViewController(), animated);
    // Only controllers missing from the new stack are torn down.
    for (auto& controller : old) {
        if (std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end())
            continue;
        if (controller->isViewLoaded() && controller->viewIfLoaded()->superview())
            controller->viewIfLoaded()->removeFromSuperview();
        controller->removeFromParentViewController();
    }
    // Only newly added controllers get didMoveToParentViewController. With old [A,B] and new
    // [B,C]: A is removed, C is told, and B gets neither.
    for (auto& controller : m_stack) {
        if (std::find(old.begin(), old.end(), controller) == old.end())
            controller->didMoveToParentViewController(this);
    }
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) { m_navigationBar->setHidden(hidden); }

} // namespace UI
