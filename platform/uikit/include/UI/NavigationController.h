#pragma once

#include <UI/NavigationBar.h>
#include <UI/ViewController.h>

#include <memory>
#include <vector>

namespace UI {

// A stack of controllers under one shared navigation bar. Pushing shows the new top (the old one gets
// will/did-disappear); popping shows the one below and releases the popped ones unless someone else keeps
// them. The bar's colours, tint and hidden state stay as set across pushes and pops.
class NavigationController : public ViewController {
public:
    static std::shared_ptr<NavigationController> create(std::shared_ptr<ViewController> root = nullptr);

    std::vector<std::shared_ptr<ViewController>> viewControllers() const { return m_stack; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    std::shared_ptr<ViewController> topViewController() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    // The top controller, or what it (or this) presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    void pushViewController(const std::shared_ptr<ViewController>&, bool animated);
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* target, bool animated);

    const std::shared_ptr<NavigationBar>& navigationBar() const { return m_navigationBar; }
    bool isNavigationBarHidden() const { return m_navigationBar->isHidden(); }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    void loadView() override;

protected:
    NavigationController();
    NavigationController* asNavigationController() override { return this; }
    bool pushForSegue(const std::shared_ptr<ViewController>& controller, bool animated) override;
    std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance() const override;

private:
    // Shows `to` instead of `from` (either may be null), with appearance callbacks when on screen.
    void transition(
        const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to, bool animated);
    void installContentView(const std::shared_ptr<ViewController>&);
    void syncBarItems();

    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::shared_ptr<NavigationBar> m_navigationBar;
};

} // namespace UI
