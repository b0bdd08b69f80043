#include <Picker/HorizontalPickerView.h>

#include <Render/Renderer.h>
#include <Testing/Driver.h>
#include <UI/UIKit.h>

#include <NS/NotificationCenter.h>
#include <NS/RunLoop.h>

#include "support/Snapshot.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using Picker::HorizontalPickerView;
using Picker::HorizontalPickerViewStyle;

// Feeds the picker and writes down what it is asked and told.
class Categories : public Picker::HorizontalPickerViewDataSource, public Picker::HorizontalPickerViewDelegate {
public:
    std::vector<std::optional<std::string>> titles { "Self Regulation", "Social & Emotional", "Language & Literacy",
        "All", "Math & Science", "Motor Skills", "Social Science", "Arts" };
    std::vector<int> imagesAsked;
    std::vector<int> selected;
    CG::ImagePtr image;

    int numberOfItemsInPickerView(HorizontalPickerView&) override { return int(titles.size()); }
    std::optional<std::string> titleForItem(HorizontalPickerView&, int item) override
    {
        return titles.at(std::size_t(item));
    }
    CG::ImagePtr imageForItem(HorizontalPickerView&, int item) override
    {
        imagesAsked.push_back(item);
        return image;
    }
    void didSelectItem(HorizontalPickerView&, int item) override { selected.push_back(item); }
};

// A 375-point window with the picker as the student screen makes it: 50 high, fonts at 20, white, wheel
// look, fading ends.
struct PickerTest : ::testing::Test {
    std::shared_ptr<UI::Window> window;
    std::shared_ptr<UI::ViewController> screen;
    std::shared_ptr<Categories> categories = std::make_shared<Categories>();
    std::shared_ptr<HorizontalPickerView> picker;

    void SetUp() override
    {
        UI::Application::sharedApplication().reset();
        window = UI::Window::create({ 0, 0, 375, 120 });
        screen = UI::ViewController::create();
        screen->view()->setBackgroundColor(CG::Color::whiteColor());
        picker = HorizontalPickerView::create({ 0, 40, 375, 50 });
        picker->setDelegate(categories);
        picker->setDataSource(categories);
        picker->setFont(*CG::Font::fontWithName("HelveticaNeue-Light", 20));
        picker->setBackgroundColor(CG::Color::whiteColor());
        picker->setSelectedFont(*CG::Font::fontWithName("HelveticaNeue-Bold", 20));
        picker->setStyle(HorizontalPickerViewStyle::Wheel);
        picker->setFadesEdges(true);
        picker->reloadData();
        screen->view()->addSubview(picker);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        window.reset();
        UI::Application::sharedApplication().reset();
        NS::RunLoop::main().reset();
        NS::NotificationCenter::defaultCenter().removeAll();
    }
    double middleOf(int item) const { return picker->placementOfItem(item).frame.midX(); }
};

