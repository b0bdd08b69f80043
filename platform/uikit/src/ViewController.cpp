/*
 * Implements a view controller's life: lazy view loading, parent and child containment, appearance
 * callbacks, modal presentation and dismissal, and storyboard segues. Parents, presenters and
 * windows are held as raw back-pointers, while children and presented controllers are held by
 * shared_ptr, so the destructor and the removal paths clear the back-pointers that point at the
 * object going away. Presentation state lives on the outermost container: presenting from a child,
 * or asking a child about presentation, goes through outermostContainer(). window() follows the
 * presenting links down to the controller that a window holds as its root. Appearance transitions
 * come in begin and end pairs, and each one cascades to the children.
 */
#include <UI/ViewController.h>

#include <UI/NavigationItem.h>
#include <UI/Screen.h>
#include <UI/Window.h>

#include <NS/Log.h>
#include <NS/RunLoop.h>

#include <algorithm>

namespace UI {

namespace {
    // Posts the completion to the main queue instead of calling it inline, so the caller finishes
    // its state changes before it runs; an empty function is dropped.
    void runLater(std::function<void()> completion)
    {
        if (completion)
            NS::dispatchMain(std::move(completion));
    }

    std::string describeController(const ViewController* controller)
    {
        // A null controller prints as "(null)"; any other prints as its class name in angle
        // brackets, e.g. "<ListController>".
        if (!controller)
            return "(null)";
        std::string text = "<";
        text += controller->className();
        text += '>';
        return text;
    }
}

// Segues.

std::shared_ptr<StoryboardSegue> StoryboardSegue::create(std::optional<std::string> identifier, ViewController& source,
    std::shared_ptr<ViewController> destination, Kind kind, bool animated)
{
    auto segue = std::shared_ptr<StoryboardSegue>(new StoryboardSegue);
    segue->m_identifier = std::move(identifier);
    // The source is kept as a raw pointer and only the destination is owned, so the segue must not
    // be performed after its source is gone.
    segue->m_source = &source;
    segue->m_destination = std::move(destination);
    segue->m_kind = kind;
    segue->m_animated = animated;
    return segue;
}

void StoryboardSegue::perform()
{
    // A segue without a source or a destination does nothing.
    if (!m_source || !m_destination)
        return;
    // A push goes through the nearest navigation container; when there is none, or pushForSegue
    // returns false, control falls through to a modal presentation of the same destination.
    if (m_kind == Kind::Push) {
        if (auto* container = m_source->pushContainer();
            container && container->pushForSegue(m_destination, m_animated))
            return;
    }
    m_source->presentViewController(m_destination, m_animated);
}

// Loading.

ViewController::~ViewController()
{
    // The view is unlinked only while it still points back here, so a view already handed to
    // another controller keeps its owner.
    if (m_view && m_view->viewController() == this)
        m_view->setViewController(nullptr);
    // Children and presented controllers may live on through other owners, so their raw pointers
    // back to this controller are cleared.
    for (auto& child : m_children)
        child->m_parent = nullptr;
    if (m_presented && m_presented->m_presenting == this)
        m_presented->m_presenting = nullptr;
}

const std::shared_ptr<View>& ViewController::view()
{
    NS::assertMainThread("ViewController::view");
    // m_loading makes a call that re-enters during loadView return the view as it stands instead
    // of starting a second load.
    if (m_view || m_loading)
        return m_view;
    // Holds a strong reference so that loadView or viewDidLoad dropping the last outside owner
    // cannot destroy this object mid-call.
    auto keep = self<ViewController>();
    m_loading = true;
    try {
        loadView();
    } catch (...) {
        // A loadView that throws fails again at the next ask, never as a null view.
        m_loading = false;
        setView(nullptr);
        throw;
    }
    // A loadView override that set no view still ends with an empty view the size of the main
    // screen.
    if (!m_view)
        setView(View::create(Screen::mainScreen().bounds()));
    // The frame is reset to the screen bounds on every load, even for a view that came from the
    // loader.
    m_view->setFrame(Screen::mainScreen().bounds());
    m_loading = false;
    // viewDidLoad runs only after a load that did not throw, with the frame already set and the
    // loading flag cleared.
    viewDidLoad();
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> view)
{
    // Unlinks the outgoing view only if it still names this controller, then links the new one;
    // passing null leaves the controller with no view.
    if (m_view && m_view->viewController() == this)
        m_view->setViewController(nullptr);
    m_view = std::move(view);
    if (m_view)
        m_view->setViewController(this);
}

void ViewController::loadView()
{
    // The loader yields either a view or an error: a non-null view is installed; an error is kept
    // in m_viewLoadError and logged; a successful but null result is treated as if there were no
    // loader.
    if (m_viewLoader) {
        auto view = m_viewLoader(*this);
        if (view && *view) {
            setView(*view);
        } else if (!view) {
            m_viewLoadError = view.error();
            NS::NSLog(view.error()->localizedDescription);
        }
    }
    // Every path ends with some view, so the base loadView never leaves m_view empty.
    if (!m_view)
        setView(View::create(Screen::mainScreen().bounds()));
}

void ViewController::setTitle(std::optional<std::string> title)
{
    // The title is stored first, so a navigationItem() call that creates the item creates it with
    // this title; the item is then given the title again.
    m_title = title;
    navigationItem()->setTitle(std::move(title));
}

const std::shared_ptr<NavigationItem>& ViewController::navigationItem()
{
    if (!m_navigationItem)
        m_navigationItem = NavigationItem::create(m_title);
    return m_navigationItem;
}

// Containment.

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child)
{
    // Ignores null, this controller itself, and a child already held here, so adding twice never
    // duplicates an entry in m_children.
    if (!child || child.get() == this || child->m_parent == this)
        return;
    // The argument may be a reference into the old parent's m_children, which
    // removeFromParentViewController erases; this copy keeps the child alive.
    auto keep = child;
    if (child->m_parent)
        child->removeFromParentViewController();
    // Adding sends only willMoveToParentViewController; removal sends only
    // didMoveToParentViewController(nullptr).
    child->willMoveToParentViewController(this);
    m_children.push_back(child);
    child->m_parent = this;
}

