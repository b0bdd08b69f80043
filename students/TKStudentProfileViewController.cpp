/*
 * Drives the child form: the table shows four text rows described by kRowLooks, and their text
 * lives in `input`, which cellForRowAtIndexPath writes into reused cells and updateInputCache and
 * didEndDisplayingCell read back. Every button decision goes through enablingRuleHolds, the check
 * that all four entries are present and non-empty, by way of considerEnablingButtons after a field
 * is left or a photo picked. Adding waits in createStudent and deleting waits in deleteStudent,
 * while saving an edit ends in a callback. m_busy drops further presses while a request runs, and
 * on the paths that close the screen it is left set.
 */
#include "students/TKStudentProfileViewController.h"

#include "model/User.h"
#include "students/TextInputTableViewCell.h"
#include "ui/common/UIViewController+Helpers.h"

#include <NS/Log.h>
#include <NS/UserDefaults.h>
#include <UI/Appearance.h>
#include <UI/ClassRegistry.h>
#include <UI/ImageView.h>
#include <UI/Keyboard.h>
#include <UI/NavigationController.h>
#include <UI/Nib.h>
#include <UI/Toolbar.h>

#include <algorithm>

namespace {

// Binds the storyboard's outlet and action names to members, so each name must match the scene's
// connection exactly; the action "doneSaveButtonPressed:", for example, reaches
// doneSaveButtonPressed.
UI::ClassRegistration<TKStudentProfileViewController> registration("TKStudentProfileViewController", [](auto& c) {
    using T = TKStudentProfileViewController;
    c.inherits("ViewController")
        .outlet("tableView", &T::tableView)
        .outlet("addAnotherDeleteButton", &T::addAnotherDeleteButton)
        .outlet("doneSaveButton", &T::doneSaveButton)
        .outlet("activityIndicator", &T::activityIndicator)
        .outlet("navBar", &T::navBar)
        .outlet("titleItem", &T::titleItem)
        .outlet("localNavigationItem", &T::localNavigationItem)
        .action("addAnotherDeleteButtonPressed:", &T::addAnotherDeleteButtonPressed)
        .action("doneSaveButtonPressed:", &T::doneSaveButtonPressed)
        .action("closeButtonPressed:", &T::closeButtonPressed)
        .action("photoButtonPressed:", &T::photoButtonPressed)
        .action("viewWasTapped:", &T::viewWasTapped);
});

// Used both as reuse identifiers and as the nib names registered in viewDidLoad, so each nib file
// must carry the same name.
const char* const kCellIdentifier = "TextInputTableViewCell";
const char* const kHeaderIdentifier = "StudentHeaderView";

struct RowSpec {
    const char* key;
    const char* icon;
    const char* placeholder;
    const char* caption;
};
// Indexed like `input` and the table rows: 0 first name, 1 last name, 2 parent phone, 3 parent
// e-mail. `key` is the record field read in edit mode, and the same order gives addStudent and
// updateStudentInfo their arguments.
constexpr RowSpec kRowLooks[TKStudentProfileViewController::kRows] = {
    { "firstName", "nameIcon", "First Name", "First Name" },
    { "lastName", "nameIcon", "Last Name", "Last Name" },
    { "parentPhone", "phoneIcon", "123 456 7890", "Parent Phone" },
    { "parentEmail", "emailIcon", "parent@example.com", "Parent Email" },
};

const char* const kSaveFailedTitle = "Save failed.";
const char* const kSaveFailedMessage
    = "There was an error connecting to the server, and changes couldn't be saved. To save changes, try again.";
const char* const kDeleteFailedTitle = "Delete failed.";
const char* const kDeleteFailedMessage = "There was an error connecting to the server, and and the student could not "
                                         "be deleted. To delete student, try again.";

// A missing field and a non-string value both give nullopt, which the form shows as an empty row.
std::optional<std::string> textForKey(const Cloud::Object& record, const std::string& key)
{
    auto value = record.objectForKey(key);
    if (!value || !value->stringValue())
        return std::nullopt;
    return *value->stringValue();
}

} // namespace

