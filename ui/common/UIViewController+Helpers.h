#pragma once

#include <UI/ViewController.h>

#include <string>

// The status-bar hook screens call while loading their view. The light style is set once, at start-up; this
// changes nothing.
void addStatusBarStyle(UI::ViewController& controller);
