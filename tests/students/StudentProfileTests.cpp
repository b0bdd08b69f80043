// The student profile form driven as a teacher uses it: typed into, photographed, saved, deleted; every
// outcome checked in the backend, in the device's offline copy and in the teacher's "students" list.
#include "../model/RecordFixture.h"

#include "app/CloseControls.h"
#include "capture/StudentCollectionViewCell.h"
#include "model/Moment.h"
#include "model/Student.h"
#include "students/TKManageStudentsViewController.h"
#include "students/TKStudentProfileViewController.h"
#include "students/TextInputTableViewCell.h"
#include "support/TempHome.h"

#include <Cloud/Testing.h>
#include <Host/KeyCommands.h>
#include <NS/NotificationCenter.h>
#include <NS/UserDefaults.h>
#include <Render/Renderer.h>
#include <Testing/Driver.h>
#include <UI/Keyboard.h>
#include <UI/UIKit.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

using Form = TKStudentProfileViewController;

// Every test gets a freshly signed-up teacher, a window whose root is a plain white controller,
// and a driver on that window. The form is either presented on root or pushed on a navigation
// controller that replaces root as the window's root. The helpers below read three places that
// must agree after each save or delete: the backend's Student records, the pinned Student records,
// and the teacher's "students" list, both in memory and in the backend's user record.
class StudentProfileTest : public RecordTest {
protected:
    void SetUp() override
    {
        // The base setup runs first, so the keyboard, application and camera state below are set
        // on top of it and not overwritten by it.
        RecordTest::SetUp();
        UI::Keyboard::reset();
        UI::Application::sharedApplication().reset();
        // With a camera available, the photo button opens the camera picker, which pickPhoto
        // relies on; tests that need otherwise change this, and TearDown clears the override with
        // nullopt.
        UI::ImagePickerController::setCameraAvailableForTesting(true);
        // The signed-up teacher is the only user, which storedUserList relies on when it reads the
        // first @User record.
        user = signUp();
        window = UI::Window::create(UI::Screen::mainScreen().bounds());
        root = UI::ViewController::create();
        root->view()->setBackgroundColor(CG::Color::whiteColor());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // The driver is made last, once the window is key and visible.
        driver = std::make_unique<Testing::Driver>(window);
    }
    void TearDown() override
    {
        // Each step undoes a setting made in SetUp or by one of the tests: the camera override,
        // the photo-library variable set in EscapeCancelsThePicker, and the "isSimulator" default
        // set in ThePickedPhotoStaysUntilAnotherIsPicked.
        UI::ImagePickerController::setCameraAvailableForTesting(std::nullopt);
        ::unsetenv("KEEPSAKE_PHOTO_LIBRARY");
        NS::UserDefaults::standardUserDefaults().removeObjectForKey("isSimulator");
        // The driver is released before the window it was built on.
        driver.reset();
        window.reset();
        root.reset();
        UI::Keyboard::reset();
        UI::Application::sharedApplication().reset();
        RecordTest::TearDown();
        // The run loop and the notification observers are cleared after the base teardown, so work
        // queued while it ran is dropped as well.
        NS::RunLoop::main().reset();
        NS::NotificationCenter::defaultCenter().removeAll();
    }

    static std::shared_ptr<Form> makeForm()
    {
        // The value() call is unchecked, so a storyboard without this identifier ends the test
        // there instead of returning null.
        auto form = std::dynamic_pointer_cast<Form>(
            UI::Storyboard::instantiateViewController("Main", "TKStudentProfileViewController").value());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(form);
        return form;
    }

    // As the archive does: presented in add mode, the child's name handed back through didDissmiss.
    std::shared_ptr<Form> presentAddForm()
    {
        auto form = makeForm();
        // Each call is recorded, nullopt included, so a test can check that the callback ran
        // exactly once and with which name.
        form->didDissmiss = [this](std::optional<std::string> name) { dismissedWith.push_back(name); };
        root->presentViewController(form, true);
        // Settling lets the presentation finish, so the form's rows exist before a test reads
        // them.
        driver->settle();
        return form;
    }

    // As the manage-students grid does: pushed in edit mode, without the close button.
    std::shared_ptr<Form> pushEditForm(const std::shared_ptr<Student>& child)
    {
        auto form = makeForm();
        // These three are set before the push, the point at which the form first appears.
        form->student = child;
        form->editMode = true;
        form->showCloseButton = false;
        // The navigation controller starts with root, so popping back from the form leaves root on
        // top, which the edit tests wait for.
        navigation = UI::NavigationController::create(root);
        window->setRootViewController(navigation);
        driver->settle();
        // The navigation controller is settled onto the window before the push, so the push runs
        // on a controller that is already on screen.
        navigation->pushViewController(form, true);
        driver->settle();
        return form;
    }

