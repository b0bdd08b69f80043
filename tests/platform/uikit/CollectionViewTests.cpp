/*
 * Tests a collection view against a recording data source and delegate, covering flow-layout
 * placement, the order of data queries, cell reuse while scrolling, multiple selection, background
 * and appearance settings, cells loaded from a nib, a collection view controller, and visible-item
 * lookup at large item counts. The `Collections` fixture puts `grid` in a key window, with `items`
 * as both data source and delegate. Each callback on `items` appends to its journal, and `take()`
 * drains that journal, so each assertion sees only the calls made since the last drain.
 * `useThirds` installs a three-column flow layout sized from the grid's current width.
 */
#include "UIKitTestSupport.h"

#include <UI/CollectionViewController.h>
#include <UI/TableView.h>

#include <fmt/format.h>

using namespace uikit_testing;

namespace {

std::string describe(const NS::IndexPath& indexPath)
{
    // Formats as "section.item", for example "0.4"; the journal entries and cell names in the
    // expectations use this form.
    return fmt::format("{}.{}", indexPath.section, indexPath.item());
}

// Cell type registered as "Tile". `name` records the index path it was last configured for, so
// end-of-display entries show which content a cell held. `layouts` counts layout passes.
class Tile : public UI::CollectionViewCell {
public:
    static std::shared_ptr<Tile> create() { return adopt(new Tile); }
    std::string name;
    UI::Outlet<UI::View> check;
    int layouts = 0;
    void layoutSubviews() override
    {
        // The base layout runs before the count goes up, so `layouts` counts only passes that
        // actually reached this cell.
        UI::CollectionViewCell::layoutSubviews();
        ++layouts;
    }

private:
    Tile()
        : UI::CollectionViewCell({ 0, 0, 50, 50 })
    {
    }
};

// Registers the class under "Tile" and connects the nib outlet "check" to `Tile::check`;
// `CellsFromANib` depends on this mapping.
UI::ClassRegistration<Tile> tile("Tile", [](auto& c) { c.outlet("check", &Tile::check); });

// Data source and delegate in one object. `sections` and `items` set the counts it reports, and
// every callback is written to `journal` in the order the collection makes it.
class Items : public NS::Object, public UI::CollectionViewDataSource, public UI::CollectionViewDelegate {
public:
    static std::shared_ptr<Items> create() { return std::shared_ptr<Items>(new Items); }
    int sections = 1;
    int items = 9;
    std::vector<std::string> journal;

