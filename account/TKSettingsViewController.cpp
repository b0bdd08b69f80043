/*
 * Builds the settings table from the fixed rows array. Rows below m_numInputCells are text-input
 * cells; the rest are button cells whose tap recogniser calls the method named by the row's
 * action. Both cell nibs are registered in viewDidLoad. A tap on the view ends editing in the
 * visible text rows unless it lands in a text field. Keyboard notifications set and clear the
 * table's bottom inset. Logout clears the logged-in flag and makes the login screen, in a new
 * navigation controller, the window's root.
 */
#include "account/TKSettingsViewController.h"

#include "account/ButtonTableViewCell.h"
#include "model/User.h"
#include "students/TextInputTableViewCell.h"
#include "ui/common/UIViewController+Helpers.h"

#include <NS/Log.h>
#include <NS/UserDefaults.h>
#include <UI/Application.h>
#include <UI/ClassRegistry.h>
#include <UI/Keyboard.h>
#include <UI/NavigationBar.h>
#include <UI/NavigationController.h>
#include <UI/Nib.h>
#include <UI/Storyboard.h>
#include <UI/TextField.h>
#include <UI/Window.h>

#include <array>

namespace {

UI::ClassRegistration<TKSettingsViewController> registration("TKSettingsViewController", [](auto& c) {
    c.inherits("ViewController")
        .outlet("tableView", &TKSettingsViewController::tableView)
        .outlet("titleBar", &TKSettingsViewController::titleBar)
        .outlet("closeButton", &TKSettingsViewController::closeButton)
        .action("manageStudentsButtonPressed", &TKSettingsViewController::manageStudentsButtonPressed)
        .action("logoutButtonPressed", &TKSettingsViewController::logoutButtonPressed)
        .action("closeButtonPressed:", &TKSettingsViewController::closeButtonPressed)
        .action("viewWasTapped:", &TKSettingsViewController::viewWasTapped);
});

// One row of the table; placeholder is set only for text rows and action only for button rows, and
// the other is null.
struct Row {
    const char* icon;
    const char* caption;
    const char* placeholder; // text rows only
    const char* action; // button rows only
};

// The pairing of icon, caption and placeholder is the screen's own, as it has always shown them.
constexpr std::array<Row, 5> rows { {
    { "nameIcon", "Name", "First Last", nullptr },
    { "phoneIcon", "Email", "123 456 7890", nullptr },
    { "passwordIcon", "Password", "teacher@school.org", nullptr },
    { "addStudentDark", "Manage Students", nullptr, "manageStudentsButtonPressed" },
    { "logoutIcon", "Logout", nullptr, "logoutButtonPressed" },
} };

// Index into rows of the only text row that hides its input.
constexpr int passwordRow = 2;

}

void TKSettingsViewController::viewDidLoad()
{
    if (auto navigation = navigationController())
        navigation->navigationBar()->setBackgroundColor(CG::Color::whiteColor());
    if (auto navigation = navigationController())
        navigation->navigationBar()->setTintColor(CG::Color::blackColor());
    closeButton->setTintColor(CG::Color::blackColor());

    // Both identifiers are registered before the table gets its data source, so dequeues in
    // cellForRowAtIndexPath can be served from these nibs.
    tableView->registerNib(UI::Nib::nibWithNibName("TextInputTableViewCell"), "TextInputTableViewCell");
    tableView->registerNib(UI::Nib::nibWithNibName("ButtonTableViewCell"), "ButtonTableViewCell");
    auto self = this->self<TKSettingsViewController>();
    tableView->setDelegate(self);
    tableView->setDataSource(self);
    addStatusBarStyle(*this);
    tableView->setBackgroundColor(CG::Color::clearColor());
    tableView->setTableFooterView(UI::View::create());

    auto& center = NS::NotificationCenter::defaultCenter();
    center.addObserver(self, &TKSettingsViewController::keyboardWasShown, UI::KeyboardDidShowNotification);
    center.addObserver(self, &TKSettingsViewController::keyboardWillBeHidden, UI::KeyboardWillHideNotification);
}

