#pragma once

#include <UI/View.h>

#include <memory>

namespace UI {

class ViewController;

// The top of a view tree on screen. Its root view controller's view fills it; presented controllers' views
// go on top. Replacing the root releases the old root, its whole tree and everything it presented.
class Window : public View {
public:
    // A window the size of the main screen unless a frame is given.
    static std::shared_ptr<Window> create();
    static std::shared_ptr<Window> create(const CG::Rect& frame);
    ~Window() override;

    const std::shared_ptr<ViewController>& rootViewController() const { return m_rootViewController; }
    void setRootViewController(const std::shared_ptr<ViewController>&);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    static std::shared_ptr<Window> keyWindow();

    // The controller on top: the last one presented over the root, else the root.
    std::shared_ptr<ViewController> topmostViewController() const;

    // Input. A tap goes to the view under `point` (window coordinates) and its recognisers (see
    // GestureRouting in the implementation). Returns the hit view.
    std::shared_ptr<View> sendTap(CG::Point point);
    // Taps the centre of `view` (which must be in this window and visible). Null when it is not reachable.
    std::shared_ptr<View> sendTapOnView(const View& view);
    // A press of the desktop pointer at `point`. On a text field or text view that can be edited, one press is
    // a tap there (the view becomes first responder and places its insertion point where the press landed), a
    // second press at once (`clickCount` 2) selects the word there; the view being edited is returned, and a drag of
    // the pointer goes on with dragText. Anywhere else nothing happens and null is returned: the press is a tap
    // on release, or a drag scrolls, as before.
    std::shared_ptr<View> pressText(CG::Point point, int clickCount);
    // The pointer, still pressed since pressText returned `view`, is at `point`: the selection reaches there.
    void dragText(View& view, CG::Point point);

    // Lays out every view of this window that needs it.
    void layoutPass();
    // Posts one layout pass to the main loop (views call it when they need layout).
    void scheduleLayoutPass();

protected:
    explicit Window(const CG::Rect& frame);

private:
    friend class ViewController;
    void attachRootView();
    std::shared_ptr<ViewController> m_rootViewController;
    bool m_visible { false };
    bool m_layoutPosted { false };
};

} // namespace UI