void TKStudentProfileViewController::viewDidLoad()
{
    setTitle(std::string("Add Student"));
    tableView->registerNib(UI::Nib::nibWithNibName(kCellIdentifier), kCellIdentifier);
    tableView->registerNibForHeaderFooterViewReuseIdentifier(
        UI::Nib::nibWithNibName(kHeaderIdentifier), kHeaderIdentifier);
    tableView->setBackgroundColor(CG::Color::clearColor());

    auto& center = NS::NotificationCenter::defaultCenter();
    center.addObserver(self(), &TKStudentProfileViewController::keyboardWillBeShown, UI::KeyboardWillShowNotification);
    center.addObserver(self(), &TKStudentProfileViewController::keyboardWillBeHidden, UI::KeyboardWillHideNotification);

    // Set through the appearance proxy, so it reaches toolbars of that class in general rather
    // than one outlet.
    UI::Appearance<UI::Toolbar>::proxy().set(
        &UI::View::setTintColor, std::optional<CG::Color>(CG::Color::blackColor()));

    // Edit mode fills `input` from the record; a field the record lacks stays nullopt.
    if (editMode) {
        if (student) {
            for (int row = 0; row < kRows; ++row)
                input[row] = textForKey(*student, kRowLooks[row].key);
        }
        addAnotherDeleteButton->setTitle(std::string("Delete"));
        doneSaveButton->setTitle(std::string("Save"));
    } else {
        addAnotherDeleteButton->setEnabled(false);
    }
    // Done or Save starts disabled in both modes, even when edit mode filled all four rows; only
    // considerEnablingButtons turns it on.
    doneSaveButton->setEnabled(false);

    activityIndicator->setHidesWhenStopped(true);
    // Keeps the spinner above the table, which could otherwise cover it.
    view()->bringSubviewToFront(activityIndicator.get().get());
}

void TKStudentProfileViewController::viewWillAppear(bool)
{
    if (auto top = navBar->topItem()) {
        if (showCloseButton) {
            auto close = UI::BarButtonItem::createWithImage(
                CG::Image::imageNamed("deleteIcon"), UI::BarButtonItemStyle::Plain, self(), "closeButtonPressed:");
            close->setAccessibilityIdentifier("close");
            top->setRightBarButtonItem(close);
        } else {
            top->setRightBarButtonItem(nullptr);
        }
    }
    // Without a child, as in add mode, the title is cleared.
    titleItem->setTitle(student ? std::optional<std::string>(student->displayName()) : std::nullopt);
}