void ViewController::removeFromParentViewController()
{
    auto* parent = m_parent;
    if (!parent)
        return;
    auto keep = self<ViewController>();
    // m_parent is cleared before the erase, which may drop the parent's last reference to this
    // controller; keep holds it alive through didMoveToParentViewController.
    m_parent = nullptr;
    std::erase_if(parent->m_children, [this](auto& c) { return c.get() == this; });
    didMoveToParentViewController(nullptr);
}

NavigationController* ViewController::navigationController() const
{
    // The search starts at the parent, so a navigation controller asking this gets an enclosing
    // one, not itself.
    for (auto* controller = m_parent; controller; controller = controller->m_parent) {
        if (auto* navigation = controller->asNavigationController())
            return navigation;
    }
    return nullptr;
}

ViewController* ViewController::pushContainer()
{
    for (auto* controller = m_parent; controller; controller = controller->m_parent) {
        if (controller->asNavigationController())
            return controller;
    }
    // Unlike navigationController(), this falls back to the controller itself when it is a
    // navigation controller with no navigation ancestor.
    return asNavigationController() ? this : nullptr;
}

ViewController* ViewController::outermostContainer()
{
    auto* controller = this;
    while (controller->m_parent)
        controller = controller->m_parent;
    return controller;
}

const ViewController* ViewController::outermostContainer() const
{
    // The const overload reuses the non-const walk, which only reads parent pointers.
    return const_cast<ViewController*>(this)->outermostContainer();
}

Window* ViewController::window() const
{
    // Only the outermost container holds a window: either it is a window's root through m_window,
    // or it is presented, and then its presenter's window is used, recursively down the
    // presentation chain.
    auto* top = outermostContainer();
    if (top->m_window)
        return top->m_window;
    if (top->m_presenting)
        return top->m_presenting->window();
    return nullptr;
}

bool ViewController::isInWindowHierarchy() const { return window() != nullptr; }

Responder* ViewController::nextResponder() const
{
    // Responder order is the view's superview, then the parent controller, then the presenter;
    // null ends the chain.
    if (m_view && m_view->superview())
        return m_view->superview();
    if (m_parent)
        return m_parent;
    return m_presenting;
}

