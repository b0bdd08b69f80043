#pragma once

#include <UI/ViewController.h>

#include <string>

// presentAlertWithTitle:message: — presents from `controller`, animated, an alert with the title and message
// and one cancel-style button "Okay" that only closes it. Nothing comes back when it is closed.
void presentAlertWithTitle(UI::ViewController& controller, const std::string& title, const std::string& message);

// Tells the teacher that the saved data in the data folder cannot be read (a damaged store), naming the folder,
// through presentAlertWithTitle:message:.
void presentSavedDataDamagedAlert(UI::ViewController& controller);

// The status-bar hook screens call while loading their view. The light style is set once, at start-up; this
// changes nothing.
void addStatusBarStyle(UI::ViewController& controller);
