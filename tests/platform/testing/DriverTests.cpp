/*
 * Checks how Testing::Driver, built on the fixture's window, finds views and acts on them. Queries
 * match an accessibility identifier, an outlet name, visible text or a class name, with an
 * optional "#n" suffix that picks the n-th match in screen order. The actions are tapping, typing
 * into the focused view, scrolling the nearest scroll view, settling the main run loop and
 * answering the topmost alert. The tests also check the text dump of the view tree, PNG snapshots
 * and checks on visible text. Hidden or off-screen views count as absent throughout.
 */
#include "DriverFixture.h"

#include "support/TempHome.h"

#include <CG/Image.h>
#include <UI/AlertController.h>
#include <UI/TextField.h>

namespace {

using driver_testing::DriverTest;
using Testing::Driver;

// One query string is tried as identifier, outlet name and visible text; an empty or unmatched
// query gives a null pointer.
TEST_F(DriverTest, FindsByIdentifierOutletAndVisibleTextSkippingHiddenViews)
{
    Driver driver(window);
    EXPECT_EQ(driver.find("title"), title);
    EXPECT_EQ(driver.find("Moments"), title);
    EXPECT_EQ(driver.find("saveButton"), save);
    EXPECT_EQ(driver.find("Save"), save); // the hidden twin on top is not found
    EXPECT_FALSE(driver.find("Nothing"));
    EXPECT_FALSE(driver.find(""));
    title->setHidden(true);
    EXPECT_FALSE(driver.find("title"));
}

TEST_F(DriverTest, TapsReachControlsAndMissingOrHiddenViewsFail)
{
    Driver driver(window);
    EXPECT_TRUE(driver.tap("Save"));
    EXPECT_TRUE(driver.tap("saveButton"));
    EXPECT_EQ(saves, 2);
    EXPECT_FALSE(driver.tap("Nothing"));
    // The tap's own result is not checked here, only that a disabled button's handler does not
    // run.
    save->setEnabled(false);
    driver.tap(*save);
    EXPECT_EQ(saves, 2);
    // `save` itself is still visible; hiding its root view is enough to make the tap fail.
    save->superview()->setHidden(true);
    EXPECT_FALSE(driver.tap(*save));
}

TEST_F(DriverTest, TypesIntoTheFocusedViewOnly)
{
    Driver driver(window);
    // Nothing is first responder yet, so there is nowhere to type and the step reports false.
    EXPECT_FALSE(driver.type("lost"));
    ASSERT_TRUE(driver.tap("field"));
    // Non-ASCII letters and a newline reach insertText unchanged.
    EXPECT_TRUE(driver.type("Ça va\n"));
    EXPECT_EQ(field->typed, "Ça va\n");
}

TEST_F(DriverTest, ScrollsTheNearestScrollView)
{
    // 100 points high with 400 of content, so the largest offset is 400 − 100 = 300.
    auto list = UI::ScrollView::create({ 0, 140, 200, 100 });
    list->setContentSize({ 200, 400 });
    auto row = UI::Label::create({ 0, 0, 200, 40 });
    row->setText("Row 1");
    list->addSubview(row);
    screen->view()->addSubview(list);
    Driver driver(window);
    EXPECT_TRUE(driver.scroll("Row 1", 120));
    EXPECT_EQ(list->contentOffset().y, 120);
    // 1000 asks past the end and is clamped to 300.
    EXPECT_TRUE(driver.scroll("Row 1", 1000));
    EXPECT_EQ(list->contentOffset().y, 300); // no further than the content
    EXPECT_FALSE(driver.scroll("title", 10)); // not inside a scroll view
    // With scrolling disabled the step fails and the offset stays at 300.
    list->setScrollEnabled(false);
    EXPECT_FALSE(driver.scroll("Row 1", -10));
    EXPECT_EQ(list->contentOffset().y, 300);
}

// A screen's repeating work (a camera preview) slower than its interval is due again after every round; settling
// runs it but is not held by it, while posted work, however it chains, is all done.
TEST_F(DriverTest, SettlingIsNotHeldByRepeatingWork)
{
    // The manual clock moves only when the test advances it, so timer due times are fully
    // controlled.
    auto clock = std::make_shared<NS::ManualClock>();
    auto& loop = NS::RunLoop::main();
    loop.setClock(clock);
    int frames = 0, chained = 0;
    // Repeats every 33; since each run advances the clock by 50, the timer is already overdue
    // again when a round ends.
    auto preview = loop.scheduleTimer(NS::Duration(33), true, [&] {
        ++frames;
        clock->advance(NS::Duration(50)); // a frame that takes longer than the interval
    });
    // Each run posts itself again until `chained` reaches 5, so settle has to keep draining newly
    // posted work.
    std::function<void()> chain = [&] {
        if (++chained < 5)
            NS::dispatchMain(chain);
    };
    NS::dispatchMain(chain);
    // Makes the first timer fire due before settling starts.
    clock->advance(NS::Duration(33));
    Driver(window).settle();
    EXPECT_EQ(chained, 5);
    // Bounds rather than an exact count: settle must run the timer at least once but must not loop
    // on it.
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 3);
    // The timer is stopped and the loop's clock cleared so later tests run on the default clock.
    preview->invalidate();
    loop.setClock(nullptr);
}