    static std::shared_ptr<UI::TextField> field(Form& form, int row)
    {
        // cellForRowAtIndexPath gives no cell for a row that is off screen, so the result is null
        // there; callers that dereference it expect the row to be visible.
        auto cell = std::dynamic_pointer_cast<TextInputTableViewCell>(
            form.tableView->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(row, 0)));
        return cell ? cell->textField.get() : nullptr;
    }

    // Types the four rows from the first, the return key moving on; the last return closes the keyboard.
    void fill(Form& form, const std::vector<std::string>& texts)
    {
        // Each text goes into whichever field has focus: "\n" is the return key moving focus on.
        // With three texts, as in DoneAddsTheChildClosesAndHandsTheNameBack, focus is left on the
        // email field for the test to type into.
        ASSERT_TRUE(driver->tap(*field(form, 0)));
        for (const auto& text : texts) {
            // The focused field is looked up again on each pass because the previous return key
            // moved focus; the assertions stop the test if the return left no text field focused.
            auto responder = UI::Responder::currentFirstResponder();
            ASSERT_TRUE(responder);
            auto* current = dynamic_cast<UI::TextField*>(responder.get());
            ASSERT_TRUE(current);
            // Text already in the field, such as an edit-mode entry, is deleted character by
            // character, so the typed text replaces it instead of being appended.
            while (!current->text().empty())
                current->deleteBackward();
            ASSERT_TRUE(driver->type(text + "\n"));
        }
    }

    void pickPhoto(Form& form, const CG::ImagePtr& picture)
    {
        // With the camera available from SetUp, the tap presents the picker on the form itself,
        // not on root.
        ASSERT_TRUE(driver->tap(*form.header->photoButton.get()));
        auto picker = std::dynamic_pointer_cast<UI::ImagePickerController>(form.presentedViewController());
        ASSERT_TRUE(picker);
        // Picking hands the image straight to the form; the settle lets the picker close and the
        // header update.
        picker->pickImage(picture);
        driver->settle();
    }

    // The teacher's only child, as the manage-students grid lists it.
    std::shared_ptr<Student> loadChild()
    {
        std::vector<std::shared_ptr<Student>> students;
        bool loaded = false;
        // students answers through a callback, so the result is only read once the flag is set;
        // the tests that call this have added exactly one child beforehand.
        user->students([&](std::vector<std::shared_ptr<Student>> list) {
            students = std::move(list);
            loaded = true;
        });
        waitUntil([&] { return loaded; });
        EXPECT_EQ(students.size(), 1u);
        return students.empty() ? nullptr : students[0];
    }

    // Backend records are the server's copy; pinned records are the device's offline copy.
    static std::vector<nlohmann::json> backendStudents() { return Cloud::testing::backendRecords("Student"); }
    static std::vector<nlohmann::json> pinnedStudents() { return Cloud::testing::pinnedRecords("Student"); }
    std::vector<std::string> listedStudents() const
    {
        // An absent key and a value that is not a list of strings both read as an empty list.
        auto value = user->objectForKey("students");
        return value ? value->stringList().value_or(std::vector<std::string> {}) : std::vector<std::string> {};
    }
    static std::vector<std::string> storedUserList()
    {
        auto users = Cloud::testing::backendRecords("@User");
        // A user record without a "students" field reads as an empty list, so an empty result
        // holds both before the first add and after the last delete.
        if (users.empty() || !users[0]["data"].contains("students"))
            return {};
        return users[0]["data"]["students"].get<std::vector<std::string>>();
    }

    // Every toolbar on screen draws its buttons in black, the screen's own toolbar included: it was made with the
    // scene, before the screen set the toolbars' tint. (A snapshot's tolerance lets a few buttons of the wrong
    // colour through.)
    void expectToolbarButtonsBlack(const UI::View& view, const std::string& name, int& toolbars)
    {
        // Hidden toolbars are neither checked nor counted.
        if (auto* bar = dynamic_cast<const UI::Toolbar*>(&view); bar && !bar->isHidden()) {
            ++toolbars;
            EXPECT_FALSE(bar->itemViews().empty()) << name;
            for (auto& item : bar->itemViews())
                EXPECT_EQ(item->tintColor(), CG::Color::blackColor()) << name << ": " << item->visibleText();
        }
        // The walk covers every subview at every depth, so toolbars inside presented screens are
        // found too.
        for (auto& subview : view.subviews())
            expectToolbarButtonsBlack(*subview, name, toolbars);
    }

    // The visible toolbars are checked first: there must be exactly one, with black buttons. The
    // window is then rendered at scale 2. When KEEPSAKE_UPDATE_REFERENCES is "1", the render
    // becomes the new reference and nothing is compared.
    void expectSnapshot(const std::string& name)
    {
        driver->settle();
        int toolbars = 0;
        expectToolbarButtonsBlack(*window, name, toolbars);
        EXPECT_EQ(toolbars, 1) << name;
        const std::string reference = std::string(KEEPSAKE_STUDENTS_PROFILE_REFERENCES) + "/" + name + ".png";
        const char* update = std::getenv("KEEPSAKE_UPDATE_REFERENCES");
        if (update && std::string(update) == "1") {
            // Writing the reference returns early, so a run that updates references passes without
            // comparing anything.
            ASSERT_TRUE(Render::Renderer::writePNG(*window, reference, 2));
            return;
        }
        auto image = Render::Renderer::snapshot(*window, 2);
        auto expected = CG::Image::imageWithContentsOfFile(reference);
        ASSERT_TRUE(image && expected) << "missing reference " << reference;
        // The sizes must match before the loop, which reads the reference at the image's indices.
        ASSERT_EQ(image->pixels().size(), expected->pixels().size());
        std::size_t differing = 0;
        // Pixels are stepped four bytes at a time, one byte per channel; a pixel counts as
        // differing when any channel is more than 16 apart.
        for (std::size_t i = 0; i < image->pixels().size(); i += 4)
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(image->pixels()[i + c]) - int(expected->pixels()[i + c])) > 16) {
                    ++differing;
                    // The break counts a pixel once, however many of its channels differ.
                    break;
                }
        // The share of differing pixels must stay below 0.5%. For example, on a 200 × 100 render
        // (20000 pixels), 99 differing pixels pass and 100 fail, since the comparison is strict.
        EXPECT_LT(double(differing) / double(image->pixels().size() / 4), 0.005) << name;
    }

    std::shared_ptr<User> user;
    std::shared_ptr<UI::Window> window;
    std::shared_ptr<UI::ViewController> root;
    // Set only by pushEditForm and by the tests that push the roster grid; null in tests that only
    // present the form.
    std::shared_ptr<UI::NavigationController> navigation;
    std::unique_ptr<Testing::Driver> driver;
    // Filled by the form's didDissmiss callback, in call order, for the whole test.
    std::vector<std::optional<std::string>> dismissedWith;
};

