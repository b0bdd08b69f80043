#pragma once

#include <CG/Geometry.h>
#include <NS/NotificationCenter.h>

#include <optional>
#include <string>

namespace UI {

inline const std::string KeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline const std::string KeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline const std::string KeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline const std::string KeyboardDidHideNotification = "UIKeyboardDidHideNotification";
// userInfo keys; the values are CG::Rect in screen coordinates.
inline const std::string KeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline const std::string KeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";

// The on-screen keyboard: up while a responder has the first-responder role. It rises from the bottom of the
// main screen; its height can be set for tests.
//
// Where text is typed on a keyboard of the machine's own (the desktop window), the on-screen keyboard never
// comes up: a responder takes the role without a keyboard notification, so screens that make room for the
// keyboard stay where they are and a click lands where the pointer is.
class Keyboard {
public:
    static bool isVisible();
    // Whether a keyboard of the machine's own is attached (false unless set; reset() clears it). Attaching it
    // while the on-screen keyboard is up takes that down (will-hide/did-hide); detaching it while a responder
    // has the role brings it up.
    static bool hardwareKeyboardAttached();
    static void setHardwareKeyboardAttached(bool);
    static double height();
    static void setHeight(double);
    // The keyboard's frame when up.
    static CG::Rect visibleFrame();
    static CG::Rect hiddenFrame();

    // A keyboard rectangle out of a notification, or nothing when userInfo lacks the key or holds another type.
    static std::optional<CG::Rect> frameFromNotification(const NS::Notification&, const std::string& key);

    // Forgets the keyboard state (between tests).
    static void reset();

    // Called by Responder when the role changes.
    static void show();
    static void hide();
};

} // namespace UI