TEST_F(DriverTest, AnswersTheAlertOnTop)
{
    Driver driver(window);
    // No alert is presented, so there is nothing to answer.
    EXPECT_FALSE(driver.answerAlert("Okay"));
    presentAlert();
    EXPECT_FALSE(driver.answerAlert("Cancel"));
    EXPECT_FALSE(driver.answerAlert("Save")); // on the screen below, not the alert
    EXPECT_TRUE(driver.answerAlert("Okay"));
    EXPECT_EQ(okays, 1);
    // Tapping Okay dismissed the alert through its handler, so nothing is presented any more.
    EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(DriverTest, DumpsTheTreeAndSnapshotsTheWindow)
{
    Driver driver(window);
    field->becomeFirstResponder();
    auto dump = driver.dumpTree();
    // Each line is indented two spaces per depth and gives the class, "x y; w x h", then
    // #identifier, @outlet, quoted text and the flags hidden or focused.
    EXPECT_NE(dump.find("  View (0 0; 200 x 300)\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("    Label (10 10; 180 x 30) #title \"Moments\"\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Button (10 50; 80 x 40) @saveButton \"Save\"\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Save\" hidden\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("#field focused\n"), std::string::npos) << dump;

    auto path = keepsake::testing::makeTempDir("snapshot") + "/screen.png";
    ASSERT_TRUE(driver.snapshot(path));
    auto image = CG::Image::imageWithContentsOfFile(path);
    ASSERT_TRUE(image);
    // The window is 200 points wide; at scale 2 that gives 200 × 2 = 400 pixels.
    EXPECT_EQ(image->pixelWidth(), 400); // the screen's scale, 2
    // Pixel (2, 2) is 1 × 1 points in, on the root's white background and left of the title, which
    // starts at (10, 10).
    EXPECT_EQ(image->pixelAt(2, 2), CG::Color::whiteColor());
    // A folder that does not exist makes the write fail, and snapshot reports false.
    EXPECT_FALSE(driver.snapshot("/nonexistent-folder/screen.png"));
}

TEST_F(DriverTest, IndexedQueriesCountMatchesInScreenOrder)
{
    // Three rows whose fields share an outlet name, added bottom row first; a label whose text ends in "#2".
    std::vector<std::shared_ptr<UI::TextField>> rows;
    // Rows are added at y 250, 150, 200, so screen order is rows[1] (150), rows[2] (200), rows[0]
    // (250): that is why #0 gives rows[1].
    for (double y : { 250.0, 150.0, 200.0 }) {
        auto row = UI::TextField::create({ 10, y, 180, 30 });
        row->setText("row at " + std::to_string(int(y)));
        screen->view()->addSubview(row);
        UI::OutletNames::record(row, "textField");
        rows.push_back(row);
    }
    auto numbered = UI::Label::create({ 10, 280, 90, 20 });
    numbered->setText("Moment #2");
    screen->view()->addSubview(numbered);
    auto sideBySide = UI::Label::create({ 100, 280, 90, 20 });
    sideBySide->setText("Moment #2");
    screen->view()->addSubview(sideBySide);

    Driver driver(window);
    EXPECT_EQ(driver.find("textField#0"), rows[1]);
    EXPECT_EQ(driver.find("textField#1"), rows[2]);
    EXPECT_EQ(driver.find("textField#2"), rows[0]);
    // Only three matches exist, so index 3 is out of range.
    EXPECT_FALSE(driver.find("textField#3"));
    EXPECT_EQ(driver.find("Moment #2"), sideBySide); // as written first: the topmost of the two
    // Both labels are at y 280; the one at x 10 comes before the one at x 100.
    EXPECT_EQ(driver.find("Moment #2#0"), numbered); // left before right on one line
    EXPECT_EQ(driver.find("Moment #2#1"), sideBySide);
    // Views with neither identifier, outlet nor text are reached by class name.
    EXPECT_EQ(driver.find("TextField#2"), rows[0]);
    EXPECT_EQ(driver.find("Save#0"), save); // the hidden twin is not counted
    EXPECT_FALSE(driver.find("Save#1"));
    // An empty name, an empty index and a non-numeric index all give no view.
    EXPECT_FALSE(driver.find("#1"));
    EXPECT_FALSE(driver.find("textField#"));
    EXPECT_FALSE(driver.find("textField#x"));
    // findMatches returns every match, counted the same way as the indexes.
    ASSERT_EQ(driver.findMatches("textField").size(), 3u);
    EXPECT_TRUE(driver.tap("textField#2"));
    EXPECT_TRUE(rows[0]->isFirstResponder());
}

TEST_F(DriverTest, TapsOnlyWhatIsOnScreenAndChecksTexts)
{
    // Four rows 100 points high in a list 100 points high, scrolled so that row 1 is half out of sight.
    auto list = UI::ScrollView::create({ 0, 140, 200, 100 });
    list->setContentSize({ 200, 400 });
    std::vector<int> tapped;
    for (int i = 0; i < 4; ++i) {
        auto row = UI::Button::create(UI::ButtonType::System, { 0, i * 100.0, 200, 100 });
        row->setTitle("Row " + std::to_string(i));
        row->addHandler([&tapped, i](NS::Object*) { tapped.push_back(i); }, UI::ControlEvents::TouchUpInside);
        list->addSubview(row);
    }
    screen->view()->addSubview(list);
    list->setContentOffset({ 0, 150 });
    Driver driver(window);

    EXPECT_TRUE(driver.tap("Row 1")); // its visible lower half
    EXPECT_TRUE(driver.tap("Row 2"));
    EXPECT_FALSE(driver.tap("Row 0")); // scrolled out of sight: nothing under it is tapped instead
    EXPECT_FALSE(driver.tap("Row 3"));
    EXPECT_EQ(tapped, (std::vector<int> { 1, 2 }));

    EXPECT_TRUE(driver.showsText("Row 2"));
    EXPECT_TRUE(driver.showsText("Moments"));
    EXPECT_FALSE(driver.showsText("Row 0"));
    // Text must match whole, so a prefix of "Row 2" does not count.
    EXPECT_FALSE(driver.showsText("Row"));
    EXPECT_FALSE(driver.showsText(""));
    title->setHidden(true);
    EXPECT_FALSE(driver.showsText("Moments"));

    EXPECT_FALSE(driver.alertOnScreen());
    EXPECT_FALSE(driver.alertShowsText("Save failed."));
    auto alert = UI::AlertController::create("Save failed.", "Try again later.");
    alert->addAction(UI::AlertAction::create("OK", UI::AlertActionStyle::Default));
    // Although presented with animation, the alert is reported as on screen straight away.
    screen->presentViewController(alert, true);
    EXPECT_EQ(driver.alertOnScreen(), alert);
    EXPECT_TRUE(driver.alertShowsText("Save failed."));
    EXPECT_TRUE(driver.alertShowsText("Try again later."));
    // Button titles are not alert text; only the title and message are, and only as exact strings.
    EXPECT_FALSE(driver.alertShowsText("OK"));
    EXPECT_FALSE(driver.alertShowsText("Save failed"));
    EXPECT_TRUE(driver.answerAlert("OK"));
    // Answering dismissed the alert, so its texts are no longer found.
    EXPECT_FALSE(driver.alertShowsText("Save failed."));
}

TEST_F(DriverTest, DumpShowsPlaceholdersAndSecureEntry)
{
    // A secure field shows one bullet for each of the three characters and is flagged secure; its
    // placeholder is shown as well.
    auto password = UI::TextField::create({ 10, 150, 180, 30 });
    password->setPlaceholder("Password");
    password->setSecureTextEntry(true);
    password->setText("abc");
    screen->view()->addSubview(password);
    auto email = UI::TextField::create({ 10, 190, 180, 30 });
    email->setAttributedPlaceholder(UI::AttributedString("E-mail \"work\""));
    screen->view()->addSubview(email);
    auto dump = Driver(window).dumpTree();
    EXPECT_NE(dump.find("TextField (10 150; 180 x 30) \"•••\" placeholder=\"Password\" secure\n"), std::string::npos)
        << dump;
    // Quotes inside a placeholder are escaped with a backslash in the dump; with no text, no
    // quoted text comes before it.
    EXPECT_NE(dump.find("TextField (10 190; 180 x 30) placeholder=\"E-mail \\\"work\\\"\"\n"), std::string::npos)
        << dump;
}

} // namespace
