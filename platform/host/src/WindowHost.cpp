#include <Host/WindowHost.h>

#include <Host/KeyCommands.h>
#include <Host/WindowFit.h>

#include <NS/RunLoop.h>
#include <Render/Renderer.h>
#include <UI/Keyboard.h>
#include <UI/Pasteboard.h>
#include <UI/Responder.h>
#include <UI/Screen.h>
#include <UI/ScrollView.h>
#include <UI/Window.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Host {

namespace {

    std::atomic<std::uint64_t> s_framesPresented { 0 };

    // A click that moves further than this (points) between press and release is not a tap.
    constexpr double tapSlop = 10;
    // The wait after a frame whose drawing left layers marked again (one frame's time, as a movie's).
    constexpr int frameMilliseconds = 33;
    // Video drivers whose event wait cannot sleep (SDL would poll them every millisecond) are polled by us this
    // often: input may come through them. The invisible ones (dummy, offscreen) take no input; only a signal
    // is looked for, less often.
    constexpr int inputPollMilliseconds = 33;
    constexpr int signalPollMilliseconds = 250;
    // How far one notch of the mouse wheel scrolls (points).
    constexpr double wheelStep = 40;

    struct SDLSession {
        ~SDLSession() { SDL_Quit(); }
    };

    template <class T, void (*Destroy)(T*)> struct Deleter {
        void operator()(T* p) const { Destroy(p); }
    };
    using WindowPtr = std::unique_ptr<SDL_Window, Deleter<SDL_Window, SDL_DestroyWindow>>;
    using RendererPtr = std::unique_ptr<SDL_Renderer, Deleter<SDL_Renderer, SDL_DestroyRenderer>>;
    using TexturePtr = std::unique_ptr<SDL_Texture, Deleter<SDL_Texture, SDL_DestroyTexture>>;

    // The editing keys of the text being typed into (Control+A, C, X and V are commands, not letters).
    std::optional<UI::EditingKey> editingKey(SDL_Keycode key, UI::KeyModifiers modifiers)
    {
        switch (key) {
        case SDLK_LEFT:
            return UI::EditingKey::Left;
        case SDLK_RIGHT:
            return UI::EditingKey::Right;
        case SDLK_UP:
            return UI::EditingKey::Up;
        case SDLK_DOWN:
            return UI::EditingKey::Down;
        case SDLK_HOME:
            return UI::EditingKey::Home;
        case SDLK_END:
            return UI::EditingKey::End;
        case SDLK_BACKSPACE:
            return UI::EditingKey::Backspace;
        case SDLK_DELETE:
            return UI::EditingKey::Delete;
        default:
            break;
        }
        if (!modifiers.control)
            return std::nullopt;
        switch (key) {
        case SDLK_a:
            return UI::EditingKey::SelectAll;
        case SDLK_c:
            return UI::EditingKey::Copy;
        case SDLK_x:
            return UI::EditingKey::Cut;
        case SDLK_v:
            return UI::EditingKey::Paste;
        default:
            return std::nullopt;
        }
    }

    // The desktop's clipboard, for the toolkit's pasteboard while the window is open.
    UI::Pasteboard::Store desktopClipboard()
    {
        return { [] {
                    std::optional<std::string> text;
                    if (char* held = SDL_GetClipboardText()) {
                        if (*held)
                            text = held;
                        SDL_free(held);
                    }
                    return text;
                },
            [](const std::string& text) { SDL_SetClipboardText(text.c_str()); } };
    }

    // Keys are queued on the main loop like typed text (postText), so that they act in the order they were
    // pressed: a Tab typed right after a word moves on only once the word is in its field.
    void handleKey(
        const SDL_KeyboardEvent& key, UI::Application& application, const std::set<std::string>& closeSelectors)
    {
        auto* app = &application;
        bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
        const UI::KeyModifiers modifiers { shift, (key.keysym.mod & KMOD_CTRL) != 0 };
        if (auto editing = editingKey(key.keysym.sym, modifiers)) {
            NS::dispatchMain([editing, modifiers] {
                if (auto responder = UI::Responder::currentFirstResponder())
                    responder->pressKey(*editing, modifiers);
            });
            return;
        }
        switch (key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            // An alert's default button first; else the return key of the field being typed into.
            NS::dispatchMain([app] {
                auto window = app->keyWindow();
                if (!window || !KeyCommands::pressAlertDefaultButton(*window))
                    app->sendText("\n");
            });
            break;
        case SDLK_TAB:
            NS::dispatchMain([app, shift] {
                if (auto window = app->keyWindow())
                    KeyCommands::focusNextField(*window, shift);
            });
            break;
        case SDLK_ESCAPE:
            NS::dispatchMain([app, closeSelectors] {
                if (auto window = app->keyWindow())
                    KeyCommands::closePresentedScreen(*window, closeSelectors);
            });
            break;
        default:
            break;
        }
    }