// In add mode the four rows start empty and show their own placeholder, caption and icon. Nothing
// can be saved yet, and the only way out is the close button.
TEST_F(StudentProfileTest, AddModeStartsEmptyWithItsPlaceholdersAndNothingToPress)
{
    auto form = presentAddForm();
    struct Row {
        const char* placeholder;
        const char* caption;
        const char* icon;
    };
    // Expected values for rows 0 to 3, in table order.
    const Row rows[] = { { "First Name", "First Name", "nameIcon" }, { "Last Name", "Last Name", "nameIcon" },
        { "123 456 7890", "Parent Phone", "phoneIcon" }, { "parent@example.com", "Parent Email", "emailIcon" } };
    for (int r = 0; r < 4; ++r) {
        auto cell = std::dynamic_pointer_cast<TextInputTableViewCell>(
            form->tableView->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(r, 0)));
        ASSERT_TRUE(cell) << r;
        EXPECT_EQ(cell->textField->text(), "");
        // Each field's tag equals its row index.
        EXPECT_EQ(cell->textField->tag(), r);
        EXPECT_EQ(cell->textField->attributedPlaceholder(), Form::stringForPlaceholder(rows[r].placeholder));
        EXPECT_EQ(cell->labelView->text(), rows[r].caption);
        ASSERT_TRUE(cell->labelImage->image());
        EXPECT_EQ(cell->labelImage->image()->name(), rows[r].icon);
    }
    // Placeholders are drawn in black at 30% opacity, whatever the text.
    EXPECT_EQ(Form::stringForPlaceholder("x").attributes().foregroundColor, CG::Color::rgba(0, 0, 0, 0.3));
    EXPECT_EQ(form->title(), "Add Student");
    EXPECT_FALSE(form->addAnotherDeleteButton->isEnabled());
    EXPECT_FALSE(form->doneSaveButton->isEnabled());
    // In add mode the title item has no title; the form's own title reads "Add Student".
    EXPECT_FALSE(form->titleItem->title());
    // The close control is the nav bar's right item, drawn with the "deleteIcon" image.
    auto close = form->navBar->topItem()->rightBarButtonItem();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->image(), CG::Image::imageNamed("deleteIcon"));
    expectSnapshot("profile-add");
}

