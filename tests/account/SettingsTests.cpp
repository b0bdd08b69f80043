/*
 * Tests the settings screen as a logged-in teacher reaches it. Each test starts after a real
 * sign-in through the login form, with the screen presented in its own navigation controller. The
 * fixture holds the screen only through a weak pointer, so a test can prove that closing or
 * logging out releases it. table() and row() reach the screen through that pointer and fetch cells
 * from section 0 by index. The cases cover the rows' contents, pushing the student grid, the
 * keyboard's inset and discarded typing, closing by key, and logout clearing the session on the
 * device and in the backend.
 */
#include "AccountFixture.h"

#include "account/ButtonTableViewCell.h"
#include "account/TKLoginViewController.h"
#include "account/TKSettingsViewController.h"
#include "app/CloseControls.h"
#include "model/Student.h"
#include "model/User.h"
#include "students/TextInputTableViewCell.h"

#include <Cloud/User.h>
#include <Host/KeyCommands.h>
#include <NS/Data.h>
#include <NS/RunLoop.h>
#include <NS/UserDefaults.h>
#include <UI/ClassRegistry.h>
#include <UI/Keyboard.h>
#include <UI/NavigationController.h>
#include <UI/Storyboard.h>
#include <UI/Window.h>

#include <filesystem>

namespace {

// Stands in for the manage-students grid in a build that does not have it yet.
class GridStandIn : public UI::ViewController {
public:
    static std::shared_ptr<GridStandIn> create() { return std::shared_ptr<GridStandIn>(new GridStandIn); }
};

class SettingsTest : public AccountTest {
protected:
    // A fatal assertion here, or inside open(), marks the test as failed, and gtest then skips the
    // test body. Asserting a current user before open() makes sure settings is only shown to a
    // signed-in teacher.
    void SetUp() override
    {
        AccountTest::SetUp();
        createAccount("ann@school.org", "correct horse battery");
        launch();
        typeInto("emailField", "ann@school.org");
        typeInto("passwordField", "correct horse battery\n");
        settle();
        ASSERT_TRUE(User::currentUser());
        open();
    }

    // Opens the settings as the camera screen does: a new screen inside its own navigation controller.
    void open()
    {
        auto screen = NS::as<TKSettingsViewController>(
            UI::Storyboard::instantiateViewController("Main", "TKSettingsViewController").value());
        ASSERT_TRUE(screen);
        auto navigation = UI::NavigationController::create(screen);
        // Presented with animation; settle lets the animation complete so that isVisible() holds
        // when it is asserted.
        m_driver->window().rootViewController()->presentViewController(navigation, true);
        settle();
        // Assigned only after presenting. The weak pointer never keeps the screen alive itself, so
        // expired() tells whether anything else still holds it.
        settings = screen;
        ASSERT_TRUE(screen->isVisible());
    }

    // Valid only while the screen is alive; tests call it before closing or logging out.
    std::shared_ptr<UI::TableView> table() { return settings.lock()->tableView.get(); }
    // Returns row r of section 0 cast to Cell, or null when the cell is of another class, which
    // the tests assert against.
    template <class Cell> std::shared_ptr<Cell> row(int r)
    {
        return NS::as<Cell>(table()->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(r, 0)));
    }

    std::weak_ptr<TKSettingsViewController> settings;
};

TEST_F(SettingsTest, ShowsTheFiveRows)
{
    auto screen = settings.lock();
    EXPECT_EQ(screen->numberOfSectionsInTableView(*table()), 1);
    EXPECT_EQ(screen->numberOfRowsInSection(*table(), 0), 5);
    // Section 3 does not exist in a one-section table; asking for it shows that the row count
    // ignores the section argument.
    EXPECT_EQ(screen->numberOfRowsInSection(*table(), 3), 5) << "any section";

    struct TextRow {
        const char* icon;
        const char* caption;
        const char* placeholder;
        bool secure;
    };
    const TextRow textRows[] = {
        { "nameIcon", "Name", "First Last", false },
        { "phoneIcon", "Email", "123 456 7890", false },
        { "passwordIcon", "Password", "teacher@school.org", true },
    };
    // Rows 0 to 2 are text inputs, checked against textRows by the same index.
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        auto cell = row<TextInputTableViewCell>(r);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->labelImage->image(), CG::Image::imageNamed(textRows[r].icon));
        EXPECT_EQ(cell->labelView->text(), textRows[r].caption);
        auto placeholder = cell->textField->attributedPlaceholder();
        ASSERT_TRUE(placeholder);
        EXPECT_EQ(placeholder->string(), textRows[r].placeholder);
        // The placeholder colour is checked on its attributes, not on the text field's own colour.
        EXPECT_EQ(placeholder->attributes().foregroundColor, CG::Color::rgba(0, 0, 0, 0.3));
        EXPECT_EQ(cell->textField->isSecureTextEntry(), textRows[r].secure);
    }
    const std::pair<const char*, const char*> buttonRows[]
        = { { "addStudentDark", "Manage Students" }, { "logoutIcon", "Logout" } };
    // Rows 3 and 4 are buttons, looked up at r - 3; for example, row 4 maps to buttonRows[1], the
    // "Logout" row.
    for (int r = 3; r < 5; ++r) {
        SCOPED_TRACE(r);
        auto cell = row<ButtonTableViewCell>(r);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->labelImage->image(), CG::Image::imageNamed(buttonRows[r - 3].first));
        EXPECT_EQ(cell->labelView->text(), buttonRows[r - 3].second);
        EXPECT_EQ(cell->gestureRecognizers().size(), 1u);
    }
}