std::shared_ptr<UI::TableViewCell> TKStudentProfileViewController::cellForRowAtIndexPath(
    UI::TableView& table, const NS::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<TextInputTableViewCell>(
        table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
    int row = indexPath.row;
    cell->textField->setDelegate(self());
    // The tag is the row number; textFieldShouldReturn adds one to it to find the next row.
    cell->textField->setTag(row);
    if (row >= 0 && row < kRows) {
        const auto& look = kRowLooks[row];
        cell->labelImage->setImage(CG::Image::imageNamed(look.icon));
        cell->textField->setAttributedPlaceholder(stringForPlaceholder(look.placeholder));
        cell->labelView->setText(std::string(look.caption));
        // A reused cell still holds the text of the row it showed before; an entry not taken yet shows empty.
        cell->textField->setText(input[row].value_or(""));
    }
    return cell;
}

double TKStudentProfileViewController::heightForHeaderInSection(UI::TableView&, int) { return 150.0; }

std::shared_ptr<UI::View> TKStudentProfileViewController::viewForHeaderInSection(UI::TableView& table, int)
{
    // Kept in `header` because updatePhotoButtonImage changes the photo button later, outside the
    // table callbacks.
    header = std::dynamic_pointer_cast<StudentHeaderView>(
        table.dequeueReusableHeaderFooterViewWithIdentifier(kHeaderIdentifier));
    updateStudentHeader(student);
    return header;
}

void TKStudentProfileViewController::updateStudentHeader(const std::shared_ptr<Student>& child)
{
    if (!header)
        return;
    // Editing a child includes replacing its photo: the button stays usable also when the photo arrives late.
    header->keepsPhotoButtonUsable = editMode;
    if (child)
        header->initWithStudent(child, false);
    else
        header->initWithoutStudent();
    header->photoButton->addTarget(self(), "photoButtonPressed:", UI::ControlEvents::TouchUpInside);
    if (editMode)
        header->photoButton->setEnabled(true);
    // A photo picked on this visit is the one that will be saved, so it is the one the button shows.
    if (image)
        header->photoButton->setImage(image);
}

void TKStudentProfileViewController::didEndDisplayingCell(
    UI::TableView&, UI::TableViewCell& cell, const NS::IndexPath& indexPath)
{
    // A row scrolling off stores its text in `input` before its cell is reused, since
    // updateInputCache only reads cells the table still returns.
    auto* row = dynamic_cast<TextInputTableViewCell*>(&cell);
    if (row && indexPath.row >= 0 && indexPath.row < kRows)
        input[indexPath.row] = row->textField->text();
}

UI::AttributedString TKStudentProfileViewController::stringForPlaceholder(const std::string& text)
{
    return UI::AttributedString(text, { CG::Color::rgba(0, 0, 0, 0.3), std::nullopt });
}

int TKStudentProfileViewController::numberOfRowsInSection(UI::TableView&, int) { return kRows; }

// --- Actions ---

void TKStudentProfileViewController::addAnotherDeleteButtonPressed(NS::Object*)
{
    if (m_busy)
        return;
    // Edit mode hands the guard to deleteStudent, which sets m_busy itself only once a request is
    // really sent.
    if (editMode) {
        deleteStudent();
        return;
    }
    m_busy = true;
    bool added = createStudent();
    // The fields are then cleared on success and also when the entries failed the check before any
    // request (m_addFailed false); only a refusal by the backend keeps them.
    m_busy = false;
    // A child the backend did not take stays on the form, as typed, for another try.
    if (added || !m_addFailed)
        resetFields();
}

void TKStudentProfileViewController::deleteStudent()
{
    // Without a child or its object id nothing is sent and m_busy stays clear.
    if (!student)
        return;
    auto id = student->objectId();
    if (!id)
        return;
    m_busy = true;
    activityIndicator->setHidden(false);
    activityIndicator->startAnimating();
    // Blocks until the backend answers; on failure the spinner stops and m_busy is cleared so
    // Delete works again.
    auto outcome = student->deleteAndWait();
    if (!outcome) {
        activityIndicator->stopAnimating();
        m_busy = false;
        presentAlertWithTitle(*this, kDeleteFailedTitle, kDeleteFailedMessage);
        return;
    }
    activityIndicator->stopAnimating();
    // On success m_busy stays set while the screen leaves; the roster update below runs after the
    // pop, with `student` still held here.
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
    auto user = User::currentUser();
    if (!user)
        return;
    // The child's moments stay; those it alone reached are listed as untagged, in the same save.
    user->removeStudent(student, [](bool succeeded, const NS::OptionalError& error) {
        // The outcome is only logged, as the screen is already gone.
        if (succeeded)
            NS::print("success");
        else
            NS::print(error ? error->description() : std::string("error"));
    });
}

void TKStudentProfileViewController::doneSaveButtonPressed(NS::Object*)
{
    if (m_busy)
        return;
    if (editMode) {
        saveChanges();
        return;
    }
    m_busy = true;
    // A failed add frees the buttons, which stay enabled only if all four entries are still
    // filled.
    if (!createStudent()) {
        m_busy = false;
        considerEnablingButtons();
        return;
    }
    // The name of the child just handed over, kept now: the fields may be cleared before the refresh ends.
    std::string name = input[0].value_or("") + " " + input[1].value_or("");
    // Without a current user the child is already added, but the form stays open with m_busy
    // cleared.
    auto user = User::currentUser();
    if (!user) {
        m_busy = false;
        return;
    }
    // The refresh's result is ignored: the form is dismissed and didDissmiss gets the name either
    // way, e.g. "Ada" and "Lovelace" give "Ada Lovelace"; m_busy stays set.
    user->refreshStudents([self = self(), name](bool) {
        self->dismissViewControllerAnimated(true);
        if (self->didDissmiss)
            self->didDissmiss(name);
    });
}

void TKStudentProfileViewController::saveChanges()
{
    activityIndicator->setHidden(false);
    activityIndicator->startAnimating();
    // Reads the visible cells first, so text in a field still being edited counts.
    updateInputCache();
    if (!student || !enablingRuleHolds()) {
        // Nothing is stored with an empty entry (a field emptied and not yet left).
        activityIndicator->stopAnimating();
        considerEnablingButtons();
        return;
    }
    m_busy = true;
    student->updateStudentInfo(input[0], input[1], input[2], input[3], image, [self = self()](bool succeeded) {
        // Success pops the screen and leaves m_busy set; failure stops the spinner, frees the
        // buttons and asks the teacher to try again.
        if (succeeded) {
            if (auto* navigation = self->navigationController())
                navigation->popViewControllerAnimated(true);
            return;
        }
        self->activityIndicator->stopAnimating();
        self->m_busy = false;
        presentAlertWithTitle(*self, kSaveFailedTitle, kSaveFailedMessage);
    });
}

void TKStudentProfileViewController::updateInputCache()
{
    // Bounded by both the table's row count and kRows; a row whose cell is not returned keeps its
    // cached entry.
    int rows = tableView->numberOfRowsInSection(0);
    for (int row = 0; row < rows && row < kRows; ++row) {
        auto cell = std::dynamic_pointer_cast<TextInputTableViewCell>(
            tableView->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(row, 0)));
        if (cell)
            input[row] = cell->textField->text();
    }
}