TEST_F(StudentProfileTest, DoneAddsTheChildClosesAndHandsTheNameBack)
{
    auto form = presentAddForm();
    // Only three fields are filled here, so Done stays disabled while the email field is still
    // empty and focused.
    fill(*form, { "Sam", "Lee", "555 0100" });
    EXPECT_FALSE(form->doneSaveButton->isEnabled());
    // The fourth return closes the keyboard, leaving no first responder, and enables both buttons.
    ASSERT_TRUE(driver->type("sam.parent@example.com\n"));
    EXPECT_FALSE(UI::Responder::currentFirstResponder());
    EXPECT_TRUE(form->doneSaveButton->isEnabled());
    EXPECT_TRUE(form->addAnotherDeleteButton->isEnabled());
    pickPhoto(*form, photo(90));

    ASSERT_TRUE(driver->tap("doneSave"));
    // The save runs asynchronously; the callback marks its end.
    waitUntil([&] { return !dismissedWith.empty(); });
    driver->settle();

    // The name handed back is the first and last names joined by a space.
    EXPECT_EQ(dismissedWith, (std::vector<std::optional<std::string>> { std::string("Sam Lee") }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    auto stored = backendStudents();
    ASSERT_EQ(stored.size(), 1u);
    const auto& data = stored[0]["data"];
    EXPECT_EQ(data["firstName"], "Sam");
    EXPECT_EQ(data["lastName"], "Lee");
    EXPECT_EQ(data["parentPhone"], "555 0100");
    EXPECT_EQ(data["parentEmail"], "sam.parent@example.com");
    // The picked photo is stored as a backend File.
    EXPECT_EQ(data["studentImage"]["__type"], "File");
    EXPECT_EQ(pinnedStudents().size(), 1u);
    // The in-memory list holds exactly the new child's id, and the backend's user record holds the
    // same list.
    EXPECT_EQ(listedStudents(), std::vector<std::string> { stored[0]["id"].get<std::string>() });
    EXPECT_EQ(storedUserList(), listedStudents());
}

// Add-another stores one child and clears the form (photo included) for the next; a second tap on the now
// disabled button adds nothing. The name handed back after Done is the child just added even when the form
// was cleared while the refresh ran.
TEST_F(StudentProfileTest, AddAnotherStoresOneChildAndStartsAFreshForm)
{
    auto form = presentAddForm();
    fill(*form, { "Ana", "Ruiz", "555 0101", "ana.home@example.com" });
    pickPhoto(*form, photo(60));
    ASSERT_TRUE(driver->tap("addAnotherDelete"));
    // The second tap lands on a button that the first tap's reset has disabled, so it must not add
    // a second child.
    ASSERT_TRUE(driver->tap("addAnotherDelete"));
    EXPECT_EQ(backendStudents().size(), 1u);
    EXPECT_EQ(backendStudents()[0]["data"]["studentImage"]["__type"], "File");
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(field(*form, r)->text(), "") << r;
        // The form's stored entry for each row is cleared along with the visible text.
        EXPECT_FALSE(form->input[r]) << r;
    }
    EXPECT_FALSE(form->image);
    // With the photo cleared, the photo button shows the camera icon again.
    EXPECT_EQ(form->header->photoButton->imageView()->image(), CG::Image::imageNamed("addStudentCameraIcon"));
    EXPECT_FALSE(form->addAnotherDeleteButton->isEnabled());
    EXPECT_FALSE(form->doneSaveButton->isEnabled());

    fill(*form, { "Ben", "Okafor", "555 0102", "ben.home@example.com" });
    // Held completions keep the Done save in flight while Done is tapped again, Add-another is
    // tapped, and the fields are reset. Only then are the completions released.
    Cloud::testing::holdCompletions(true);
    ASSERT_TRUE(driver->tap("doneSave"));
    ASSERT_TRUE(driver->tap("doneSave"));
    ASSERT_TRUE(driver->tap("addAnotherDelete"));
    form->resetFields();
    Cloud::testing::holdCompletions(false);
    Cloud::testing::releaseAllCompletions();
    waitUntil([&] { return !dismissedWith.empty(); });
    driver->settle();
    // Exactly one dismissal, carrying the name typed before the reset rather than the now empty
    // fields.
    EXPECT_EQ(dismissedWith, (std::vector<std::optional<std::string>> { std::string("Ben Okafor") }));
    auto stored = backendStudents();
    ASSERT_EQ(stored.size(), 2u);
    // The second child was added after the form cleared its photo, so its record has no image.
    EXPECT_FALSE(stored[1]["data"].contains("studentImage"));
    EXPECT_EQ(listedStudents().size(), 2u);
    EXPECT_EQ(storedUserList(), listedStudents());
}

// The child's save, or the save of the teacher's list that names it, fails: nothing is confirmed, the form keeps
// what was typed, and no child is left in the backend outside the roster.
TEST_F(StudentProfileTest, AFailedAddIsReportedAndTheFormKeepsWhatWasTyped)
{
    // Each case fails the next save of either the child record or the teacher's user record, from
    // either button. After each failure the alert, the kept text, the enabled Done button and four
    // empty lists are checked.
    auto form = presentAddForm();
    fill(*form, { "Cy", "Park", "555 0103", "cy.home@example.com" });
    struct Case {
        const char* button;
        const char* failing;
    } cases[] = { { "doneSave", "Student" }, { "addAnotherDelete", "Student" }, { "doneSave", "@User" },
        { "addAnotherDelete", "@User" } };
    for (auto [button, failing] : cases) {
        SCOPED_TRACE(std::string(button) + " " + failing);
        // failNext affects only the next save of that class, so each tap hits exactly one failure.
        Cloud::testing::failNext(Cloud::testing::Operation::Save, failing);
        ASSERT_TRUE(driver->tap(button));
        ASSERT_TRUE(driver->alertOnScreen()) << button;
        EXPECT_TRUE(driver->alertShowsText("Save failed."));
        EXPECT_TRUE(driver->alertShowsText(
            "There was an error connecting to the server, and changes couldn't be saved. To save changes, try again."));
        ASSERT_TRUE(driver->answerAlert("Okay"));
        EXPECT_EQ(root->presentedViewController(), form) << button;
        EXPECT_EQ(field(*form, 0)->text(), "Cy");
        EXPECT_EQ(field(*form, 3)->text(), "cy.home@example.com");
        EXPECT_TRUE(form->doneSaveButton->isEnabled());
        driver->settle();
        EXPECT_TRUE(dismissedWith.empty());
        // When the user-record save fails, the child saved just before must not remain in the
        // backend or in the device's copy.
        EXPECT_TRUE(backendStudents().empty());
        EXPECT_TRUE(pinnedStudents().empty());
        EXPECT_TRUE(listedStudents().empty());
        EXPECT_TRUE(storedUserList().empty());
    }

    // With no failure armed, the same typed entries save on the next tap, and exactly one child
    // results.
    ASSERT_TRUE(driver->tap("doneSave"));
    waitUntil([&] { return !dismissedWith.empty(); });
    EXPECT_EQ(backendStudents().size(), 1u);
    EXPECT_EQ(storedUserList(), listedStudents());
    EXPECT_EQ(listedStudents(), std::vector<std::string> { backendStudents()[0]["id"].get<std::string>() });
}

// A field emptied after the buttons were enabled, and not left yet, must not store a child without a name.
TEST_F(StudentProfileTest, NoChildIsStoredWithAnEmptyEntry)
{
    auto form = presentAddForm();
    fill(*form, { "Di", "Moss", "555 0104", "di.home@example.com" });
    ASSERT_TRUE(form->doneSaveButton->isEnabled());
    // The text is set directly, without the keyboard, so the field is emptied but never left.
    field(*form, 1)->setText(std::string());
    ASSERT_TRUE(driver->tap("doneSave"));
    ASSERT_TRUE(driver->tap("addAnotherDelete"));
    EXPECT_TRUE(backendStudents().empty());
    EXPECT_TRUE(dismissedWith.empty());
    // After the blocked tap, Done is disabled again, matching the now empty last name.
    EXPECT_FALSE(form->doneSaveButton->isEnabled());
}

// The same on Save in edit mode: a name emptied and not left yet does not reach the stored child.
TEST_F(StudentProfileTest, NoEmptyNameIsSavedInEditMode)
{
    ASSERT_TRUE(Student::addStudent("Di", "Moss", "555 0104", "di.home@example.com", nullptr));
    auto form = pushEditForm(loadChild());
    ASSERT_TRUE(driver->tap(*field(*form, 2)));
    // Typing appends to the stored phone, so "555 0104" becomes "555 01045"; that change is what
    // enables Save.
    ASSERT_TRUE(driver->type("5\n"));
    // Called directly with a null sender, this closes the keyboard the way a tap beside the fields
    // does.
    form->viewWasTapped(nullptr);
    driver->settle();
    ASSERT_TRUE(form->doneSaveButton->isEnabled());
    field(*form, 1)->setText(std::string());
    ASSERT_TRUE(driver->tap("doneSave"));
    driver->settle();
    EXPECT_EQ(navigation->topViewController(), form);
    EXPECT_FALSE(form->doneSaveButton->isEnabled());
    EXPECT_FALSE(form->activityIndicator->isAnimating());
    // Background work is allowed to finish before the backend is read, so a late save would show
    // up in these checks.
    NS::waitForBackgroundIdle();
    driver->settle();
    EXPECT_EQ(backendStudents().at(0)["data"]["lastName"], "Moss");
    // The phone edit is not stored either: the whole save is refused, not just the empty name.
    EXPECT_EQ(backendStudents().at(0)["data"]["parentPhone"], "555 0104");
}

// A row never shown before that gets a reused cell shows its own entry (empty, none was taken), not the text the
// cell had; typed text survives scrolling away. On a window where the form's table is two rows high, the rows
// scrolled into view get the cells of the rows that went.
TEST_F(StudentProfileTest, RowsKeepTheirOwnTextWhenCellsAreReused)
{
    const double header = 150, row = 64;
    auto bounds = window->frame();
    // 2 × 64 + 108 = 236 points, which makes the table exactly 128 points high: two rows.
    window->setFrame({ bounds.x(), bounds.y(), bounds.width(), 2 * row + 108 }); // the bars take 108 points
    auto form = presentAddForm();
    ASSERT_EQ(form->tableView->frame().height(), 2 * row);
    // The 150-point header is taller than the 128-point table, so at first no row is visible.
    ASSERT_TRUE(form->tableView->indexPathsForVisibleRows().empty());
    auto scrollTo = [&](double y) {
        // The scroll is relative, so the distance to the target offset is passed and the result
        // checked for an exact match.
        ASSERT_TRUE(driver->scroll("studentForm", y - form->tableView->contentOffset().y));
        ASSERT_EQ(form->tableView->contentOffset().y, y);
    };
    auto cellOfRow
        = [&](int r) { return form->tableView->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(r, 0)); };

    // An offset of 150 scrolls past the header, showing rows 0 and 1.
    scrollTo(header);
    ASSERT_TRUE(driver->tap(*field(*form, 0)));
    ASSERT_TRUE(driver->type("Eve"));
    ASSERT_TRUE(driver->tap(*field(*form, 1)));
    ASSERT_TRUE(driver->type("Hart"));
    form->viewWasTapped(nullptr);
    driver->settle();
    // Scrolled back to 150 in case the keyboard's inset moved the table, so that the cells
    // recorded next are those of rows 0 and 1.
    scrollTo(header);
    std::set<std::shared_ptr<UI::TableViewCell>> typedInto { cellOfRow(0), cellOfRow(1) };

    // An offset of 150 + 128 = 278 shows rows 2 and 3, which have never been shown and must take
    // the two cells typed into.
    scrollTo(header + 2 * row);
    for (int r : { 2, 3 }) {
        ASSERT_TRUE(field(*form, r)) << r;
        EXPECT_TRUE(typedInto.contains(cellOfRow(r))) << "row " << r << " got a new cell";
        EXPECT_EQ(field(*form, r)->text(), "") << r;
    }
    scrollTo(header);
    EXPECT_EQ(field(*form, 0)->text(), "Eve");
    EXPECT_EQ(field(*form, 1)->text(), "Hart");
}