    int numberOfSectionsInCollectionView(UI::CollectionView&) override
    {
        journal.push_back("sections");
        return sections;
    }
    int numberOfItemsInSection(UI::CollectionView&, int section) override
    {
        journal.push_back("items:" + std::to_string(section));
        return items;
    }
    std::shared_ptr<UI::CollectionViewCell> cellForItemAtIndexPath(
        UI::CollectionView& view, const NS::IndexPath& indexPath) override
    {
        journal.push_back("cell:" + describe(indexPath));
        // Cells come only from the reuse queue under "Tile", so the cast relies on the fixture
        // having registered `Tile`, or a nib of it, under that identifier.
        auto cell = std::static_pointer_cast<Tile>(view.dequeueReusableCellWithReuseIdentifier("Tile", indexPath));
        cell->name = describe(indexPath);
        return cell;
    }
    void didSelectItemAtIndexPath(UI::CollectionView&, const NS::IndexPath& indexPath) override
    {
        journal.push_back("select:" + describe(indexPath));
    }
    void didDeselectItemAtIndexPath(UI::CollectionView&, const NS::IndexPath& indexPath) override
    {
        journal.push_back("deselect:" + describe(indexPath));
    }
    void didEndDisplayingCell(
        UI::CollectionView&, UI::CollectionViewCell& cell, const NS::IndexPath& indexPath) override
    {
        // Records both the index path and the name the cell still carries. For example, "end:0.0
        // 0.0" shows that the cell leaving for item 0.0 was the one configured for it.
        journal.push_back("end:" + describe(indexPath) + " " + static_cast<Tile&>(cell).name);
    }

private:
    Items() = default;
};

struct Collections : UIKitTest {
    std::shared_ptr<UI::Window> window = UI::Window::create();
    std::shared_ptr<UI::CollectionView> grid = UI::CollectionView::create({ 0, 0, 375, 300 });
    std::shared_ptr<Items> items = Items::create();
    // The class registration and both roles are set before the grid enters a visible window, so
    // the first layout pass already has a data source that can dequeue.
    void SetUp() override
    {
        UIKitTest::SetUp();
        grid->registerClass<Tile>("Tile");
        grid->setDataSource(items);
        grid->setDelegate(items);
        window->addSubview(grid);
        window->makeKeyAndVisible();
    }
    // The layouts the screens use: thirds of the width less the gaps.
    void useThirds(double height, double gap)
    {
        auto layout = UI::CollectionViewFlowLayout::create();
        double width = grid->frame().width();
        layout->setItemSize({ (width - 2 * gap) / 3, height });
        layout->setMinimumInteritemSpacing(gap);
        layout->setMinimumLineSpacing(gap);
        grid->setCollectionViewLayout(layout, false);
    }
    // Returns the journal and leaves it empty.
    std::vector<std::string> take() { return std::exchange(items->journal, {}); }
    using Strings = std::vector<std::string>;
};

struct FlowCase {
    const char* name;
    double width;
    double itemWidth, itemHeight, gap;
    // Expected frames for the leading items, in index order. An empty list means no item is
    // expected to show.
    std::vector<CG::Rect> firstFrames; // items 0…n−1 of section 0
};

class FlowLayouts : public Collections, public ::testing::WithParamInterface<FlowCase> { };

TEST_P(FlowLayouts, PlaceItemsLeftToRightInRows)
{
    auto& c = GetParam();
    // The 2000-point height keeps every listed frame inside the bounds; only the width decides how
    // items wrap.
    grid->setFrame({ 0, 0, c.width, 2000 });
    auto layout = UI::CollectionViewFlowLayout::create();
    layout->setItemSize({ c.itemWidth, c.itemHeight });
    layout->setMinimumInteritemSpacing(c.gap);
    layout->setMinimumLineSpacing(c.gap);
    grid->setCollectionViewLayout(layout);
    for (std::size_t i = 0; i < c.firstFrames.size(); ++i) {
        auto frame = layout->frameForItemAtIndexPath(NS::IndexPath::indexPathForItem(static_cast<int>(i), 0));
        EXPECT_NEAR(frame.x(), c.firstFrames[i].x(), 1e-9) << i;
        EXPECT_NEAR(frame.y(), c.firstFrames[i].y(), 1e-9) << i;
        EXPECT_NEAR(frame.width(), c.firstFrames[i].width(), 1e-9) << i;
    }
    // The zero-width case: with an item width of (0 − 6) / 3 = −2, nothing must be shown.
    if (c.firstFrames.empty()) {
        EXPECT_TRUE(grid->visibleCells().empty());
    }
}

// Worked cases. For width 100, items of 40 and a gap of 10, two items fit (40 + 10 + 40 = 90, and
// a third would need 140), so the spare 20 points widen the gap: the second item sits at x = 60.
// The next row starts at 40 + 10 = 50. An item of 150 in a row of 100 still gets a row of its own
// at x = 0. In the width-320 case the third item ends at 2 × (316/3 + 2) + 316/3 = 320.
INSTANTIATE_TEST_SUITE_P(Collections, FlowLayouts,
    ::testing::Values(FlowCase { "thirdsWithGapsOfThree", 375, 123, 151, 3,
                          { { 0, 0, 123, 151 }, { 126, 0, 123, 151 }, { 252, 0, 123, 151 }, { 0, 154, 123, 151 } } },
        FlowCase { "thirdsWithGapsOfTwo", 320, 316.0 / 3, 148, 2,
            { { 0, 0, 316.0 / 3, 148 }, { 316.0 / 3 + 2, 0, 316.0 / 3, 148 },
                { 2 * (316.0 / 3 + 2), 0, 316.0 / 3, 148 }, { 0, 150, 316.0 / 3, 148 } } },
        FlowCase { "leftoverRoomSharedBetweenItems", 100, 40, 40, 10,
            { { 0, 0, 40, 40 }, { 60, 0, 40, 40 }, { 0, 50, 40, 40 } } },
        FlowCase { "widerThanTheRow", 100, 150, 40, 10, { { 0, 0, 150, 40 }, { 0, 50, 150, 40 } } },
        FlowCase { "zeroWidthGrid", 0, -2, 151, 3, {} }),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Collections, NoSectionsMeansNoItemQueries)
{
    items->sections = 0;
    // With zero sections, neither a layout pass nor a reload asks for item counts or cells; only
    // the section count is queried.
    grid->layoutIfNeeded();
    EXPECT_EQ(take(), (Strings { "sections" }));
    grid->reloadData();
    EXPECT_EQ(take(), (Strings { "sections" }));
    EXPECT_EQ(grid->cellForItemAtIndexPath(NS::IndexPath::indexPathForItem(0, 0)), nullptr);
}

TEST_F(Collections, OnlyVisibleItemsHaveCellsAndLeavingCellsAreReused)
{
    useThirds(151, 3); // rows of three, 154 apart: rows 0 and 1 meet the 300-point bounds
    // Rows are 151 high and 154 apart, so with 300-point bounds row 0 spans 0–151, row 1 spans
    // 154–305 and row 2 would start at 308. Only items 0 to 5 are requested.
    EXPECT_EQ(take(),
        (Strings { "sections", "items:0", "cell:0.0", "cell:0.1", "cell:0.2", "cell:0.3", "cell:0.4", "cell:0.5" }));
    auto fifth = std::static_pointer_cast<Tile>(grid->cellForItemAtIndexPath(NS::IndexPath::indexPathForItem(4, 0)));
    ASSERT_NE(fifth, nullptr);
    // The cell has been laid out at least once before the collection hands it back.
    EXPECT_GE(fifth->layouts, 1);
    EXPECT_EQ(grid->cellForItemAtIndexPath(NS::IndexPath::indexPathForItem(6, 0)), nullptr);

    // The bounds now cover 160–460. Row 0 ends at 151 and leaves, while row 2 (308–459) comes in.
    // The leaving cells end display before the new items are requested, and each still carries its
    // old name.
    grid->setContentOffset({ 0, 160 });
    grid->layoutIfNeeded();
    EXPECT_EQ(take(), (Strings { "end:0.0 0.0", "end:0.1 0.1", "end:0.2 0.2", "cell:0.6", "cell:0.7", "cell:0.8" }));
    // The three cells that left are dequeued again for items 6 to 8, so the visible and queued
    // cells together stay at six.
    EXPECT_EQ(grid->visibleCells().size() + grid->reusableCellCount(), 6u);
}

TEST_F(Collections, MultipleSelectionTogglesAndReloadForgetsIt)
{
    grid->setAllowsMultipleSelection(true);
    useThirds(100, 3);
    take();
    // Returns only a visible cell; with rows 103 apart, items 0 and 2 are in the first row and are
    // shown.
    auto at = [&](int item) { return grid->cellForItemAtIndexPath(NS::IndexPath::indexPathForItem(item, 0)); };
    for (int item : { 0, 2, 0 })
        ASSERT_NE(window->sendTapOnView(*at(item)), nullptr);
    EXPECT_EQ(take(), (Strings { "select:0.0", "select:0.2", "deselect:0.0" }));
    EXPECT_EQ(
        grid->indexPathsForSelectedItems(), (std::vector<NS::IndexPath> { NS::IndexPath::indexPathForItem(2, 0) }));
    EXPECT_TRUE(at(2)->isSelected());
    EXPECT_FALSE(at(0)->isSelected());

    grid->reloadData();
    // A reload clears the selection list and the cells' selected flags.
    EXPECT_TRUE(grid->indexPathsForSelectedItems().empty());
    EXPECT_FALSE(at(2)->isSelected());
    take();
    window->sendTapOnView(*at(2)); // selects again: the collection no longer knows it was selected
    EXPECT_EQ(take(), (Strings { "select:0.2" }));
}

TEST_F(Collections, BackgroundViewFillsTheVisibleBoundsBehindTheItems)
{
    items->items = 30;
    // Thirty items make the content taller than the bounds, so the offset of 120 actually scrolls.
    useThirds(100, 3);
    auto label = UI::Label::create();
    grid->setBackgroundView(label);
    grid->setContentOffset({ 0, 120 });
    grid->layoutIfNeeded();
    // Matching `bounds()`, whose origin follows the content offset, shows that the background
    // tracks the visible area instead of the content's origin.
    EXPECT_EQ(label->frame(), grid->bounds());
    // Being the first subview puts the background behind every cell.
    EXPECT_EQ(grid->subviews().front(), label);
    grid->setBackgroundView(nullptr);
    EXPECT_EQ(label->superview(), nullptr);
}

TEST_F(Collections, NewCollectionsTakeTheAppearanceBackground)
{
    auto grey = CG::Color::white(240.0 / 255);
    // The proxy value applies only to collection views created after it is set: not to table
    // views, and not to the `grid` the fixture built earlier.
    UI::Appearance<UI::CollectionView>::proxy().set(&UI::View::setBackgroundColor, std::optional<CG::Color>(grey));
    EXPECT_EQ(UI::CollectionView::create()->backgroundColor(), grey);
    EXPECT_NE(UI::TableView::create()->backgroundColor(), grey);
    EXPECT_NE(grid->backgroundColor(), grey); // made before
}

TEST_F(Collections, CellsFromANib)
{
    // The root class name resolves through the "Tile" registration, which also connects the image
    // view to the `check` outlet.
    grid->registerNib(UI::Nib::nibWithJSON(R"({"root": {"class": "Tile", "cornerRadius": 4,
        "subviews": [{"class": "ImageView", "outlet": "check", "frame": [30, 0, 20, 20]}]}})",
                          "Tile"),
        "Tile");
    useThirds(100, 3);
    auto cell = std::static_pointer_cast<Tile>(grid->cellForItemAtIndexPath(NS::IndexPath::indexPathForItem(0, 0)));
    ASSERT_TRUE(cell && cell->check);
    // Subviews from the nib end up inside the cell's content view, not directly under the cell.
    EXPECT_EQ(cell->check->superview(), cell->contentView().get());
    EXPECT_EQ(cell->layer()->cornerRadius(), 4);
    EXPECT_EQ(cell->reuseIdentifier(), "Tile");
}