std::shared_ptr<UI::TableViewCell> TKSettingsViewController::cellForRowAtIndexPath(
    UI::TableView& table, const NS::IndexPath& indexPath)
{
    const auto r = indexPath.row;
    // With m_numInputCells at 3 and five rows, rows 0 to 2 take this branch and rows 3 and 4 take
    // the button branch below.
    if (r < m_numInputCells) {
        auto cell = NS::as<TextInputTableViewCell>(table.dequeueReusableCellWithIdentifier("TextInputTableViewCell"));
        // The bounds check leaves the cell unconfigured rather than indexing outside rows.
        if (r >= 0 && r < std::int64_t(rows.size())) {
            auto& row = rows[std::size_t(r)];
            cell->labelImage->setImage(CG::Image::imageNamed(row.icon));
            cell->textField->setAttributedPlaceholder(stringForPlaceholder(row.placeholder));
            cell->labelView->setText(row.caption);
            // A reused row keeps what was typed; only whether it hides it follows the row.
            cell->textField->setSecureTextEntry(r == passwordRow);
            cell->textField->setAutocorrectionType(UI::TextAutocorrectionType::No);
            // Only the name row, row 0, capitalises each word; e-mail and password are kept as
            // typed.
            cell->textField->setAutocapitalizationType(
                r == 0 ? UI::TextAutocapitalizationType::Words : UI::TextAutocapitalizationType::None);
        }
        return cell;
    }
    auto dequeued = table.dequeueReusableCellWithIdentifier("ButtonTableViewCell");
    auto cell = NS::as<ButtonTableViewCell>(dequeued);
    // A cell that is not a ButtonTableViewCell, or a row past the end of rows, is returned as
    // dequeued, unconfigured.
    if (!cell || r >= std::int64_t(rows.size()))
        return dequeued;
    auto& row = rows[std::size_t(r)];
    cell->labelImage->setImage(CG::Image::imageNamed(row.icon));
    cell->labelView->setText(row.caption);
    // Exactly one tap recogniser, whatever an earlier configuration of a reused cell attached.
    for (auto recognizers = cell->gestureRecognizers(); auto& recognizer : recognizers)
        cell->removeGestureRecognizer(recognizer);
    // For row 4 the tap calls logoutButtonPressed on this screen; for row 3 it calls
    // manageStudentsButtonPressed.
    cell->addGestureRecognizer(UI::TapGestureRecognizer::create(self(), row.action));
    return cell;
}

UI::AttributedString TKSettingsViewController::stringForPlaceholder(const std::string& text) const
{
    UI::TextAttributes attributes;
    attributes.foregroundColor = CG::Color::rgba(0, 0, 0, 0.3);
    return UI::AttributedString(text, attributes);
}

int TKSettingsViewController::numberOfSectionsInTableView(UI::TableView&) { return 1; }

// Five rows, all in the single section; the section index is not consulted.
int TKSettingsViewController::numberOfRowsInSection(UI::TableView&, int) { return int(rows.size()); }

void TKSettingsViewController::manageStudentsButtonPressed()
{
    // The grid is made by its registered name; it installs its own flow layout when its view loads.
    auto grid = NS::as<UI::ViewController>(UI::ClassRegistry::shared().instantiate("TKManageStudentsViewController"));
    // If the registry yields no view controller, nothing is pushed.
    if (!grid)
        return;
    if (auto navigation = navigationController())
        navigation->pushViewController(grid, true);
}

void TKSettingsViewController::logoutButtonPressed()
{
    // The session ends in the backend and on the device, and the device's copies of the teacher's records go,
    // before anything of the teacher's is let go of on screen.
    User::logout();
    NS::UserDefaults::standardUserDefaults().setBool(false, "is_logged_in");
    auto login = UI::Storyboard::instantiateViewController("Main", "TKLoginViewController");
    // If the login scene cannot be made, the error is logged and the settings screen stays as it
    // is, although the session has already ended.
    if (!login) {
        NS::NSLog(login.error()->localizedDescription);
        return;
    }
    auto navigation = UI::NavigationController::create(*login);
    if (auto& delegate = UI::Application::sharedApplication().delegate()) {
        // Replacing the root releases this screen and everything presented or pushed with it.
        if (auto window = delegate->window())
            window->setRootViewController(navigation);
    }
}

void TKSettingsViewController::closeButtonPressed(NS::Object*)
{
    // The navigation controller is what was presented, so dismissing through it closes the whole
    // settings stack.
    if (auto navigation = navigationController())
        navigation->dismissViewControllerAnimated(true);
}

void TKSettingsViewController::viewWasTapped(NS::Object*)
{
    for (auto& cell : tableView->visibleCells()) {
        auto indexPath = tableView->indexPathForCell(*cell);
        // Button rows, and cells the table no longer has an index path for, are skipped.
        if (!indexPath || indexPath->row >= m_numInputCells)
            continue;
        if (auto input = NS::as<TextInputTableViewCell>(cell))
            input->textField->resignFirstResponder();
    }
}

bool TKSettingsViewController::shouldReceiveTouch(UI::GestureRecognizer&, const UI::Touch& touch)
{
    // A text field, or a part of one (its text or placeholder), takes the tap to start editing.
    for (const UI::View* view = touch.view().get(); view; view = view->superview()) {
        if (dynamic_cast<const UI::TextField*>(view))
            return false;
    }
    return true;
}

void TKSettingsViewController::keyboardWasShown(const NS::Notification& notification)
{
    auto keyboard = UI::Keyboard::frameFromNotification(notification, UI::KeyboardFrameEndUserInfoKey);
    // The inset lets the last rows scroll above the keyboard: a 216-point keyboard gives a bottom
    // inset of 216. With no frame in the notification, the inset is left as it was.
    UI::View::animateWithDuration(0.1, [&] {
        if (keyboard)
            tableView->setContentInset({ 0, 0, keyboard->height(), 0 });
    });
}

void TKSettingsViewController::keyboardWillBeHidden(const NS::Notification&)
{
    // Reset to zero without animation, whatever inset the keyboard set.
    tableView->setContentInset({ 0, 0, 0, 0 });
}