TEST_F(StudentProfileTest, EditModeShowsTheChildAndSavesAChangedPhoneAndPhoto)
{
    // No phone is given, so row 2 must show an empty field.
    ASSERT_TRUE(Student::addStudent("Fay", "Ng", std::nullopt, "fay.home@example.com", nullptr));
    auto child = loadChild();
    auto form = pushEditForm(child);

    EXPECT_EQ(field(*form, 0)->text(), "Fay");
    EXPECT_EQ(field(*form, 1)->text(), "Ng");
    EXPECT_EQ(field(*form, 2)->text(), "");
    EXPECT_EQ(field(*form, 3)->text(), "fay.home@example.com");
    EXPECT_EQ(form->addAnotherDeleteButton->title(), "Delete");
    EXPECT_EQ(form->doneSaveButton->title(), "Save");
    EXPECT_TRUE(form->addAnotherDeleteButton->isEnabled());
    // In edit mode Delete is usable at once, but Save stays disabled until something changes.
    EXPECT_FALSE(form->doneSaveButton->isEnabled());
    EXPECT_FALSE(form->navBar->topItem()->rightBarButtonItem());
    // The title item shows the child's first name.
    EXPECT_EQ(form->titleItem->title(), "Fay");
    EXPECT_TRUE(form->header->photoButton->isEnabled());
    expectSnapshot("profile-edit");

    ASSERT_TRUE(driver->tap(*field(*form, 2)));
    ASSERT_TRUE(driver->type("555 0105\n"));
    // Closing the keyboard ends editing of the phone field, after which Save is enabled.
    form->viewWasTapped(nullptr);
    driver->settle();
    EXPECT_TRUE(form->doneSaveButton->isEnabled());
    auto picture = photo(30);
    pickPhoto(*form, picture);
    // The button shows the very image object that was picked.
    EXPECT_EQ(form->header->photoButton->imageForState(UI::ControlState::Normal), picture);

    ASSERT_TRUE(driver->tap("doneSave"));
    // A successful save pops the form, leaving root on top.
    waitUntil([&] { return navigation->topViewController() == root; });
    auto stored = backendStudents();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["data"]["parentPhone"], "555 0105");
    EXPECT_EQ(stored[0]["data"]["firstName"], "Fay");
    EXPECT_EQ(stored[0]["data"]["studentImage"]["__type"], "File");
    auto pinned = pinnedStudents();
    ASSERT_EQ(pinned.size(), 1u);
    EXPECT_EQ(pinned[0]["data"]["parentPhone"], "555 0105");
    EXPECT_EQ(pinned[0]["data"]["studentImage"]["__type"], "File");
}

TEST_F(StudentProfileTest, AFailedSaveKeepsTheFormAndASecondTapSavesAgain)
{
    // The child is stored without a photo.
    ASSERT_TRUE(Student::addStudent("Gil", "Roy", "555 0106", "gil.home@example.com", nullptr));
    auto child = loadChild();
    auto form = pushEditForm(child);
    ASSERT_TRUE(driver->tap(*field(*form, 0)));
    // The text is appended to the stored name, so "Gil" becomes "Gils".
    ASSERT_TRUE(driver->type("s\n"));
    form->viewWasTapped(nullptr);
    driver->settle();

    Cloud::testing::failNext(Cloud::testing::Operation::Save, "Student");
    ASSERT_TRUE(driver->tap("doneSave"));
    waitUntil([&] { return driver->alertOnScreen() != nullptr; });
    EXPECT_TRUE(driver->alertShowsText("Save failed."));
    ASSERT_TRUE(driver->answerAlert("Okay"));
    EXPECT_EQ(navigation->topViewController(), form);
    // After the failure the spinner has stopped, the typed name is still there, and the backend
    // still holds the old name.
    EXPECT_FALSE(form->activityIndicator->isAnimating());
    EXPECT_EQ(field(*form, 0)->text(), "Gils");
    EXPECT_EQ(backendStudents()[0]["data"]["firstName"], "Gil");

    // No failure is armed, so the second tap stores "Gils" and pops the form.
    ASSERT_TRUE(driver->tap("doneSave"));
    waitUntil([&] { return navigation->topViewController() == root; });
    EXPECT_EQ(backendStudents()[0]["data"]["firstName"], "Gils");
}

