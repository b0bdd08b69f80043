/*
 * Runs application startup. It binds the main run loop to the calling thread, makes the delegate,
 * and builds a window whose root controller comes from a factory or from a storyboard. It then
 * calls the launch callbacks, shows the window and runs the loop until terminate stops it. It also
 * forwards background and foreground transitions to the delegate, and lets callers inject taps and
 * text, either at once or posted to the main loop.
 */
#include <UI/Application.h>

#include <UI/ClassRegistry.h>
#include <UI/Storyboard.h>
#include <UI/ViewController.h>
#include <UI/Window.h>

#include <NS/Log.h>
#include <NS/RunLoop.h>
#include <NS/UTF8.h>

#include <exception>

namespace UI {

Application& Application::sharedApplication()
{
    // The application is allocated once and never deleted, so it stays usable during static
    // destruction.
    static Application* application = new Application;
    return *application;
}

int Application::main(int argc, char** argv, const DelegateFactory& makeDelegate, MainOptions options)
{
    (void)argc;
    (void)argv;
    NS::RunLoop::main().bindToCurrentThread();
    auto& app = sharedApplication();
    app.m_terminated = false;
    // A null factory, or a factory that returns null, skips the window and launch steps. The loop
    // still runs if the options ask for it.
    auto delegate = makeDelegate ? makeDelegate() : nullptr;
    app.setDelegate(delegate);
    if (delegate) {
        auto window = Window::create();
        // A controller factory takes precedence over a storyboard name. With neither, the window
        // has no root controller.
        if (options.initialViewController) {
            window->setRootViewController(options.initialViewController());
        } else if (options.mainStoryboardName) {
            auto storyboard = Storyboard::storyboardWithName(*options.mainStoryboardName);
            // A failure to open the storyboard is turned into the same Result type, so one error
            // path reports both kinds of failure.
            auto initial = storyboard ? (*storyboard)->instantiateInitialViewController()
                                      : NS::Result<std::shared_ptr<ViewController>>(*storyboard.error());
            if (!initial) {
                NS::NSLog("Cannot open the main storyboard: " + initial.error()->localizedDescription);
                app.setDelegate(nullptr);
                return 1;
            }
            window->setRootViewController(*initial);
        }
        delegate->setWindow(window);
        // A delegate that cannot launch has said why (to its owner); nothing is shown and the loop does not run.
        if (!delegate->didFinishLaunchingWithOptions(app, std::nullopt))
            return 1;
        if (auto shown = delegate->window())
            shown->makeKeyAndVisible();
        delegate->applicationDidBecomeActive(app);
    }
    // A terminate call made during launch sets m_terminated, so the loop is never entered.
    if (options.runMainLoop && !app.m_terminated)
        NS::RunLoop::main().run();
    return 0;
}

int Application::main(int argc, char** argv, const std::string& delegateClassName, MainOptions options)
{
    NS::RunLoop::main().bindToCurrentThread();
    auto delegate
        = std::dynamic_pointer_cast<ApplicationDelegate>(ClassRegistry::shared().instantiate(delegateClassName));
    if (!delegate) {
        NS::NSLog("No application delegate class named '" + delegateClassName + "'");
        return 1;
    }
    return main(
        argc, argv, [delegate] { return delegate; }, std::move(options));
}

void Application::setStatusBarStyle(StatusBarStyle style, bool animated)
{
    (void)animated;
    m_statusBarStyle = style;
}

std::shared_ptr<Window> Application::keyWindow() const
{
    if (auto window = Window::keyWindow())
        return window;
    return m_delegate ? m_delegate->window() : nullptr;
}

void Application::enterBackground()
{
    if (!m_delegate)
        return;
    // This local copy keeps the delegate alive if a callback replaces it partway through.
    auto delegate = m_delegate;
    delegate->applicationWillResignActive(*this);
    delegate->applicationDidEnterBackground(*this);
}

void Application::enterForeground()
{
    if (!m_delegate)
        return;
    auto delegate = m_delegate;
    delegate->applicationWillEnterForeground(*this);
    delegate->applicationDidBecomeActive(*this);
}

void Application::terminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (auto delegate = m_delegate)
        delegate->applicationWillTerminate(*this);
    NS::RunLoop::main().stop();
}

std::shared_ptr<View> Application::sendTapAtPoint(CG::Point point)
{
    auto window = keyWindow();
    return window ? window->sendTap(point) : nullptr;
}

std::shared_ptr<View> Application::sendTapOnView(const View& view)
{
    auto* window = view.window();
    return window ? window->sendTapOnView(view) : nullptr;
}

bool Application::sendText(const std::string& text)
{
    NS::assertMainThread("Application::sendText");
    bool delivered = false;
    // Each code point goes to whatever is first responder at that moment. If focus changes
    // partway, the rest of the text follows it. The loop stops as soon as no responder is left.
    for (auto& character : NS::utf8::codePoints(text)) {
        auto responder = Responder::currentFirstResponder();
        if (!responder)
            break;
        responder->insertText(character);
        delivered = true;
    }
    return delivered;
}

void Application::postTapAtPoint(CG::Point point)
{
    // The tap runs later on the main loop, and its hit view is discarded.
    NS::dispatchMain([point] { sharedApplication().sendTapAtPoint(point); });
}

void Application::postText(const std::string& text)
{
    NS::dispatchMain([text] { sharedApplication().sendText(text); });
}

void Application::reset()
{
    m_delegate = nullptr;
    m_statusBarStyle = StatusBarStyle::Default;
    m_terminated = false;
}

} // namespace UI