TEST_F(PickerTest, StartsOnTheFourthItemAndReloadingKeepsTheSelectionQuietly)
{
    EXPECT_EQ(picker->numberOfItems(), 8);
    EXPECT_EQ(picker->selectedItem(), 3);
    EXPECT_NEAR(middleOf(3), 187.5, 0.01);
    EXPECT_TRUE(categories->imagesAsked.empty()); // every item has a title

    picker->selectItem(6);
    EXPECT_TRUE(categories->selected.empty()); // a selection by program is not reported unless asked
    picker->reloadData();
    EXPECT_EQ(picker->selectedItem(), 6);
    EXPECT_NEAR(middleOf(6), 187.5, 0.01);

    // Fewer items: the last one; none: no selection; more again: the one kept.
    categories->titles.resize(5);
    picker->reloadData();
    EXPECT_EQ(picker->selectedItem(), 4);
    categories->titles.clear();
    picker->reloadData();
    EXPECT_EQ(picker->selectedItem(), -1);
    EXPECT_EQ(picker->subviews().size(), 0u);
    categories->titles = { "A", std::nullopt, "", "D", "E", "F" };
    picker->reloadData();
    EXPECT_EQ(picker->selectedItem(), 4);
    EXPECT_TRUE(categories->selected.empty());
    // Images are asked for only where there is no title, and shown there.
    EXPECT_EQ(categories->imagesAsked, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(picker->titleOfItem(2), "");
    EXPECT_EQ(picker->itemView(0)->visibleText(), "A");

    // A picker whose items come later starts where it was told to.
    auto later = HorizontalPickerView::create({ 0, 0, 375, 50 });
    later->setStartingItem(1);
    later->setDataSource(categories);
    later->reloadData();
    EXPECT_EQ(later->selectedItem(), 1);
    EXPECT_EQ(HorizontalPickerView::create()->selectedItem(), -1); // nothing to select without a data source
}

TEST_F(PickerTest, TapsAndSwipesSelectAndReport)
{
    Testing::Driver driver(window);
    EXPECT_FALSE(driver.tap("Arts")); // turned out of sight on the wheel
    EXPECT_TRUE(picker->itemView(7)->isHidden());
    EXPECT_TRUE(categories->selected.empty());

    // A long swipe stops at the last item and settles there.
    EXPECT_TRUE(driver.scroll("All", 2000, 0));
    EXPECT_EQ(categories->selected, (std::vector<int> { 7 }));
    EXPECT_EQ(picker->selectedItem(), 7);
    EXPECT_NEAR(middleOf(7), 187.5, 0.01);

    EXPECT_TRUE(driver.tap("Social Science"));
    EXPECT_EQ(categories->selected, (std::vector<int> { 7, 6 }));
    EXPECT_NEAR(middleOf(6), 187.5, 0.01);
    EXPECT_TRUE(driver.tap("Social Science")); // tapping the selected item reports it again
    ASSERT_FALSE(categories->selected.empty()); // the list only grows from here
    EXPECT_EQ(categories->selected.back(), 6);

    // A swipe that ends between two items settles on the nearer one and centres it.
    picker->scrollToItem(5);
    const double at5 = picker->offset();
    picker->scrollToItem(6);
    const double toPrevious = picker->offset() - at5;
    EXPECT_GT(toPrevious, 0);
    picker->swipeBy(-0.45 * toPrevious);
    EXPECT_EQ(picker->selectedItem(), 6); // nothing changes before the swipe ends
    picker->endSwipe();
    EXPECT_EQ(categories->selected.back(), 6);
    picker->swipeBy(-0.55 * toPrevious);
    picker->endSwipe();
    EXPECT_EQ(categories->selected.back(), 5);
    EXPECT_NEAR(middleOf(5), 187.5, 0.01);

    // Swipes by program or driver never leave the strip.
    picker->swipeBy(-1e9);
    EXPECT_NEAR(middleOf(0), 187.5, 0.01);
    picker->swipeBy(std::nan(""));
    EXPECT_NEAR(middleOf(0), 187.5, 0.01);
    picker->setUserInteractionEnabled(false);
    EXPECT_FALSE(driver.scroll("Self Regulation", 100, 0));
}

// A selection asked for past either end settles on the item at that end, and the delegate hears of that item.
TEST_F(PickerTest, ASelectionPastTheEndsTellsTheItemAtThatEnd)
{
    picker->selectItem(99, false, true);
    EXPECT_EQ(picker->selectedItem(), 7);
    EXPECT_NEAR(middleOf(7), 187.5, 0.01);
    picker->selectItem(-5, false, true);
    EXPECT_EQ(picker->selectedItem(), 0);
    EXPECT_EQ(categories->selected, (std::vector<int> { 7, 0 }));
}

TEST_F(PickerTest, TheWheelNarrowsItemsTowardsTheEndsAndTheFlatStripDoesNot)
{
    auto middle = picker->placementOfItem(3), next = picker->placementOfItem(4), far = picker->placementOfItem(7);
    EXPECT_GT(middle.squeeze, 0.9);
    EXPECT_LT(next.squeeze, middle.squeeze);
    EXPECT_TRUE(next.visible);
    EXPECT_FALSE(far.visible);
    EXPECT_EQ(picker->itemView(4)->frame(), next.frame); // taps land where the item is drawn
    EXPECT_GE(picker->placementOfItem(0).frame.x(), 0); // nothing is placed beyond the ends
    EXPECT_LE(picker->placementOfItem(6).frame.maxX(), 375);

    picker->setStyle(HorizontalPickerViewStyle::Flat);
    for (int i = 0; i < picker->numberOfItems(); ++i)
        EXPECT_EQ(picker->placementOfItem(i).squeeze, 1) << i;
    EXPECT_NEAR(picker->placementOfItem(4).frame.x(), picker->placementOfItem(3).frame.maxX(), 1e-9);
    EXPECT_FALSE(picker->placementOfItem(7).visible);
}

// On the wheel an item that reaches past a quarter turn shows its part before the turn, as narrow as the wheel
// makes that part, and is cut where it turns away: it is not pressed whole into the room that is left. So how
// far a title runs on past the turn changes nothing of what shows of its beginning.
TEST_F(PickerTest, AnItemReachingPastTheQuarterTurnIsCutThereNotPressedIntoWhatIsLeft)
{
    picker->selectItem(1); // "Language & Literacy" reaches past the right end's quarter turn
    const auto cut = picker->placementOfItem(2);
    ASSERT_TRUE(cut.visible);
    EXPECT_GT(cut.hiddenAfter, 0);
    EXPECT_EQ(cut.hiddenBefore, 0);
    EXPECT_NEAR(cut.frame.maxX(), 375, 0.01);
    // The wheel narrows the strip the more the farther from the middle: the part that shows is narrowed more
    // than the strip is where the item begins.
    const double radius = 375.0 / 2;
    const double nearAngle = std::asin((cut.frame.x() - radius) / radius);
    EXPECT_LT(cut.squeeze, std::cos(nearAngle));

    struct Case {
        std::string title;
    };
    for (const auto& c : { Case { "Language & Literacy and Reading Together at Home" }, Case { "Language" } }) {
        SCOPED_TRACE(c.title);
        categories->titles[2] = c.title;
        picker->reloadData();
        picker->selectItem(1);
        const auto other = picker->placementOfItem(2);
        if (other.hiddenAfter > 0) {
            // The same beginning, placed and narrowed the same; only more of it has turned away.
            EXPECT_NEAR(other.frame.x(), cut.frame.x(), 1e-9);
            EXPECT_NEAR(other.squeeze, cut.squeeze, 1e-9);
            EXPECT_GT(other.hiddenAfter, cut.hiddenAfter);
        } else {
            // A short title fits before the turn: whole, and narrowed less than the cut one.
            EXPECT_LT(other.frame.maxX(), 375);
            EXPECT_GT(other.squeeze, cut.squeeze);
        }
    }
    EXPECT_FALSE(picker->placementOfItem(7).visible); // turned wholly out of sight
}

TEST_F(PickerTest, DrawsLikeTheReference)
{
    const std::string references = KEEPSAKE_PICKER_REFERENCES;
    keepsake::testing::expectMatchesReference(*picker, references + "/categories.png");
    // The second item in the middle: the titles at both ends reach past the quarter turn and are cut there.
    picker->selectItem(1);
    keepsake::testing::expectMatchesReference(*picker, references + "/categories-second.png");
}

TEST_F(PickerTest, ImagesShowForUntitledItemsAndTheEndsFadeOut)
{
    // One untitled item whose red picture is wider than the picker, in the flat strip.
    categories->titles = { std::nullopt };
    categories->image = CG::Image::imageWithColor(CG::Color::redColor(), { 500, 50 }, 1);
    picker->setStyle(HorizontalPickerViewStyle::Flat);
    picker->reloadData();
    auto faded = Render::Renderer::snapshot(*picker, 1);
    picker->setFadesEdges(false);
    auto plain = Render::Renderer::snapshot(*picker, 1);
    ASSERT_TRUE(faded && plain);
    EXPECT_EQ(plain->pixelAt(1, 25), CG::Color::redColor());
    EXPECT_EQ(plain->pixelAt(373, 25), CG::Color::redColor());
    EXPECT_EQ(faded->pixelAt(187, 25), CG::Color::redColor());
    for (int x : { 0, 374 }) {
        auto edge = faded->pixelAt(x, 25);
        EXPECT_GT(edge.green, 0.9) << x; // mostly the white background
    }
}

} // namespace
