#include "DriverFixture.h"

#include "support/TempHome.h"

#include <CG/Image.h>

namespace {

using driver_testing::DriverTest;
using Testing::Driver;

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
    save->setEnabled(false);
    driver.tap(*save);
    EXPECT_EQ(saves, 2);
    save->superview()->setHidden(true);
    EXPECT_FALSE(driver.tap(*save));
}

TEST_F(DriverTest, TypesIntoTheFocusedViewOnly)
{
    Driver driver(window);
    EXPECT_FALSE(driver.type("lost"));
    ASSERT_TRUE(driver.tap("field"));
    EXPECT_TRUE(driver.type("Ça va\n"));
    EXPECT_EQ(field->typed, "Ça va\n");
}

TEST_F(DriverTest, ScrollsTheNearestScrollView)
{
    auto list = UI::ScrollView::create({ 0, 140, 200, 100 });
    list->setContentSize({ 200, 400 });
    auto row = UI::Label::create({ 0, 0, 200, 40 });
    row->setText("Row 1");
    list->addSubview(row);
    screen->view()->addSubview(list);
    Driver driver(window);
    EXPECT_TRUE(driver.scroll("Row 1", 120));
    EXPECT_EQ(list->contentOffset().y, 120);
    EXPECT_TRUE(driver.scroll("Row 1", 1000));
    EXPECT_EQ(list->contentOffset().y, 300); // no further than the content
    EXPECT_FALSE(driver.scroll("title", 10)); // not inside a scroll view
    list->setScrollEnabled(false);
    EXPECT_FALSE(driver.scroll("Row 1", -10));
    EXPECT_EQ(list->contentOffset().y, 300);
}

TEST_F(DriverTest, AnswersTheAlertOnTop)
{
    Driver driver(window);
    EXPECT_FALSE(driver.answerAlert("Okay"));
    presentAlert();
    EXPECT_FALSE(driver.answerAlert("Cancel"));
    EXPECT_FALSE(driver.answerAlert("Save")); // on the screen below, not the alert
    EXPECT_TRUE(driver.answerAlert("Okay"));
    EXPECT_EQ(okays, 1);
    EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(DriverTest, DumpsTheTreeAndSnapshotsTheWindow)
{
    Driver driver(window);
    field->becomeFirstResponder();
    auto dump = driver.dumpTree();
    EXPECT_NE(dump.find("  View (0 0; 200 x 300)\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("    Label (10 10; 180 x 30) #title \"Moments\"\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Button (10 50; 80 x 40) @saveButton \"Save\"\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Save\" hidden\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("#field focused\n"), std::string::npos) << dump;

    auto path = keepsake::testing::makeTempDir("snapshot") + "/screen.png";
    ASSERT_TRUE(driver.snapshot(path));
    auto image = CG::Image::imageWithContentsOfFile(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 400); // the screen's scale, 2
    EXPECT_EQ(image->pixelAt(2, 2), CG::Color::whiteColor());
    EXPECT_FALSE(driver.snapshot("/nonexistent-folder/screen.png"));
}

} // namespace