    // Where the screen sits in the desktop window now (in the window's coordinates, as the pointer's).
    WindowFit pointerFit(SDL_Window* window)
    {
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        return WindowFit(UI::Screen::mainScreen().bounds().size, { double(width), double(height) });
    }

    // The point of the screen under a point of the desktop window; nothing on the bars beside it.
    std::optional<CG::Point> screenPoint(SDL_Window* window, int x, int y)
    {
        return pointerFit(window).screenPoint({ double(x), double(y) });
    }

    // Scrolls the nearest scrolling view under a point of the screen by a distance.
    void scrollUnder(UI::Application& application, CG::Point point, double dx, double dy)
    {
        auto window = application.keyWindow();
        if (!window)
            return;
        window->layoutPass();
        auto hit = window->hitTest(window->convertPointFromView(point, nullptr));
        for (UI::View* view = hit.get(); view; view = view->superview()) {
            if (auto* scrollView = dynamic_cast<UI::ScrollView*>(view); scrollView && scrollView->isScrollEnabled()) {
                scrollView->scrollBy(dx, dy);
                return;
            }
        }
    }

    // The mouse wheel scrolls the nearest scrolling view under the pointer, as a drag would.
    void handleWheel(const SDL_MouseWheelEvent& wheel, UI::Application& application, SDL_Window* desktopWindow)
    {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        auto point = screenPoint(desktopWindow, x, y);
        if (!point)
            return;
        const double direction = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        scrollUnder(application, *point, direction * wheel.x * wheelStep, -direction * wheel.y * wheelStep);
    }

    // The video drivers SDL may try: only those the environment names a display for, so that a missing one is
    // reported by us in one line instead of by each library tried.
    void chooseVideoDrivers()
    {
        const char* requested = std::getenv("SDL_VIDEODRIVER");
        if (requested && *requested)
            return;
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && *wayland ? "wayland,x11" : "x11");
    }

    // Drivers whose event wait sleeps until input arrives or an event is pushed from another thread.
    bool driverSleepsInWait()
    {
        const char* driver = SDL_GetCurrentVideoDriver();
        return driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
    }

    // Wakes the window's wait when work is posted or a timer scheduled on the main loop, from any thread. One
    // wake-up is outstanding at a time; the host clears it before it runs the loop's work, so work that comes
    // later wakes the next wait.
    class Waker {
    public:
        explicit Waker(bool pushEvents)
            : m_eventType(pushEvents ? SDL_RegisterEvents(1) : Uint32(-1))
        {
        }
        void wake()
        {
            {
                std::lock_guard lock(m_mutex);
                if (m_pending || m_closed)
                    return;
                m_pending = true;
                if (m_eventType != Uint32(-1)) {
                    SDL_Event event {};
                    event.type = m_eventType;
                    SDL_PushEvent(&event);
                }
            }
            m_wake.notify_all();
        }
        // The type of the events pushed (none when the host waits without SDL).
        Uint32 eventType() const { return m_eventType; }
        void clear()
        {
            std::lock_guard lock(m_mutex);
            m_pending = false;
        }
        // Waits without SDL, until woken or `milliseconds` passed.
        void wait(int milliseconds)
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_pending; });
        }
        // No more events are pushed (before SDL quits).
        void close()
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_wake;
        Uint32 m_eventType;
        bool m_pending { false };
        bool m_closed { false };
    };

    // How long the window may sleep (-1: until input or a wake-up): until the main loop's next timer, at once
    // when work is waiting, a frame's time when the last frame left marks behind, else for ever.
    int sleepMilliseconds(const NS::RunLoop& loop, bool marksLeft)
    {
        long long wait = marksLeft ? frameMilliseconds : -1;
        if (auto due = loop.nextWorkDue()) {
            long long untilDue = std::max<long long>(0, (*due - loop.now()).count());
            wait = wait < 0 ? untilDue : std::min(wait, untilDue);
        }
        return int(std::min<long long>(wait, std::numeric_limits<int>::max()));
    }

    // An invisible video driver (which takes no input either).
    bool invisibleDriver()
    {
        const char* driver = SDL_GetCurrentVideoDriver();
        return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    }

    // Without a display SDL may fall back to drawing nowhere; that is only wanted when asked for by name.
    bool drawsNowhere()
    {
        const char* requested = std::getenv("SDL_VIDEODRIVER");
        return invisibleDriver() && !(requested && *requested);
    }

}

std::uint64_t WindowHost::framesPresented() { return s_framesPresented.load(); }

bool WindowHost::displayAvailable(std::string& why)
{
    // Asked first, so that no video library gets to print its own complaint.
    auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("SDL_VIDEODRIVER")) {
        why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    chooseVideoDrivers();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return false;
    }
    bool nowhere = drawsNowhere();
    SDL_Quit();
    if (nowhere) {
        why = "only an invisible video driver";
        return false;
    }
    return true;
}