// Controller that is its own data source. `widthAtLoad` records the collection's width during
// `viewDidLoad`, and `countQueries` counts item-count requests.
class GridScreen : public UI::CollectionViewController {
public:
    static std::shared_ptr<GridScreen> create() { return std::shared_ptr<GridScreen>(new GridScreen); }
    double widthAtLoad = -1;
    int countQueries = 0;
    void viewDidLoad() override { widthAtLoad = collectionView()->frame().width(); }
    int numberOfItemsInSection(UI::CollectionView&, int) override
    {
        ++countQueries;
        return 3;
    }

private:
    GridScreen()
        : UI::CollectionViewController(UI::CollectionViewLayout::create())
    {
    }
};

TEST_F(Collections, ControllerOwnsAFullWidthCollectionAsItsView)
{
    auto screen = GridScreen::create();
    auto collection = screen->collectionView();
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(std::static_pointer_cast<UI::View>(collection), screen->view());
    // By `viewDidLoad` the collection already has the main screen's full width.
    EXPECT_EQ(screen->widthAtLoad, UI::Screen::mainScreen().bounds().width());
    EXPECT_EQ(collection->dataSource(), std::static_pointer_cast<UI::CollectionViewDataSource>(screen));
    // The placeholder layout places nothing, so no cell is asked for.
    collection->layoutIfNeeded();
    // One section is queried once; because the layout yields no frames, no cell is ever requested.
    EXPECT_EQ(screen->countQueries, 1);
    EXPECT_TRUE(collection->visibleCells().empty());
}

} // namespace