// Appearance.

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    auto keep = self<ViewController>();
    if (appearing) {
        // A repeated begin in the same direction is ignored, so double calls and overlapping
        // cascades send viewWillAppear once.
        if (m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing)
            return;
        loadViewIfNeeded();
        m_appearance = Appearance::Appearing;
        // The animated flag is saved for the matching viewDidAppear or viewDidDisappear, because
        // endAppearanceTransition takes no argument.
        m_transitionAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::Disappeared || m_appearance == Appearance::Disappearing)
            return;
        m_appearance = Appearance::Disappearing;
        m_transitionAnimated = animated;
        viewWillDisappear(animated);
    }
    for (auto& child : childViewControllersForAppearance())
        child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    auto keep = self<ViewController>();
    // Only a pending transition completes; in a settled state the call does nothing and the
    // children are not touched.
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(m_transitionAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_transitionAnimated);
    } else {
        return;
    }
    // Copied so that callbacks which add or remove children cannot disturb the loop; a child that
    // is not in a transition ignores the call.
    auto children = m_children;
    for (auto& child : children)
        child->endAppearanceTransition();
}

// Presentation.

const std::shared_ptr<ViewController>& ViewController::presentedViewController() const
{
    // Asked of a child, this answers for its outermost container, where presentation state is
    // stored.
    return outermostContainer()->m_presented;
}

ViewController* ViewController::presentingViewController() const { return outermostContainer()->m_presenting; }

void ViewController::presentViewController(
    const std::shared_ptr<ViewController>& controller, bool animated, std::function<void()> completion)
{
    NS::assertMainThread("presentViewController");
    if (!controller)
        return;
    auto keep = self<ViewController>();
    // Presentation always happens from the outermost container, and that container must be
    // reachable from a window.
    auto* presenter = outermostContainer();
    auto* win = presenter->window();
    if (!win) {
        NS::NSLog("Warning: Attempt to present " + describeController(controller.get()) + " on "
            + describeController(this) + " whose view is not in the window hierarchy!");
        return;
    }
    // One presenter presents at most one controller; a further request is logged and dropped, and
    // its completion is not called.
    if (presenter->m_presented) {
        NS::NSLog("Warning: Attempt to present " + describeController(controller.get()) + " on "
            + describeController(this) + " which is already presenting "
            + describeController(presenter->m_presented.get()));
        return;
    }
    // Refuses a controller that is already presented, embedded as a child, installed as a window
    // root, or is the presenter itself.
    if (controller->m_presenting || controller->m_parent || controller->m_window || controller.get() == presenter) {
        NS::NSLog("Warning: Attempt to present " + describeController(controller.get()) + " which is already shown");
        return;
    }
    presenter->m_presented = controller;
    controller->m_presenting = presenter;
    controller->m_presentedAnimated = animated;
    // Only a full-screen presentation makes the presenter disappear and removes its view; other
    // styles leave the presenter's view in the window beneath the new one.
    bool fullScreen = controller->m_modalPresentationStyle == ModalPresentationStyle::FullScreen;

    auto& view = controller->view();
    if (fullScreen)
        presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    // The presented view goes into the window itself, not into the presenter's view, sized to the
    // window and resizing with it.
    view->setFrame(win->bounds());
    view->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
    win->addSubview(view);
    view->layoutIfNeeded();
    // The presenter's view is removed only if it sits directly in the window, so a view placed
    // elsewhere stays put.
    if (fullScreen && presenter->m_view && presenter->m_view->superview() == win)
        presenter->m_view->removeFromSuperview();
    if (fullScreen)
        presenter->endAppearanceTransition();
    // Both end calls run at once, with animated passed only to the callbacks; the completion is
    // posted to the main queue afterwards.
    controller->endAppearanceTransition();
    runLater(std::move(completion));
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    NS::assertMainThread("dismissViewControllerAnimated");
    // From a presenter this dismisses what it presents; from a presented controller with nothing
    // above it, it dismisses itself through its presenter; otherwise only the completion runs.
    auto* top = outermostContainer();
    if (top->m_presented) {
        top->dismissPresented(animated, std::move(completion));
    } else if (top->m_presenting) {
        top->m_presenting->dismissPresented(animated, std::move(completion));
    } else {
        runLater(std::move(completion));
    }
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion)
{
    auto keep = self<ViewController>();
    // This local copy keeps the presented controller alive after m_presented is cleared.
    auto presented = m_presented;
    if (!presented)
        return;
    // Everything presented from here, bottom to top.
    std::vector<std::shared_ptr<ViewController>> chain;
    // If A presents B and B presents C, dismissing from A collects [B, C].
    for (auto controller = presented; controller; controller = controller->m_presented)
        chain.push_back(controller);
    // Only a full-screen presentation had made this controller disappear, so only then does it get
    // appear callbacks.
    bool uncovers = presented->m_modalPresentationStyle == ModalPresentationStyle::FullScreen;
    auto* win = window();

    std::vector<std::shared_ptr<ViewController>> disappearing;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // Disappear callbacks go top first, C before B, and only to controllers that are visible.
        if ((*it)->isVisible()) {
            disappearing.push_back(*it);
            (*it)->beginAppearanceTransition(false, animated);
        }
    }
    if (uncovers)
        beginAppearanceTransition(true, animated);
    // A view removed by a full-screen presentation is put back below the lowest chain view still
    // in the window, so it stays covered until those views go; if there are none, it is added on
    // top.
    if (win && m_view && m_view->superview() != win) {
        // Back under the lowest view of the chain still in the window.
        auto lowest = std::find_if(
            chain.begin(), chain.end(), [win](auto& c) { return c->m_view && c->m_view->superview() == win; });
        if (lowest != chain.end())
            win->insertSubviewBelowSubview(m_view, (*lowest)->m_view.get());
        else
            win->addSubview(m_view);
        m_view->setFrame(win->bounds());
        m_view->layoutIfNeeded();
    }
    // Every chain member's links are cleared, which splits the chain into unlinked controllers.
    for (auto& controller : chain) {
        if (controller->m_view && controller->m_view->superview() == win)
            controller->m_view->removeFromSuperview();
        controller->m_presenting = nullptr;
        controller->m_presented = nullptr;
    }
    m_presented = nullptr;
    presented->m_dismissedAnimated = animated;
    // Ends run after the views are removed and the links cleared, in the same top-first order.
    for (auto& controller : disappearing)
        controller->endAppearanceTransition();
    if (uncovers)
        endAppearanceTransition();
    runLater(std::move(completion));
}

