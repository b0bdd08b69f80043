#pragma once

#include <UI/Window.h>

#include <set>
#include <string>

namespace Host {

// What the desktop window does with the keys a phone keyboard does not have. Kept apart from SDL so that tests
// can drive it.
class KeyCommands {
public:
    // Tab: the next text input of the screen on top (in reading order: top to bottom, then left to right)
    // becomes first responder, the first one when none is; `backward` (Shift+Tab) goes the other way. False
    // when the screen has no text input.
    static bool focusNextField(UI::Window&, bool backward = false);

    // Escape: closes the screen presented on top through its own close control, as a tap on it would: an
    // alert's cancel button, or a button or navigation-bar button of the screen (its navigation controller's
    // bar or a bar of its own) whose action is one of `closeSelectors`. False (nothing happens) when nothing is
    // presented or it has no such control.
    static bool closePresentedScreen(UI::Window&, const std::set<std::string>& closeSelectors);

    // Return: on an alert on top, presses its preferred button, or its only one. False (the key then goes to
    // the first responder) when no alert is on top or it has several buttons and none preferred.
    static bool pressAlertDefaultButton(UI::Window&);
};

} // namespace Host
