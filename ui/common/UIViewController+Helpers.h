#pragma once

#include <UI/ViewController.h>

#include <string>

// presentAlertWithTitle:message: — presents from `controller`, animated, an alert with the title and message
// and one cancel-style button "Okay" that only closes it. Nothing comes back when it is closed.
void presentAlertWithTitle(UI::ViewController& controller, const std::string& title, const std::string& message);

// The status-bar hook screens call while loading their view. The light style is set once, at start-up; this
// changes nothing.
void addStatusBarStyle(UI::ViewController& controller);