TEST_F(StudentProfileTest, DeleteRemovesTheChildFromEveryListAndAFailureKeepsIt)
{
    ASSERT_TRUE(Student::addStudent("Hal", "Ito", "555 0107", "hal.home@example.com", nullptr));
    // Read straight after the add, so the in-memory list is expected to hold the new child's id
    // already.
    auto id = listedStudents()[0];
    auto child = loadChild();
    // A moment tagged with this child, so the test can check where the moment goes after the
    // delete.
    ASSERT_TRUE(Moment::createMoment(
        true, Moment::StudentList { child }, std::nullopt, "blocks", photo(), std::nullopt, std::nullopt));
    auto momentId = Cloud::testing::backendRecords("Moment").at(0)["id"].get<std::string>();
    auto form = pushEditForm(child);

    // No class is named, so the next delete of any kind fails.
    Cloud::testing::failNext(Cloud::testing::Operation::Delete);
    ASSERT_TRUE(driver->tap("addAnotherDelete"));
    EXPECT_TRUE(driver->alertShowsText("Delete failed."));
    EXPECT_TRUE(driver->alertShowsText("There was an error connecting to the server, and and the student could not be "
                                       "deleted. To delete student, try again."));
    ASSERT_TRUE(driver->answerAlert("Okay"));
    EXPECT_EQ(navigation->topViewController(), form);
    EXPECT_EQ(backendStudents().size(), 1u);
    EXPECT_EQ(listedStudents(), std::vector<std::string> { id });

    // The capture records log output from here on; the successful delete is only recognised by
    // "success" appearing in it.
    NS::LogCapture log;
    ASSERT_TRUE(driver->tap("addAnotherDelete"));
    waitUntil([&] { return log.contains("success"); });
    driver->settle();
    EXPECT_EQ(navigation->topViewController(), root);
    EXPECT_TRUE(backendStudents().empty());
    EXPECT_TRUE(pinnedStudents().empty());
    EXPECT_TRUE(listedStudents().empty());
    EXPECT_TRUE(storedUserList().empty());
    // The child's moment stays, and stays reachable: untagged now.
    EXPECT_EQ(Cloud::testing::backendRecords("Moment").size(), 1u);
    // After the delete, the moment's id sits in the teacher's untaggedMoments, both in memory and
    // in the backend's user record.
    EXPECT_EQ(user->idListForKey("untaggedMoments"), std::vector<std::string> { momentId });
    EXPECT_EQ(
        Cloud::testing::backendRecords("@User").at(0)["data"]["untaggedMoments"], nlohmann::json::array({ momentId }));
}

