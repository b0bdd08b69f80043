/*
 * Builds alerts on a controller: a one-button alert, and a damaged-data notice built from it.
 */
#include "ui/common/UIViewController+Helpers.h"

#include <NS/Settings.h>
#include <UI/AlertController.h>

void presentAlertWithTitle(UI::ViewController& controller, const std::string& title, const std::string& message)
{
    auto alert = UI::AlertController::create(title, message, UI::AlertControllerStyle::Alert);
    alert->addAction(UI::AlertAction::create("Okay", UI::AlertActionStyle::Cancel));
    controller.presentViewController(alert, true);
}

void presentSavedDataDamagedAlert(UI::ViewController& controller)
{
    // The data folder's path goes into the message, so the teacher sees which folder is damaged.
    presentAlertWithTitle(controller, "Saved Data Cannot Be Read",
        "Keepsake's data in " + NS::keepsakeHome()
            + " is damaged. Its files are left as they are; nothing can be saved until they are mended.");
}

// Casting to void only keeps the unused parameter from drawing a warning.
void addStatusBarStyle(UI::ViewController& controller) { (void)controller; }
