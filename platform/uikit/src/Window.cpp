#include <UI/Window.h>

#include <UI/Control.h>
#include <UI/EditableText.h>
#include <UI/GestureRecognizer.h>
#include <UI/Screen.h>
#include <UI/ViewController.h>

#include <NS/RunLoop.h>

namespace UI {

namespace {
    std::weak_ptr<Window> s_keyWindow;
}

std::shared_ptr<Window> Window::create() { return create(Screen::mainScreen().bounds()); }
std::shared_ptr<Window> Window::create(const CG::Rect& frame) { return adopt(new Window(frame)); }

Window::Window(const CG::Rect& frame)
    : View(frame)
{
}

Window::~Window()
{
    if (m_rootViewController)
        m_rootViewController->m_window = nullptr;
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller)
{
    NS::assertMainThread("Window::setRootViewController");
    if (controller == m_rootViewController)
        return;
    if (auto old = m_rootViewController) {
        old->releasePresentationChain();
        bool visible = old->isVisible();
        if (visible)
            old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded() && old->viewIfLoaded()->superview() == this)
            old->viewIfLoaded()->removeFromSuperview();
        if (visible)
            old->endAppearanceTransition();
        old->m_window = nullptr;
        m_rootViewController = nullptr;
    }
    m_rootViewController = controller;
    if (controller && m_visible)
        attachRootView();
}

void Window::attachRootView()
{
    auto controller = m_rootViewController;
    controller->m_window = this;
    auto& view = controller->view();
    if (m_rootViewController != controller)
        return; // viewDidLoad replaced the root
    view->setFrame(bounds());
    view->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
    controller->beginAppearanceTransition(true, false);
    insertSubview(view, 0);
    view->layoutIfNeeded();
    controller->endAppearanceTransition();
}

void Window::makeKeyAndVisible()
{
    makeKeyWindow();
    setHidden(false);
    if (m_visible)
        return;
    m_visible = true;
    if (m_rootViewController)
        attachRootView();
}

void Window::makeKeyWindow() { s_keyWindow = self<Window>(); }
bool Window::isKeyWindow() const { return s_keyWindow.lock().get() == this; }
std::shared_ptr<Window> Window::keyWindow() { return s_keyWindow.lock(); }

std::shared_ptr<ViewController> Window::topmostViewController() const
{
    auto controller = m_rootViewController;
    while (controller && controller->presentedViewController())
        controller = controller->presentedViewController();
    return controller;
}

void Window::layoutPass() { layoutIfNeeded(); }

void Window::scheduleLayoutPass()
{
    if (m_layoutPosted)
        return;
    m_layoutPosted = true;
    std::weak_ptr<Window> weak = self<Window>();
    NS::dispatchMain([weak] {
        if (auto window = weak.lock()) {
            window->m_layoutPosted = false;
            window->layoutPass();
        }
    });
}

// Tap routing:
//  1. An enabled control that takes taps alone (a button, a segmented control) gets the tap; nothing else does.
//  2. Otherwise the tap recognisers of the hit view and its ancestors are tried, deepest first (in the order
//     added on one view); the first that its delegate lets receive the touch and begin fires, and only it.
//  3. Unless that recogniser cancels touches in view, the hit view then gets the tap (a text field becomes
//     first responder; other views pass it up the responder chain).
std::shared_ptr<View> Window::sendTap(CG::Point point)
{
    NS::assertMainThread("Window::sendTap");
    auto keep = self<Window>();
    layoutPass();
    auto hit = hitTest(convertPointFromView(point, nullptr));
    if (!hit)
        return nullptr;
    Touch touch(hit, point);
    if (auto* control = dynamic_cast<Control*>(hit.get());
        control && control->isEnabled() && control->takesTapAlone()) {
        control->touchEnded(touch);
        return hit;
    }
    // The chain is held while recognisers fire: an action may release the tree the tap went through (a logout
    // replacing the window's root), and the walk must not step through a freed superview.
    std::vector<std::shared_ptr<View>> chain;
    for (View* view = hit.get(); view; view = view->superview())
        chain.push_back(view->self<View>());
    std::shared_ptr<GestureRecognizer> fired;
    for (auto& view : chain) {
        auto recognizers = view->gestureRecognizers();
        for (auto& recognizer : recognizers) {
            if (recognizer->isEnabled() && recognizer->recognizesTap() && recognizer->handleTap(touch)) {
                fired = recognizer;
                break;
            }
        }
        if (fired)
            break;
    }
    if (!fired || !fired->cancelsTouchesInView())
        hit->touchEnded(touch);
    return hit;
}

std::shared_ptr<View> Window::pressText(CG::Point point, int clickCount)
{
    NS::assertMainThread("Window::pressText");
    auto keep = self<Window>();
    layoutPass();
    auto hit = hitTest(convertPointFromView(point, nullptr));
    auto* editable = dynamic_cast<EditableText*>(hit.get());
    if (!editable || !hit->canBecomeFirstResponder())
        return nullptr;
    if (clickCount >= 2 && hit->isFirstResponder())
        editable->selectWordAt(point);
    else
        sendTap(point);
    return hit->isFirstResponder() ? hit : nullptr;
}

void Window::dragText(View& view, CG::Point point)
{
    auto* editable = dynamic_cast<EditableText*>(&view);
    if (editable && view.window() == this && view.isFirstResponder())
        editable->extendSelectionTo(point);
}

std::shared_ptr<View> Window::sendTapOnView(const View& view)
{
    if (view.window() != this)
        return nullptr;
    for (const View* v = &view; v; v = v->superview()) {
        if (v->isHidden())
            return nullptr;
    }
    auto bounds = view.bounds();
    return sendTap(view.convertPointToView({ bounds.midX(), bounds.midY() }, nullptr));
}

} // namespace UI