// The frames are computed once per change and the visible items found by search: whatever the item count, the
// cells shown are exactly the items whose frames meet the bounds, and a change of data or of the layout's
// settings is laid out anew.
TEST_F(Collections, VisibleItemsMatchTheFramesAtAnyCountAndFollowChanges)
{
    // Runs once with a small count and once with a count large enough that checking every item on
    // each pass would show up.
    for (int count : { 10, 10000 }) {
        items->items = count;
        useThirds(151, 3);
        grid->reloadData();
        auto layout = std::static_pointer_cast<UI::CollectionViewFlowLayout>(grid->collectionViewLayout());
        const int rows = (count + 2) / 3;
        // Each row takes 154 points except the last, which has no gap after it. Ten items make 4
        // rows, giving 4 × 154 − 3 = 613; 10000 items make 3334 rows.
        EXPECT_DOUBLE_EQ(grid->contentSize().height, rows * 154.0 - 3) << count;
        // The offsets cover the top, a scroll that drops the first row, and a point 10 above the
        // start of the last row.
        for (double offset : { 0.0, 160.0, 154.0 * (rows - 1) - 10 }) {
            grid->setContentOffset({ 0, offset });
            grid->layoutIfNeeded();
            // The expected set is found by brute force: every item whose frame overlaps the bounds
            // vertically. It is then compared with the sorted visible paths.
            std::vector<NS::IndexPath> expected;
            const CG::Rect shown = grid->bounds();
            for (int item = 0; item < count; ++item) {
                auto path = NS::IndexPath::indexPathForItem(item, 0);
                auto f = layout->frameForItemAtIndexPath(path);
                if (f.y() < shown.maxY() && f.maxY() > shown.y())
                    expected.push_back(path);
            }
            auto visible = grid->indexPathsForVisibleItems();
            std::sort(visible.begin(), visible.end());
            EXPECT_EQ(visible, expected) << count << " items at " << offset;
            EXPECT_FALSE(expected.empty());
        }
        // Settings changed on the same layout object.
        layout->setItemSize({ 60, 60 });
        // Changing the size on the same layout object only takes effect through a new layout pass.
        grid->setNeedsLayout();
        grid->layoutIfNeeded();
        EXPECT_EQ(layout->frameForItemAtIndexPath(NS::IndexPath::indexPathForItem(1, 0)).width(), 60) << count;
        // Fewer items after a reload.
        items->items = 4;
        grid->reloadData();
        // After reloading with 4 items, index 5 has no frame and gives an empty rect, while index
        // 3 still has one.
        EXPECT_EQ(layout->frameForItemAtIndexPath(NS::IndexPath::indexPathForItem(5, 0)), CG::Rect {}) << count;
        EXPECT_NE(layout->frameForItemAtIndexPath(NS::IndexPath::indexPathForItem(3, 0)), CG::Rect {}) << count;
        // Scrolls back and drains the journal so the next count starts from the top with an empty
        // record.
        grid->setContentOffset({ 0, 0 });
        take();
    }
}