bool TKStudentProfileViewController::enablingRuleHolds() const
{
    // Whitespace counts as filled: " " passes, while "" and nullopt fail. The photo is not part of
    // the rule.
    return std::all_of(input.begin(), input.end(), [](const auto& entry) { return entry && !entry->empty(); });
}

bool TKStudentProfileViewController::createStudent()
{
    // Reset first so the flag describes only this call: a failed check leaves it false, a refused
    // add sets it true.
    m_addFailed = false;
    updateInputCache();
    if (!enablingRuleHolds())
        return false;
    if (!Student::addStudent(input[0], input[1], input[2], input[3], image)) {
        m_addFailed = true;
        presentAlertWithTitle(*this, kSaveFailedTitle, kSaveFailedMessage);
        return false;
    }
    return true;
}

void TKStudentProfileViewController::resetFields()
{
    // Drops the picked photo so the camera icon returns, then empties every entry; with them gone
    // the rule fails and the buttons turn off.
    image = nullptr;
    updatePhotoButtonImage();
    int rows = tableView->numberOfRowsInSection(0);
    for (int row = 0; row < rows && row < kRows; ++row) {
        auto cell = std::dynamic_pointer_cast<TextInputTableViewCell>(
            tableView->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(row, 0)));
        if (cell)
            cell->textField->setText(std::string());
        input[row] = std::nullopt;
    }
    considerEnablingButtons();
}

void TKStudentProfileViewController::updatePhotoButtonImage()
{
    if (!header || !header->photoButton)
        return;
    if (image) {
        header->photoButton->setImage(image);
        return;
    }
    if (auto imageView = header->photoButton->imageView())
        imageView->setImage(CG::Image::imageNamed("addStudentCameraIcon"));
}

void TKStudentProfileViewController::closeButtonPressed(NS::Object*)
{
    if (m_busy)
        return;
    // Never cleared here, since every path dismisses the form; the refresh's result is ignored.
    m_busy = true;
    auto user = User::currentUser();
    if (!user) {
        dismissViewControllerAnimated(true);
        return;
    }
    user->refreshStudents([self = self()](bool) { self->dismissViewControllerAnimated(true); });
}