// The roster through the screens that open the form: the archive adds two children (Add-another, then Done,
// confirmed by an alert with the name); the manage grid opens one child for editing (new phone and photo) and
// deletes the other. Each step is checked in the backend, in the device's copy and in the teacher's list.
TEST_F(StudentProfileTest, TheArchiveAndTheRosterGridAddEditAndDeleteChildren)
{
    auto archive = UI::Storyboard::instantiateViewController("Main", "TKArchiveNavigationController").value();
    window->setRootViewController(archive);
    driver->settle();
    // The archive's Add button presents the form in add mode with its close button, as the three
    // checks below confirm.
    ASSERT_TRUE(driver->tap("Add"));
    auto form = std::dynamic_pointer_cast<Form>(archive->presentedViewController());
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->editMode);
    EXPECT_TRUE(form->showCloseButton);
    EXPECT_FALSE(form->student);
    fill(*form, { "Mia", "Lee", "555 0100", "mia.home@example.com" });
    ASSERT_TRUE(driver->tap("addAnotherDelete"));
    // Add-another keeps the form open, so its end is detected as one stored child and a form that
    // is no longer busy; no alert follows.
    waitUntil([&] { return backendStudents().size() == 1 && !form->isBusy(); });
    driver->settle();
    EXPECT_FALSE(driver->alertOnScreen());
    fill(*form, { "Noah", "Park", "555 0200", "noah.home@example.com" });
    ASSERT_TRUE(driver->tap("doneSave"));
    // Done confirms with an alert naming the child, which has to be answered before anything else
    // can be checked.
    waitUntil([&] { return driver->alertOnScreen() != nullptr; });
    EXPECT_TRUE(driver->alertShowsText("Student Added"));
    EXPECT_TRUE(driver->alertShowsText("Student Noah Park successfully added!"));
    ASSERT_TRUE(driver->answerAlert("Okay"));
    driver->settle();

    // Compares first name to phone in the backend and in the pinned copy, and compares the set of
    // ids with both copies of the teacher's list. The ids are sorted first, so the order of the
    // lists is not compared.
    auto expectChildren = [&](const std::map<std::string, std::string>& phoneByName) {
        std::map<std::string, std::string> backend, pinned;
        std::vector<std::string> ids;
        for (auto& row : backendStudents()) {
            backend[row["data"]["firstName"].get<std::string>()] = row["data"]["parentPhone"].get<std::string>();
            ids.push_back(row["id"].get<std::string>());
        }
        for (auto& row : pinnedStudents())
            pinned[row["data"]["firstName"].get<std::string>()] = row["data"]["parentPhone"].get<std::string>();
        EXPECT_EQ(backend, phoneByName);
        EXPECT_EQ(pinned, phoneByName);
        auto listed = listedStudents();
        std::sort(ids.begin(), ids.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, ids);
        auto stored = storedUserList();
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(stored, ids);
    };
    expectChildren({ { "Mia", "555 0100" }, { "Noah", "555 0200" } });

    // The roster grid, as the settings screen pushes it.
    auto grid = TKManageStudentsViewController::create();
    navigation = UI::NavigationController::create(grid);
    window->setRootViewController(navigation);
    driver->settle();
    // The grid loads its children asynchronously, so the test waits for both before tapping a
    // tile.
    waitUntil([&] { return grid->students.size() == 2; });
    driver->settle();
    auto tile = [&](int item) {
        return grid->collectionView()->cellForItemAtIndexPath(NS::IndexPath::indexPathForItem(item, 0));
    };
    ASSERT_TRUE(tile(0));
    ASSERT_TRUE(driver->tap(*tile(0)));
    form = std::dynamic_pointer_cast<Form>(navigation->topViewController());
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->editMode);
    EXPECT_FALSE(form->showCloseButton);
    // Tile 0 opens the grid's first child in edit mode, without a close button.
    EXPECT_EQ(form->student, grid->students[0]);
    EXPECT_EQ(form->student->displayName(), "Mia");
    // The grid shows no title while the form is on top of it; it reads "Manage Students" again
    // once the form is popped.
    EXPECT_FALSE(grid->title());
    ASSERT_TRUE(driver->tap(*field(*form, 2)));
    // The stored phone is deleted character by character, so the typed number replaces it.
    while (!field(*form, 2)->text().empty())
        field(*form, 2)->deleteBackward();
    ASSERT_TRUE(driver->type("555 0111\n"));
    form->viewWasTapped(nullptr);
    driver->settle();
    pickPhoto(*form, photo(40));
    ASSERT_TRUE(driver->tap("doneSave"));
    waitUntil([&] { return navigation->topViewController() == grid; });
    driver->settle();
    EXPECT_EQ(grid->title(), "Manage Students");
    expectChildren({ { "Mia", "555 0111" }, { "Noah", "555 0200" } });
    // Only Mia was given a photo, in both the backend and the device's copy.
    for (auto& row : backendStudents())
        EXPECT_EQ(row["data"].contains("studentImage"), row["data"]["firstName"] == "Mia");
    for (auto& row : pinnedStudents())
        EXPECT_EQ(row["data"].contains("studentImage"), row["data"]["firstName"] == "Mia");

    // The grid reloads after the save, so its list is awaited again before tile 1 is used.
    waitUntil([&] { return grid->students.size() == 2; });
    driver->settle();
    ASSERT_TRUE(tile(1));
    ASSERT_TRUE(driver->tap(*tile(1)));
    form = std::dynamic_pointer_cast<Form>(navigation->topViewController());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->student->displayName(), "Noah");
    ASSERT_TRUE(driver->tap("addAnotherDelete"));
    waitUntil([&] { return navigation->topViewController() == grid; });
    waitUntil([&] { return grid->students.size() == 1; });
    // The teacher's list is saved in the background after the form has gone.
    waitUntil([&] { return storedUserList().size() == 1; });
    expectChildren({ { "Mia", "555 0111" } });
}

// A child whose photo the roster grid shows: its form ends with the photo shown and the photo button usable, a
// new photo is picked and saved, and back on the grid the tile shows the new photo, never the old one.
TEST_F(StudentProfileTest, AChildsShownPhotoIsReplacedFromTheRosterGrid)
{
    ASSERT_TRUE(Student::addStudent("Jo", "Kim", "555 0109", "jo.home@example.com", photo(20)));
    auto grid = TKManageStudentsViewController::create();
    navigation = UI::NavigationController::create(grid);
    window->setRootViewController(navigation);
    driver->settle();
    // Returns the first byte of the first tile's photo, or -1 while there is no tile, the picture
    // is hidden, or it has no image yet.
    auto tilePhotoShade = [&]() -> int {
        auto tile = std::dynamic_pointer_cast<StudentCollectionViewCell>(
            grid->collectionView()->cellForItemAtIndexPath(NS::IndexPath::indexPathForItem(0, 0)));
        if (!tile || tile->pictureImageView->isHidden() || !tile->pictureImageView->image())
            return -1;
        return tile->pictureImageView->image()->pixels().at(0);
    };
    waitUntil([&] { return tilePhotoShade() >= 0; });
    // The stored photo made with photo(20) reads below 128 here.
    EXPECT_LT(tilePhotoShade(), 128);

    ASSERT_TRUE(driver->tap(*grid->collectionView()->cellForItemAtIndexPath(NS::IndexPath::indexPathForItem(0, 0))));
    auto form = std::dynamic_pointer_cast<Form>(navigation->topViewController());
    ASSERT_TRUE(form && form->header);
    // The test waits until the button's normal image has the width it expects, then for background
    // work to finish, and only then checks that the button is usable.
    waitUntil([&] {
        auto shown = form->header->photoButton->imageForState(UI::ControlState::Normal);
        return shown && shown->pixelWidth() == 8;
    });
    NS::waitForBackgroundIdle();
    driver->settle();
    EXPECT_TRUE(form->header->photoButton->isEnabled());

    // The replacement, made with photo(235), should read above 128 on the tile.
    pickPhoto(*form, photo(235));
    ASSERT_TRUE(form->doneSaveButton->isEnabled());
    ASSERT_TRUE(driver->tap("doneSave"));
    waitUntil([&] { return navigation->topViewController() == grid; });
    waitUntil([&] { return grid->students.size() == 1; });
    // Three rounds of background idle and settling give the save, the grid reload and the tile's
    // image load time to follow one another.
    for (int i = 0; i < 3; ++i) {
        NS::waitForBackgroundIdle();
        driver->settle();
    }
    EXPECT_GT(tilePhotoShade(), 128) << "the tile shows the old photo";
}