// One tap, one grid, however often the row was configured; the settings stay below it.
TEST_F(SettingsTest, ManageStudentsPushesOneGrid)
{
    if (!UI::ClassRegistry::shared().contains("TKManageStudentsViewController"))
        UI::registerClass<GridStandIn>("TKManageStudentsViewController");
    // Reloading three times configures each cell again. The single recognizer counted below shows
    // that configuring a cell does not add recognizers.
    for (int i = 0; i < 3; ++i)
        table()->reloadData();
    settle();
    EXPECT_EQ(row<ButtonTableViewCell>(3)->gestureRecognizers().size(), 1u);
    ASSERT_TRUE(driver().tap("Manage Students"));
    settle();
    auto navigation = settings.lock()->navigationController();
    ASSERT_TRUE(navigation);
    // Two controllers: the settings screen at the bottom and the pushed grid on top.
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto grid = UI::ClassRegistry::shared().find("TKManageStudentsViewController");
    EXPECT_TRUE(grid->isKind(*navigation->topViewController()));
}

// What is typed is neither kept nor sent; the keyboard sets the table's bottom inset while it is up.
TEST_F(SettingsTest, TypedTextGoesAndTheKeyboardInsetsTheTable)
{
    // Backend user records are snapshotted before any typing, to be compared after the screen is
    // closed.
    auto before = Cloud::testing::backendRecords(Cloud::User::cloudClassName());
    // With a keyboard height of 216, the expected bottom inset is that same 216.
    UI::Keyboard::setHeight(216);
    ASSERT_TRUE(driver().tap(*row<TextInputTableViewCell>(0)->textField));
    ASSERT_TRUE(driver().type("Someone Else"));
    EXPECT_EQ(table()->contentInset(), (CG::EdgeInsets { 0, 0, 216, 0 }));
    // Taps the "Email" caption, which lies beside the fields rather than on one.
    ASSERT_TRUE(driver().tap("Email"));
    EXPECT_FALSE(UI::Responder::currentFirstResponder()) << "a tap beside the fields closes the keyboard";
    EXPECT_EQ(table()->contentInset(), (CG::EdgeInsets {}));

    ASSERT_TRUE(driver().tap("Close"));
    settle();
    EXPECT_TRUE(settings.expired()) << "closing releases the screen";
    // Reopening builds a new screen, so the empty name field shows the earlier text was not kept.
    open();
    EXPECT_EQ(row<TextInputTableViewCell>(0)->textField->text(), "");
    EXPECT_EQ(Cloud::testing::backendRecords(Cloud::User::cloudClassName()), before);
}

TEST_F(SettingsTest, EscapeCloses)
{
    // Goes through the host's key-command path with the app's close-control selectors, the same
    // route an Escape press takes.
    EXPECT_TRUE(Host::KeyCommands::closePresentedScreen(m_driver->window(), closeControlSelectors()));
    settle();
    EXPECT_TRUE(settings.expired());
}

// Logout ends the session everywhere, forgets the device's copies, shows the login screen in a navigation
// controller and lets the settings go; after a relaunch nothing of the teacher's is readable.
TEST_F(SettingsTest, LogoutLogsOut)
{
    // Adds one student and waits for the refresh, so that one Student record is pinned on the
    // device before logout.
    ASSERT_TRUE(Student::addStudent("Mia", "Lee", "", "", nullptr));
    std::optional<bool> refreshed;
    User::currentUser()->refreshStudents([&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return refreshed.has_value(); }));
    ASSERT_EQ(Cloud::testing::pinnedRecords("Student").size(), 1u);
    const auto sessionFile = Cloud::testing::sessionFilePath();
    ASSERT_TRUE(std::filesystem::exists(sessionFile));
    // The token is read from the session file so that after logout it can be checked as ended in
    // the backend, not just deleted locally.
    const auto token = std::string(NS::Data::dataWithContentsOfFile(sessionFile)->stringView());
    ASSERT_TRUE(Cloud::testing::isSessionLive(token));

    ASSERT_TRUE(driver().tap("Logout"));
    settle();
    auto navigation = NS::as<UI::NavigationController>(m_driver->window().rootViewController());
    ASSERT_TRUE(navigation);
    EXPECT_TRUE(NS::as<TKLoginViewController>(navigation->topViewController()));
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    // The flag is read at the next launch to choose the first screen.
    EXPECT_EQ(NS::UserDefaults::standardUserDefaults().objectForKey("is_logged_in"), nlohmann::json(false));
    EXPECT_FALSE(Cloud::User::currentUser());
    EXPECT_FALSE(std::filesystem::exists(sessionFile));
    EXPECT_FALSE(Cloud::testing::isSessionLive(token)) << "ended in the backend";
    EXPECT_TRUE(Cloud::testing::pinnedRecords("Student").empty());
    EXPECT_TRUE(settings.expired()) << "no settings screen is left behind, observing the keyboard";
    EXPECT_EQ(Cloud::testing::backendRecords("Student").size(), 1u) << "the child stays in the backend";

    // Quitting and launching again shows the login screen as the window's root, with no user and
    // nothing pinned.
    quit();
    launch();
    EXPECT_TRUE(NS::as<TKLoginViewController>(m_driver->window().rootViewController()));
    EXPECT_FALSE(Cloud::User::currentUser());
    EXPECT_TRUE(Cloud::testing::pinnedRecords("Student").empty());
}

} // namespace