void TKStudentProfileViewController::photoButtonPressed(NS::Object*)
{
    // A stored "isSimulator" flag turns the photo button off entirely.
    if (NS::UserDefaults::standardUserDefaults().boolForKey("isSimulator"))
        return;
    using Source = UI::ImagePickerControllerSourceType;
    std::optional<Source> source;
    // The camera is preferred, with the photo library as the fallback.
    if (UI::ImagePickerController::isSourceTypeAvailable(Source::Camera))
        source = Source::Camera;
    else if (UI::ImagePickerController::isSourceTypeAvailable(Source::PhotoLibrary))
        source = Source::PhotoLibrary;
    if (!source) {
        NS::print("No camera or photo library on this machine");
        return;
    }
    // `image` keeps the photo picked so far: opening or cancelling the picker does not drop it.
    imagePicker = UI::ImagePickerController::create();
    imagePicker->setDelegate(self());
    imagePicker->setSourceType(*source);
    presentViewController(imagePicker, true);
}

void TKStudentProfileViewController::didFinishPickingImage(
    UI::ImagePickerController&, const CG::ImagePtr& picked, const std::map<std::string, std::string>&)
{
    image = picked;
    updatePhotoButtonImage();
    if (imagePicker)
        imagePicker->dismissViewControllerAnimated(true);
    // Lets Save turn on in edit mode after only a new photo, as long as all four entries are
    // filled.
    considerEnablingButtons();
}

void TKStudentProfileViewController::viewWasTapped(NS::Object*)
{
    // Ending editing in every visible row dismisses the keyboard.
    for (auto& cell : tableView->visibleCells())
        if (auto* row = dynamic_cast<TextInputTableViewCell*>(cell.get()))
            row->textField->resignFirstResponder();
}

bool TKStudentProfileViewController::shouldReceiveTouch(UI::GestureRecognizer&, const UI::Touch& touch)
{
    // Touches on a text field are refused, so tapping a field focuses it rather than counting as a
    // background tap; a touch without a view is accepted.
    return !(touch.view() && dynamic_cast<UI::TextField*>(touch.view().get()));
}

void TKStudentProfileViewController::keyboardWillBeShown(const NS::Notification& notification)
{
    // The bottom inset is the keyboard's final height, so the last rows can scroll above it;
    // without a frame the inset stays as it was.
    UI::View::animateWithDuration(0.1, [&] {
        if (auto frame = UI::Keyboard::frameFromNotification(notification, UI::KeyboardFrameEndUserInfoKey))
            tableView->setContentInset({ 0, 0, frame->height(), 0 });
    });
}

void TKStudentProfileViewController::keyboardWillBeHidden(const NS::Notification&)
{
    tableView->setContentInset({ 0, 0, 0, 0 });
}

void TKStudentProfileViewController::textFieldDidEndEditing(UI::TextField&)
{
    // Runs whenever a field loses focus; it is the usual way the buttons become enabled.
    updateInputCache();
    considerEnablingButtons();
}

void TKStudentProfileViewController::considerEnablingButtons()
{
    bool rule = enablingRuleHolds();
    // In edit mode the first button is Delete and is left alone; Done or Save follows the rule in
    // both modes.
    if (!editMode)
        addAnotherDeleteButton->setEnabled(rule);
    doneSaveButton->setEnabled(rule);
}

bool TKStudentProfileViewController::textFieldShouldReturn(UI::TextField& field)
{
    // After the last row (tag 3) row 4 has no cell, so the keyboard is dismissed; a row that is
    // not on screen ends editing too.
    int next = field.tag() + 1;
    auto cell = std::dynamic_pointer_cast<TextInputTableViewCell>(
        tableView->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(next, 0)));
    if (cell)
        cell->textField->becomeFirstResponder();
    else
        field.resignFirstResponder();
    // false declines the field's own return handling; focus has already been moved.
    return false;
}
