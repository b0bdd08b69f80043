/*
 * Keeps the process-wide first responder and the on-screen keyboard state, and ties them together.
 * Becoming first responder shows the keyboard, resigning the last one hides it, and attaching or
 * detaching a hardware keyboard hides or shows it again. Keyboard show and hide post a will and a
 * did notification carrying begin and end frames, computed from the main screen's bounds and the
 * stored height. editingKeyNamed turns a key name with shift/ctrl prefixes into an editing key.
 * All state lives in file-level statics that Keyboard::reset restores.
 */
#include <UI/Keyboard.h>
#include <UI/Responder.h>
#include <UI/Screen.h>
#include <UI/View.h>

#include <NS/RunLoop.h>

namespace UI {

namespace {
    // Weak, so a responder that is destroyed stops being first responder without resigning: lock()
    // then yields null.
    std::weak_ptr<Responder> s_firstResponder;
    bool s_keyboardVisible = false;
    bool s_hardwareKeyboard = false;
    double s_keyboardHeight = 216;
}

// Modifiers are prefixes joined by '+'. "shift+ctrl+left" gives Left with shift and control set.
// An unknown prefix such as "alt+left" gives nullopt.
std::optional<std::pair<EditingKey, KeyModifiers>> editingKeyNamed(std::string_view name)
{
    KeyModifiers modifiers;
    for (auto plus = name.find('+'); plus != std::string_view::npos; plus = name.find('+')) {
        auto part = name.substr(0, plus);
        if (part == "shift")
            modifiers.shift = true;
        else if (part == "ctrl")
            modifiers.control = true;
        else
            return std::nullopt;
        name.remove_prefix(plus + 1);
    }
    struct Named {
        std::string_view name;
        EditingKey key;
        bool needsControl;
    };
    static constexpr Named keys[] = {
        { "left", EditingKey::Left, false },
        { "right", EditingKey::Right, false },
        { "up", EditingKey::Up, false },
        { "down", EditingKey::Down, false },
        { "home", EditingKey::Home, false },
        { "end", EditingKey::End, false },
        { "backspace", EditingKey::Backspace, false },
        { "delete", EditingKey::Delete, false },
        { "a", EditingKey::SelectAll, true },
        { "c", EditingKey::Copy, true },
        { "x", EditingKey::Cut, true },
        { "v", EditingKey::Paste, true },
    };
    for (const auto& known : keys) {
        // Letter keys match only with ctrl held: "c" alone gives nullopt, while "shift+ctrl+c"
        // gives Copy with shift kept in the returned modifiers.
        if (known.name == name && (!known.needsControl || modifiers.control))
            return std::pair { known.key, modifiers };
    }
    return std::nullopt;
}

CG::Point Touch::locationInView(const View* view) const
{
    return view ? view->convertPointFromView(m_location, nullptr) : m_location;
}

std::shared_ptr<Responder> Responder::currentFirstResponder() { return s_firstResponder.lock(); }

bool Responder::isFirstResponder() const { return s_firstResponder.lock().get() == this; }

bool Responder::becomeFirstResponder()
{
    NS::assertMainThread("becomeFirstResponder");
    if (isFirstResponder())
        return true;
    // The candidate is asked first, then the current holder may refuse. Either refusal leaves the
    // first responder unchanged.
    if (!canBecomeFirstResponder() || !shouldBeginFirstResponder())
        return false;
    if (auto old = s_firstResponder.lock()) {
        if (!old->canResignFirstResponder() || !old->shouldEndFirstResponder())
            return false;
        // Cleared before didEndFirstResponder, so the old responder already reports
        // isFirstResponder() false inside its callback.
        s_firstResponder.reset();
        old->didEndFirstResponder();
    }
    s_firstResponder = weakSelf<Responder>();
    didBeginFirstResponder();
    // Checked again because didBeginFirstResponder may have moved first responder elsewhere. show
    // itself does nothing while a hardware keyboard is attached.
    if (!Keyboard::isVisible() && isFirstResponder())
        Keyboard::show();
    return true;
}

bool Responder::resignFirstResponder()
{
    NS::assertMainThread("resignFirstResponder");
    if (!isFirstResponder())
        return true;
    if (!shouldEndFirstResponder())
        return false;
    s_firstResponder.reset();
    didEndFirstResponder();
    // The keyboard stays up if didEndFirstResponder made another responder first.
    if (!s_firstResponder.lock() && Keyboard::isVisible())
        Keyboard::hide();
    return true;
}

void Responder::touchEnded(const Touch& touch)
{
    if (auto* next = nextResponder())
        next->touchEnded(touch);
}

bool Keyboard::isVisible() { return s_keyboardVisible; }

bool Keyboard::hardwareKeyboardAttached() { return s_hardwareKeyboard; }

void Keyboard::setHardwareKeyboardAttached(bool attached)
{
    NS::assertMainThread("Keyboard::setHardwareKeyboardAttached");
    if (s_hardwareKeyboard == attached)
        return;
    s_hardwareKeyboard = attached;
    // Attaching hides a shown keyboard. Detaching shows it only while some responder is first, so
    // editing in progress gets its keyboard back.
    if (attached && s_keyboardVisible)
        hide();
    else if (!attached && !s_keyboardVisible && s_firstResponder.lock())
        show();
}
double Keyboard::height() { return s_keyboardHeight; }
void Keyboard::setHeight(double height) { s_keyboardHeight = height; }

CG::Rect Keyboard::visibleFrame()
{
    auto screen = Screen::mainScreen().bounds();
    // On a 320×568 screen with the default height 216, the visible frame is (0, 352, 320, 216).
    // The hidden frame sits just below the screen, at y 568.
    return { 0, screen.height() - s_keyboardHeight, screen.width(), s_keyboardHeight };
}

CG::Rect Keyboard::hiddenFrame()
{
    auto screen = Screen::mainScreen().bounds();
    return { 0, screen.height(), screen.width(), s_keyboardHeight };
}

std::optional<CG::Rect> Keyboard::frameFromNotification(const NS::Notification& notification, const std::string& key)
{
    return notification.info<CG::Rect>(key);
}

// Also forgets the first responder without calling its didEndFirstResponder.
void Keyboard::reset()
{
    s_keyboardVisible = false;
    s_hardwareKeyboard = false;
    s_keyboardHeight = 216;
    s_firstResponder.reset();
}

namespace {
    void postKeyboardChange(const std::string& will, const std::string& did, CG::Rect begin, CG::Rect end)
    {
        // The will and did notifications are posted back to back with the same frames, and with no
        // sender object.
        NS::UserInfo info { { KeyboardFrameBeginUserInfoKey, begin }, { KeyboardFrameEndUserInfoKey, end } };
        auto& center = NS::NotificationCenter::defaultCenter();
        center.postNotificationName(will, nullptr, info);
        center.postNotificationName(did, nullptr, info);
    }
}

void Keyboard::show()
{
    // Typing on the machine's own keyboard: nothing comes up on the screen.
    if (s_hardwareKeyboard)
        return;
    s_keyboardVisible = true;
    postKeyboardChange(KeyboardWillShowNotification, KeyboardDidShowNotification, hiddenFrame(), visibleFrame());
}

void Keyboard::hide()
{
    // Posts even if the keyboard was already hidden; callers check isVisible first.
    s_keyboardVisible = false;
    postKeyboardChange(KeyboardWillHideNotification, KeyboardDidHideNotification, visibleFrame(), hiddenFrame());
}

} // namespace UI
