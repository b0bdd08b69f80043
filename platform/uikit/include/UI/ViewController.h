#pragma once

#include <UI/Responder.h>
#include <UI/View.h>

#include <NS/Error.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace UI {

class NavigationController;
class NavigationItem;
class StoryboardSegue;
class ViewController;
class Window;

enum class ModalPresentationStyle {
    FullScreen, // covers the presenter, which disappears (will/did-disappear) and comes back on dismissal
    OverFullScreen, // drawn over the presenter, which stays (alerts)
};

// Makes the storyboard segue a controller asks for by identifier (the storyboard loader provides one).
class SegueFactory {
public:
    virtual ~SegueFactory() = default;
    // Null when the storyboard has no such segue from `source`.
    virtual std::shared_ptr<StoryboardSegue> segueWithIdentifier(const std::string& identifier, ViewController& source)
        = 0;
};

// A transition from one controller to a new one. perform() shows the destination: push onto the source's
// navigation controller (modal when the source has none), or present modally.
class StoryboardSegue : public NS::Object {
public:
    enum class Kind { Push, Modal };
    static std::shared_ptr<StoryboardSegue> create(std::optional<std::string> identifier, ViewController& source,
        std::shared_ptr<ViewController> destination, Kind kind = Kind::Push, bool animated = true);

    // Absent for a segue without identifier.
    const std::optional<std::string>& identifier() const { return m_identifier; }
    ViewController* sourceViewController() const { return m_source; }
    const std::shared_ptr<ViewController>& destinationViewController() const { return m_destination; }
    Kind kind() const { return m_kind; }
    virtual void perform();

protected:
    StoryboardSegue() = default;

private:
    std::optional<std::string> m_identifier;
    ViewController* m_source { nullptr };
    std::shared_ptr<ViewController> m_destination;
    Kind m_kind { Kind::Push };
    bool m_animated { true };
};

// A screen: owns its view (loaded on first use), receives appearance callbacks, contains child controllers
// and presents other controllers modally.
//
// Loading (first view() call): loadView() makes the view (through the view loader a storyboard or nib set,
// which connects outlets and sends awakeFromNib, else a plain view the size of the screen), then
// viewDidLoad() runs, once, before the first viewWillAppear.
//
// Appearance: push B on A → A willDisappear, B willAppear, A didDisappear, B didAppear; pop is the mirror;
// presenting full-screen over A → A willDisappear, B willAppear, A didDisappear, B didAppear; dismissing →
// B willDisappear, A willAppear, B didDisappear, A didAppear. Callbacks go to child controllers too. The
// toolkit never relies on an override calling the base.
class ViewController : public Responder {
public:
    static std::shared_ptr<ViewController> create() { return std::shared_ptr<ViewController>(new ViewController); }
    ~ViewController() override;

    // The view, loaded on first use.
    const std::shared_ptr<View>& view();
    void setView(std::shared_ptr<View>);
    bool isViewLoaded() const { return m_view != nullptr; }
    const std::shared_ptr<View>& viewIfLoaded() const { return m_view; }
    void loadViewIfNeeded() { (void)view(); }

    // A storyboard or nib sets how the view is built (the tree, outlets, wiring, awakeFromNib). A loader that
    // fails is said on the console and kept in viewLoadError(); the controller then has a plain view.
    using ViewLoader = std::function<NS::Result<std::shared_ptr<View>>(ViewController&)>;
    void setViewLoader(ViewLoader loader) { m_viewLoader = std::move(loader); }
    // Why the view's loader failed; empty when it did not (or there is none).
    const NS::OptionalError& viewLoadError() const { return m_viewLoadError; }
    void setSegueFactory(std::shared_ptr<SegueFactory> factory) { m_segueFactory = std::move(factory); }
    const std::shared_ptr<SegueFactory>& segueFactory() const { return m_segueFactory; }
    const std::string& storyboardIdentifier() const { return m_storyboardIdentifier; }
    void setStoryboardIdentifier(std::string identifier) { m_storyboardIdentifier = std::move(identifier); }

    virtual void loadView();
    virtual void viewDidLoad() { }
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() { }
    virtual void viewDidLayoutSubviews() { }
    virtual void didReceiveMemoryWarning() { }

