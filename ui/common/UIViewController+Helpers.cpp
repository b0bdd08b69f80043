#include "ui/common/UIViewController+Helpers.h"

void addStatusBarStyle(UI::ViewController& controller)
{
    (void)controller;
}