int WindowHost::run(UI::Application& application, const std::set<std::string>& closeSelectors)
{
    chooseVideoDrivers();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::cerr << "keepsake: no display (" << SDL_GetError() << "); use --headless\n";
        return 1;
    }
    SDLSession session;
    if (drawsNowhere()) {
        std::cerr << "keepsake: no display; use --headless\n";
        return 1;
    }
    auto bounds = UI::Screen::mainScreen().bounds();
    int width = static_cast<int>(bounds.width());
    int height = static_cast<int>(bounds.height());
    WindowPtr window(SDL_CreateWindow(
        "Keepsake", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_RESIZABLE));
    if (!window) {
        std::cerr << "keepsake: cannot open a window (" << SDL_GetError() << "); use --headless\n";
        return 1;
    }
    RendererPtr renderer(SDL_CreateRenderer(window.get(), -1, 0));
    if (!renderer) {
        std::cerr << "keepsake: cannot draw in the window (" << SDL_GetError() << ")\n";
        return 1;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_StartTextInput();
    // Text comes from the desktop's own keyboard: no on-screen keyboard rises over the window, so no screen
    // moves its view out of the way of one (and away from the pointer) while a field is being typed into.
    UI::Keyboard::setHardwareKeyboardAttached(true);
    // Copy and paste go through the desktop's clipboard while the window is open.
    UI::Pasteboard::generalPasteboard().setStore(desktopClipboard());
    struct ClipboardUse {
        ~ClipboardUse() { UI::Pasteboard::generalPasteboard().reset(); }
    } clipboardUse;

    TexturePtr texture;
    int textureWidth = 0, textureHeight = 0;
    // The window's picture, kept between frames: only what changed is drawn again, and nothing when nothing did.
    Render::FrameBuffer frames;
    const UI::View* lastShown = nullptr;
    std::optional<CG::Point> pressedAt;
    // A press that moved further than a tap drags what scrolls under it; where the pointer was last.
    std::optional<CG::Point> draggedTo;
    // A press on a text input places its insertion point at once, and its drag selects: the input, once the
    // press (queued on the main loop with the rest of the input) reached it.
    auto textPress = std::make_shared<std::weak_ptr<UI::View>>();
    auto* app = &application;
    auto& loop = NS::RunLoop::main();

    // An idle window sleeps: it wakes for input, for work posted to the main loop, for the loop's next timer
    // (animations, a playing movie, the camera's pictures) and, when a frame left layers marked, a frame later.
    const bool sdlSleeps = driverSleepsInWait();
    const int pollMilliseconds = invisibleDriver() ? signalPollMilliseconds : inputPollMilliseconds;
    auto waker = std::make_shared<Waker>(sdlSleeps);
    loop.setWakeHandler([waker] { waker->wake(); });
    struct WakeUps {
        NS::RunLoop& loop;
        Waker& waker;
        ~WakeUps()
        {
            loop.setWakeHandler(nullptr);
            waker.close();
        }
    } wakeUps { loop, *waker };
    bool marksLeft = false;
    bool firstTurn = true;

    while (!application.isTerminated()) {
        SDL_Event event;
        int sleep = firstTurn ? 0 : sleepMilliseconds(loop, marksLeft);
        firstTurn = false;
        bool received = false;
        if (sleep == 0) {
            received = SDL_PollEvent(&event);
        } else if (sdlSleeps) {
            received = sleep < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, sleep);
        } else {
            waker->wait(sleep < 0 ? pollMilliseconds : std::min(sleep, pollMilliseconds));
            received = SDL_PollEvent(&event);
        }
        waker->clear();
        if (received) {
            do {
                // Input may change what a view draws without telling it (text typed into a field, a press
                // shown): after a click, a key or the wheel the whole window is drawn again. Moving the
                // pointer alone changes nothing, and neither does a wake-up for the main loop's work.
                if (event.type != SDL_MOUSEMOTION && event.type != waker->eventType())
                    frames.invalidate();
                switch (event.type) {
                case SDL_QUIT:
                    application.terminate();
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    if (event.button.button == SDL_BUTTON_LEFT) {
                        pressedAt = screenPoint(window.get(), event.button.x, event.button.y);
                        draggedTo.reset();
                        if (pressedAt) {
                            const CG::Point point = *pressedAt;
                            const int clicks = event.button.clicks;
                            NS::dispatchMain([app, textPress, point, clicks] {
                                auto shown = app->keyWindow();
                                *textPress = shown ? shown->pressText(point, clicks) : nullptr;
                            });
                        }
                    }
                    break;
                case SDL_MOUSEMOTION:
                    if (pressedAt && (event.motion.state & SDL_BUTTON_LMASK)) {
                        auto at = screenPoint(window.get(), event.motion.x, event.motion.y);
                        if (!at)
                            break;
                        if (!draggedTo && std::hypot(at->x - pressedAt->x, at->y - pressedAt->y) > tapSlop)
                            draggedTo = pressedAt;
                        if (draggedTo) {
                            // A text input's selection follows the pointer; else the content under it does.
                            const CG::Point from = *pressedAt, to = *at;
                            const double dx = draggedTo->x - at->x, dy = draggedTo->y - at->y;
                            NS::dispatchMain([app, textPress, from, to, dx, dy] {
                                auto input = textPress->lock();
                                auto shown = app->keyWindow();
                                if (input && shown)
                                    shown->dragText(*input, to);
                                else if (!input)
                                    scrollUnder(*app, from, dx, dy);
                            });
                            draggedTo = at;
                        }
                    }
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (event.button.button == SDL_BUTTON_LEFT && pressedAt) {
                        auto releasedAt = screenPoint(window.get(), event.button.x, event.button.y);
                        const bool tapped = !draggedTo && releasedAt
                            && std::hypot(releasedAt->x - pressedAt->x, releasedAt->y - pressedAt->y) <= tapSlop;
                        // A press a text input took was its tap already.
                        NS::dispatchMain([app, textPress, tapped, point = releasedAt.value_or(CG::Point {})] {
                            const bool onText = !textPress->expired();
                            textPress->reset();
                            if (tapped && !onText)
                                app->sendTapAtPoint(point);
                        });
                        pressedAt.reset();
                        draggedTo.reset();
                    }
                    break;
                case SDL_TEXTINPUT:
                    application.postText(event.text.text);
                    break;
                case SDL_KEYDOWN:
                    handleKey(event.key, application, closeSelectors);
                    break;
                case SDL_MOUSEWHEEL:
                    handleWheel(event.wheel, application, window.get());
                    break;
                default:
                    break;
                }
            } while (!application.isTerminated() && SDL_PollEvent(&event));
        }
        if (application.isTerminated())
            break;
        const bool ranWork = loop.runUntilIdle() > 0;

        auto shown = application.keyWindow();
        // A wake-up that brought no input and ran nothing (a look for a signal) changed nothing to lay out or draw.
        if (!received && !ranWork && !marksLeft && shown.get() == lastShown)
            continue;
        marksLeft = false;
        if (!shown)
            continue;
        shown->layoutPass();
        if (shown.get() != lastShown) {
            frames.invalidate();
            lastShown = shown.get();
        }
        auto damage = frames.update(*shown);
        marksLeft = shown->layer()->needsDisplay() || shown->layer()->hasChangesBelow();
        if (!damage)
            continue;
        const CG::Context* picture = frames.context();
        if (!texture || textureWidth != picture->pixelWidth() || textureHeight != picture->pixelHeight()) {
            textureWidth = picture->pixelWidth();
            textureHeight = picture->pixelHeight();
            texture.reset(SDL_CreateTexture(
                renderer.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, textureWidth, textureHeight));
            if (!texture)
                continue;
            damage = CG::Rect { 0, 0, picture->size().width, picture->size().height };
        }
        // Only the repainted pixels go to the texture.
        const double scale = picture->scale();
        SDL_Rect changed;
        changed.x = std::clamp(int(std::floor(damage->minX() * scale)), 0, textureWidth);
        changed.y = std::clamp(int(std::floor(damage->minY() * scale)), 0, textureHeight);
        changed.w = std::clamp(int(std::ceil(damage->maxX() * scale)), 0, textureWidth) - changed.x;
        changed.h = std::clamp(int(std::ceil(damage->maxY() * scale)), 0, textureHeight) - changed.y;
        if (changed.w <= 0 || changed.h <= 0)
            continue;
        const unsigned char* pixels
            = picture->pixelData() + std::size_t(changed.y) * picture->stride() + std::size_t(changed.x) * 4;
        SDL_UpdateTexture(texture.get(), &changed, pixels, picture->stride());
        // The screen keeps its proportions in a window of any shape: scaled by one factor and centred on black.
        int outputWidth = 0, outputHeight = 0;
        SDL_GetRendererOutputSize(renderer.get(), &outputWidth, &outputHeight);
        const CG::Rect place = WindowFit(picture->size(), { double(outputWidth), double(outputHeight) }).placement();
        const SDL_Rect target { int(place.x()), int(place.y()), int(place.width()), int(place.height()) };
        SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
        SDL_RenderClear(renderer.get());
        SDL_RenderCopy(renderer.get(), texture.get(), nullptr, &target);
        SDL_RenderPresent(renderer.get());
        ++s_framesPresented;
    }
    SDL_StopTextInput();
    return 0;
}

} // namespace Host