// The photo shown is the photo that will be saved: cancelling the picker keeps it, asking for the header
// again shows it, and without a camera or library the button does nothing.
TEST_F(StudentProfileTest, ThePickedPhotoStaysUntilAnotherIsPicked)
{
    auto form = presentAddForm();
    auto picture = photo(150);
    pickPhoto(*form, picture);
    ASSERT_TRUE(driver->tap(*form->header->photoButton.get()));
    auto picker = std::dynamic_pointer_cast<UI::ImagePickerController>(form->presentedViewController());
    ASSERT_TRUE(picker);
    // Cancelling the picker keeps the photo picked before.
    picker->cancel();
    driver->settle();
    EXPECT_EQ(form->image, picture);
    // Reloading the table asks for the header again; the new header must show the kept photo, not
    // the camera icon.
    form->tableView->reloadData();
    driver->settle();
    EXPECT_EQ(form->header->photoButton->imageForState(UI::ControlState::Normal), picture);

    UI::ImagePickerController::setCameraAvailableForTesting(false);
    ASSERT_TRUE(driver->tap(*form->header->photoButton.get()));
    // Without a camera, the tap shows nothing when the photo library is unavailable too; when the
    // library is available, whatever screen it presents is closed so the next step starts clean.
    if (!UI::ImagePickerController::isSourceTypeAvailable(UI::ImagePickerControllerSourceType::PhotoLibrary))
        EXPECT_EQ(form->presentedViewController(), nullptr);
    else if (auto shown = form->presentedViewController())
        shown->dismissViewControllerAnimated(false);
    driver->settle();

    UI::ImagePickerController::setCameraAvailableForTesting(true);
    // With the camera available but "isSimulator" set to true, the tap presents nothing and the
    // photo is kept.
    NS::UserDefaults::standardUserDefaults().setBool(true, "isSimulator");
    ASSERT_TRUE(driver->tap(*form->header->photoButton.get()));
    EXPECT_EQ(form->presentedViewController(), nullptr);
    EXPECT_EQ(form->image, picture);
}

// Escape closes the camera and the photo library as their Cancel does: the form under them stays, with its photo.
TEST_F(StudentProfileTest, EscapeCancelsThePicker)
{
    auto form = presentAddForm();
    auto picture = photo(150);
    pickPhoto(*form, picture);
    const auto library = keepsake::testing::makeTempDir("keepsake-pictures");
    ::setenv("KEEPSAKE_PHOTO_LIBRARY", library.c_str(), 1);
    for (auto source :
        { UI::ImagePickerControllerSourceType::Camera, UI::ImagePickerControllerSourceType::PhotoLibrary }) {
        // On the first pass the camera is available and the camera picker opens; on the second it
        // is not, and the library picker opens instead.
        UI::ImagePickerController::setCameraAvailableForTesting(source == UI::ImagePickerControllerSourceType::Camera);
        ASSERT_TRUE(driver->tap(*form->header->photoButton.get()));
        auto picker = std::dynamic_pointer_cast<UI::ImagePickerController>(form->presentedViewController());
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->sourceType(), source);
        // Escape goes through the same close controls as the form's own keys; only the picker
        // closes, and the form stays presented on root.
        EXPECT_TRUE(Host::KeyCommands::closePresentedScreen(*window, closeControlSelectors()));
        driver->settle();
        EXPECT_EQ(form->presentedViewController(), nullptr);
        EXPECT_EQ(root->presentedViewController(), form);
        EXPECT_EQ(form->image, picture);
    }
}

TEST_F(StudentProfileTest, CloseDismissesWithoutAddingAlsoWithNobodySignedIn)
{
    auto form = presentAddForm();
    fill(*form, { "Ida", "Ko", "555 0108", "ida.home@example.com" });
    // Closing discards the typed entries: nothing is stored and didDissmiss is not called.
    ASSERT_TRUE(driver->tap("close"));
    waitUntil([&] { return root->presentedViewController() == nullptr; });
    EXPECT_TRUE(backendStudents().empty());
    EXPECT_TRUE(dismissedWith.empty());

    // After logout no teacher is signed in, and the form must still open and close.
    User::logout();
    driver->settle();
    form = presentAddForm();
    ASSERT_TRUE(driver->tap("close"));
    driver->settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(StudentProfileTest, TheTableMakesRoomForTheKeyboardAndTapsBesideTheFieldsCloseIt)
{
    auto form = presentAddForm();
    ASSERT_TRUE(driver->tap(*field(*form, 0)));
    auto insets = form->tableView->contentInset();
    // Focusing a field sets the table's bottom inset to the keyboard's height.
    EXPECT_EQ(insets.bottom, UI::Keyboard::height());
    EXPECT_EQ(insets.right, 0);
    ASSERT_TRUE(driver->tap(*field(*form, 1)));
    EXPECT_TRUE(field(*form, 1)->isFirstResponder());
    // A tap on the table beside the fields ends editing and sets the insets back to zero.
    ASSERT_TRUE(driver->tap("studentForm"));
    EXPECT_FALSE(UI::Responder::currentFirstResponder());
    EXPECT_EQ(form->tableView->contentInset(), (CG::EdgeInsets { 0, 0, 0, 0 }));
}

// The desktop's keys on the add form: Tab walks its fields in order, Escape closes it as its close button does.
TEST_F(StudentProfileTest, DesktopKeysWalkTheFieldsAndEscapeCloses)
{
    auto form = presentAddForm();
    // With nothing focused, the first Tab focuses row 0 and each further Tab moves to the next
    // row.
    for (int i : { 0, 1, 2 }) {
        ASSERT_TRUE(Host::KeyCommands::focusNextField(*window));
        EXPECT_TRUE(field(*form, i)->isFirstResponder()) << i;
    }
    // Escape closes the add form without storing anything.
    EXPECT_TRUE(Host::KeyCommands::closePresentedScreen(*window, closeControlSelectors()));
    waitUntil([&] { return root->presentedViewController() == nullptr; });
    EXPECT_TRUE(backendStudents().empty());
}

} // namespace
