#include "ui/common/UIViewController+Helpers.h"

#include <UI/AlertController.h>

void presentAlertWithTitle(UI::ViewController& controller, const std::string& title, const std::string& message)
{
    auto alert = UI::AlertController::create(title, message, UI::AlertControllerStyle::Alert);
    alert->addAction(UI::AlertAction::create("Okay", UI::AlertActionStyle::Cancel));
    controller.presentViewController(alert, true);
}

void addStatusBarStyle(UI::ViewController& controller) { (void)controller; }