void ViewController::releasePresentationChain()
{
    // Tears the chain down with no appearance callbacks: each view is removed from any superview
    // and each state is forced to Disappeared; each link is moved out before its holder is
    // released, so the walk keeps the next controller alive itself.
    auto presented = std::move(m_presented);
    m_presented = nullptr;
    for (auto controller = presented; controller;) {
        if (controller->m_view)
            controller->m_view->removeFromSuperview();
        controller->m_presenting = nullptr;
        auto next = std::move(controller->m_presented);
        controller->m_presented = nullptr;
        controller->m_appearance = Appearance::Disappeared;
        controller = next;
    }
}

// Segues.

void ViewController::performSegueWithIdentifier(const std::string& identifier, NS::Object* sender)
{
    NS::assertMainThread("performSegueWithIdentifier");
    // With no segue factory, or an identifier the factory does not know, the call only logs.
    auto segue = m_segueFactory ? m_segueFactory->segueWithIdentifier(identifier, *this) : nullptr;
    if (!segue) {
        NS::NSLog("Receiver " + describeController(this) + " has no segue with identifier '" + identifier + "'");
        return;
    }
    performSegue(segue, sender);
}

void ViewController::performSegue(const std::shared_ptr<StoryboardSegue>& segue, NS::Object* sender)
{
    if (!segue)
        return;
    auto keep = self<ViewController>();
    // prepareForSegue sees the segue before it runs, so it can set up the destination; keep holds
    // this controller through both steps.
    prepareForSegue(*segue, sender);
    segue->perform();
}

} // namespace UI