    // Title (the navigation item's title follows it).
    const std::optional<std::string>& title() const { return m_title; }
    virtual void setTitle(std::optional<std::string> title);
    const std::shared_ptr<NavigationItem>& navigationItem();

    // Containment. The parent is a raw back-pointer; the parent owns its children.
    ViewController* parentViewController() const { return m_parent; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    void addChildViewController(const std::shared_ptr<ViewController>&);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }
    // The nearest navigation controller up the parent chain; null outside a stack.
    NavigationController* navigationController() const;

    // Presentation. Presenting from a controller that is not on screen, or that already presents, does
    // nothing but log a warning. A child presents through its outermost container. `completion` runs on a
    // later turn of the main loop.
    void presentViewController(
        const std::shared_ptr<ViewController>&, bool animated, std::function<void()> completion = {});
    // On a presenter, its presented controller goes (with everything it presents); on a presented controller
    // that presents nothing, its presenter dismisses it.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    const std::shared_ptr<ViewController>& presentedViewController() const;
    ViewController* presentingViewController() const;
    ModalPresentationStyle modalPresentationStyle() const { return m_modalPresentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_modalPresentationStyle = style; }
    // Whether the last presentation or dismissal of this controller was animated.
    bool wasPresentedAnimated() const { return m_presentedAnimated; }
    bool wasDismissedAnimated() const { return m_dismissedAnimated; }
    bool isBeingPresented() const { return m_presenting != nullptr; }

    // Segues: the storyboard makes the destination, prepareForSegue runs, then the segue shows it.
    void performSegueWithIdentifier(const std::string& identifier, NS::Object* sender);
    void performSegue(const std::shared_ptr<StoryboardSegue>&, NS::Object* sender);
    virtual void prepareForSegue(StoryboardSegue& segue, NS::Object* sender)
    {
        (void)segue;
        (void)sender;
    }

    // On screen: its view is in a window and it is the root, presented, or a child of one that is.
    bool isInWindowHierarchy() const;
    Window* window() const;
    bool isVisible() const { return m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing; }

    Responder* nextResponder() const override;

    // Appearance transitions, sent by containers and presentation (also to children). Repeated calls for a
    // state already reached do nothing.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

protected:
    ViewController() = default;
    // The children that get this controller's appearance callbacks (all by default; a navigation controller
    // sends them to its top only).
    virtual std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance() const
    {
        return m_children;
    }
    // The outermost container up the parent chain (the controller itself when it has no parent).
    ViewController* outermostContainer();
    const ViewController* outermostContainer() const;
    virtual NavigationController* asNavigationController() { return nullptr; }
    // Shows `controller` for a push segue; false when this is not a navigation controller.
    virtual bool pushForSegue(const std::shared_ptr<ViewController>& controller, bool animated)
    {
        (void)controller;
        (void)animated;
        return false;
    }

private:
    friend class Window;
    friend class NavigationController;
    friend class StoryboardSegue;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    void releasePresentationChain();
    void dismissPresented(bool animated, std::function<void()> completion);
    // The navigation controller a push from here goes to: the nearest one up the chain, or this one.
    ViewController* pushContainer();

    std::shared_ptr<View> m_view;
    ViewLoader m_viewLoader;
    NS::OptionalError m_viewLoadError;
    std::shared_ptr<SegueFactory> m_segueFactory;
    std::string m_storyboardIdentifier;
    bool m_loading { false };
    std::optional<std::string> m_title;
    std::shared_ptr<NavigationItem> m_navigationItem;
    ViewController* m_parent { nullptr };
    std::vector<std::shared_ptr<ViewController>> m_children;
    std::shared_ptr<ViewController> m_presented;
    ViewController* m_presenting { nullptr };
    ModalPresentationStyle m_modalPresentationStyle { ModalPresentationStyle::FullScreen };
    bool m_presentedAnimated { false };
    bool m_dismissedAnimated { false };
    Appearance m_appearance { Appearance::Disappeared };
    bool m_appearingTarget { false };
    bool m_transitionAnimated { false };
    Window* m_window { nullptr }; // set while this is the root of a shown window
};

} // namespace UI
