#pragma once

#include <CG/Geometry.h>
#include <NS/NotificationCenter.h>
#include <UI/Responder.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace UI {

class Application;
class ViewController;
class Window;

enum class StatusBarStyle { Default = 0, LightContent = 1 };

using LaunchOptions = std::optional<NS::UserInfo>;

// The application's delegate. The toolkit owns one for the whole run; it keeps the window.
class ApplicationDelegate : public Responder {
public:
    // application:didFinishLaunchingWithOptions:
    virtual bool didFinishLaunchingWithOptions(Application&, const LaunchOptions&) { return true; }
    virtual void applicationWillResignActive(Application&) { }
    virtual void applicationDidEnterBackground(Application&) { }
    virtual void applicationWillEnterForeground(Application&) { }
    virtual void applicationDidBecomeActive(Application&) { }
    virtual void applicationWillTerminate(Application&) { }

    virtual std::shared_ptr<Window> window() const { return m_window; }
    virtual void setWindow(std::shared_ptr<Window> window) { m_window = std::move(window); }

protected:
    ApplicationDelegate() = default;

private:
    std::shared_ptr<Window> m_window;
};

// How ApplicationMain starts the program.
struct MainOptions {
    // The first screen; when not given, the initial controller of the storyboard named here (none when absent).
    std::function<std::shared_ptr<ViewController>()> initialViewController;
    std::optional<std::string> mainStoryboardName { "Main" };
    // Run the main loop until Application::terminate(); tests and scripted runs leave it false and drive
    // the loop themselves.
    bool runMainLoop { true };
};

class Application : public Responder {
public:
    static Application& sharedApplication();

    // The program's entry point: binds the main thread, makes the application and one delegate, a window
    // with the initial screen set into delegate.window, sends didFinishLaunching, shows the window, sends
    // didBecomeActive, then runs the main loop until terminate() (when asked). Returns 0; 1 when
    // didFinishLaunching answers false (the launch stops there: nothing is shown, the loop does not run).
    using DelegateFactory = std::function<std::shared_ptr<ApplicationDelegate>()>;
    static int main(int argc, char** argv, const DelegateFactory&, MainOptions = {});
    // The same with the delegate made from its registered class name. Returns 1 (with a console line) when
    // the name is unknown or names no application delegate, or the main storyboard cannot be opened.
    static int main(int argc, char** argv, const std::string& delegateClassName, MainOptions = {});

    const std::shared_ptr<ApplicationDelegate>& delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { m_delegate = std::move(delegate); }

    StatusBarStyle statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);

    std::shared_ptr<Window> keyWindow() const;

    // Life cycle, as the system sends it: to background (resign active, enter background), back to the
    // foreground (enter foreground, become active), and termination (will-terminate, then the loop stops).
    void enterBackground();
    void enterForeground();
    void terminate();
    bool isTerminated() const { return m_terminated; }

    // Input for the driver. Taps go to the key window; text goes to the first responder, one character at a
    // time ("\n" presses return). The post… forms queue the input on the main loop (input that arrives while
    // the main thread is busy is delivered afterwards, in order).
    std::shared_ptr<View> sendTapAtPoint(CG::Point pointInWindow);
    std::shared_ptr<View> sendTapOnView(const View&);
    // False when there is no first responder to take the text.
    bool sendText(const std::string& text);
    void postTapAtPoint(CG::Point pointInWindow);
    void postText(const std::string& text);

    // Back to a fresh state between tests: no delegate, default status bar, not terminated.
    void reset();

private:
    Application() = default;
    std::shared_ptr<ApplicationDelegate> m_delegate;
    StatusBarStyle m_statusBarStyle { StatusBarStyle::Default };
    bool m_terminated { false };
};

} // namespace UI
