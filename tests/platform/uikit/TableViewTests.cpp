/*
 * Drives a 320-by-100 table with 50-point rows through layout, scrolling, reloading, selection and
 * nib registration, and checks what it asks its data source and delegate. Rows is both data source
 * and delegate, and each of its callbacks appends an entry such as "cell:0.1" or "end:0.0 row 0.0"
 * to its journal. The Tables fixture's take() drains that journal, so each expectation covers only
 * the calls made since the previous take. RowCell records the text it showed at each layout pass,
 * which lets a test confirm that configuration came before layout. SetUp wires the data source and
 * delegate and shows the window before every test body.
 */
#include "UIKitTestSupport.h"

#include <UI/TableView.h>

#include <NS/Log.h>

#include <fmt/format.h>

using namespace uikit_testing;

namespace {

// Formats an index path as "section.row": section 0, row 3 gives "0.3". Journal entries and
// visibleRows() both use this form.
std::string describe(const NS::IndexPath& indexPath) { return fmt::format("{}.{}", indexPath.section, indexPath.row); }

// A cell that keeps what it shows and notes each layout pass with the text it had then.
class RowCell : public UI::TableViewCell {
public:
    // The constructor is private, so cells are built only through create().
    static std::shared_ptr<RowCell> create() { return adopt(new RowCell); }
    std::string text;
    // One entry per layoutSubviews call, holding the text the cell had at that moment.
    std::vector<std::string> layouts;
    // Counted in awakeFromNib; the nib test expects 1 for every cell, even after reuse.
    int awakenings = 0;
    // Filled through the "badge" outlet mapped at registration when the cell comes from a nib.
    UI::Outlet<UI::View> badge;
    void layoutSubviews() override
    {
        UI::TableViewCell::layoutSubviews();
        // The base class lays out first, then the text is recorded.
        layouts.push_back(text);
    }
    void awakeFromNib() override { ++awakenings; }

private:
    RowCell()
        : UI::TableViewCell(UI::TableViewCellStyle::Default, {})
    {
    }
};

// Registers RowCell under the class name "RowCell", so a nib whose root class is "RowCell" builds
// this type and connects its "badge" outlet to the member.
UI::ClassRegistration<RowCell> rowCell("RowCell", [](auto& c) { c.outlet("badge", &RowCell::badge); });

class Rows : public NS::Object, public UI::TableViewDataSource, public UI::TableViewDelegate {
public:
    static std::shared_ptr<Rows> create() { return std::shared_ptr<Rows>(new Rows); }
    // One section of ten rows by default; at 50 points per row, only two rows fit in the 100-point
    // table.
    std::vector<int> rowsPerSection { 10 };
    // Sections without an entry fall back to the delegate's default header height.
    std::map<int, double> headerHeights;
    std::vector<std::string> journal;
    // A newly made cell records an empty string here; a reused cell records the row it showed
    // before.
    std::vector<std::string> textsAtDequeue; // what a dequeued cell still showed
    // The same view is returned for every section.
    std::shared_ptr<UI::View> header = UI::View::create();

    // Because the section count is the vector's size, the table asks for rows only in sections
    // that exist in it.
    int numberOfSectionsInTableView(UI::TableView&) override { return static_cast<int>(rowsPerSection.size()); }
    int numberOfRowsInSection(UI::TableView&, int section) override { return rowsPerSection[section]; }
    std::shared_ptr<UI::TableViewCell> cellForRowAtIndexPath(
        UI::TableView& table, const NS::IndexPath& indexPath) override
    {
        journal.push_back("cell:" + describe(indexPath));
        // The cast relies on "Row" building RowCell, either through registerClass in SetUp or
        // through the nib in the nib test.
        auto cell = std::dynamic_pointer_cast<RowCell>(table.dequeueReusableCellWithIdentifier("Row", indexPath));
        textsAtDequeue.push_back(cell->text);
        cell->text = "row " + describe(indexPath);
        return cell;
    }
    double heightForHeaderInSection(UI::TableView& table, int section) override
    {
        auto it = headerHeights.find(section);
        // Used in the header test to give a header zero height or a real height.
        return it == headerHeights.end() ? UI::TableViewDelegate::heightForHeaderInSection(table, section) : it->second;
    }
    std::shared_ptr<UI::View> viewForHeaderInSection(UI::TableView&, int section) override
    {
        journal.push_back("header:" + std::to_string(section));
        return header;
    }
    void didSelectRowAtIndexPath(UI::TableView&, const NS::IndexPath& indexPath) override
    {
        journal.push_back("select:" + describe(indexPath));
    }
    void didDeselectRowAtIndexPath(UI::TableView&, const NS::IndexPath& indexPath) override
    {
        journal.push_back("deselect:" + describe(indexPath));
    }
    void didEndDisplayingCell(UI::TableView&, UI::TableViewCell& cell, const NS::IndexPath& indexPath) override
    {
        // The text is what the cell still displayed when it left the screen, before anything
        // reconfigured it.
        journal.push_back("end:" + describe(indexPath) + " " + static_cast<RowCell&>(cell).text);
    }

private:
    Rows() = default;
};

struct Tables : UIKitTest {
    std::shared_ptr<UI::Window> window = UI::Window::create();
    std::shared_ptr<UI::TableView> table = UI::TableView::create({ 0, 0, 320, 100 });
    std::shared_ptr<Rows> rows = Rows::create();
    void SetUp() override
    {
        UIKitTest::SetUp();
        // With 50-point rows, offset 0 shows rows 0 and 1 (y 0 to 100).
        table->setRowHeight(50);
        table->registerClass<RowCell>("Row");
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
        window->makeKeyAndVisible();
    }
    // std::exchange hands back the journal and leaves an empty one in its place.
    std::vector<std::string> take() { return std::exchange(rows->journal, {}); }
    std::vector<std::string> visibleRows() const
    {
        std::vector<std::string> result;
        for (auto& indexPath : table->indexPathsForVisibleRows())
            result.push_back(describe(indexPath));
        return result;
    }
    // Forcing layout right after the offset change updates the cells immediately instead of
    // waiting for a run-loop turn.
    void scrollTo(double y)
    {
        table->setContentOffset({ 0, y });
        table->layoutIfNeeded();
    }
    using Strings = std::vector<std::string>;
};

TEST_F(Tables, AsksOnlyForVisibleRowsAndReusesCellsThatLeft)
{
    table->layoutIfNeeded();
    EXPECT_EQ(take(), (Strings { "cell:0.0", "cell:0.1" }));
    EXPECT_EQ(visibleRows(), (Strings { "0.0", "0.1" }));
    auto first = table->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(0, 0));
    ASSERT_NE(first, nullptr);
    // Row 5 sits at y 250 to 300, outside the visible range, so it has no cell.
    EXPECT_EQ(table->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(5, 0)), nullptr);
    EXPECT_EQ(first->frame(), (CG::Rect { 0, 0, 320, 50 }));

    // Half a row down: row 2 comes on screen, nothing leaves.
    scrollTo(25);
    // The visible range is now 25 to 125, which reaches row 2 at 100 to 150.
    EXPECT_EQ(take(), (Strings { "cell:0.2" }));
    // Rows 0 to 2 leave; their cells end displaying (still showing their rows) before rows 3 and 4 take them.
    rows->textsAtDequeue.clear();
    // The range 150 to 250 holds exactly row 3 (150 to 200) and row 4 (200 to 250).
    scrollTo(150);
    EXPECT_EQ(take(), (Strings { "end:0.0 row 0.0", "end:0.1 row 0.1", "end:0.2 row 0.2", "cell:0.3", "cell:0.4" }));
    EXPECT_EQ(visibleRows(), (Strings { "0.3", "0.4" }));
    // The cell that ended last is dequeued first: row 3 takes row 2's cell and row 4 takes row
    // 1's, while row 0's cell stays in the pool.
    EXPECT_EQ(rows->textsAtDequeue, (Strings { "row 0.2", "row 0.1" }));
    EXPECT_EQ(table->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(0, 0)), nullptr);
    // Three cells made in all, whatever the scrolling; each laid out after its configuration.
    EXPECT_EQ(table->visibleCells().size() + table->reusableCellCount(), 3u);
    auto reused
        = std::dynamic_pointer_cast<RowCell>(table->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(4, 0)));
    ASSERT_NE(reused, nullptr);
    // The last layout pass saw the new text, so configuration happened before that layout.
    EXPECT_EQ(reused->layouts.back(), "row 0.4");
    EXPECT_EQ(table->indexPathForCell(*reused), NS::IndexPath::indexPathForRow(4, 0));
}

// A 30-point header for section 0 pushes row 0 down to y 30.
TEST_F(Tables, ReloadDataAsksHeadersAndVisibleCellsAgainAndForgetsTheSelection)
{
    rows->headerHeights = { { 0, 30 } };
    table->layoutIfNeeded();
    // Cells are asked for before the header.
    EXPECT_EQ(take(), (Strings { "cell:0.0", "cell:0.1", "header:0" }));
    EXPECT_EQ(table->headerViewForSection(0), rows->header);
    EXPECT_EQ(rows->header->frame(), (CG::Rect { 0, 0, 320, 30 }));
    EXPECT_EQ(
        table->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(0, 0))->frame(), (CG::Rect { 0, 30, 320, 50 }));
    table->selectRowAtIndexPath(NS::IndexPath::indexPathForRow(0, 0));
    EXPECT_TRUE(take().empty()); // selection by program tells the delegate nothing

    // With one row left, reloading ends both visible cells, then asks again for row 0 and the
    // header.
    rows->rowsPerSection = { 1 };
    table->reloadData();
    EXPECT_EQ(take(), (Strings { "end:0.0 row 0.0", "end:0.1 row 0.1", "cell:0.0", "header:0" }));
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(table->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(0, 0))->isSelected());
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    // 30 points of header plus one 50-point row gives 80.
    EXPECT_EQ(table->contentSize().height, 80);
}

// Three cases: height 0 with a view, height 50 with no view, and height 50 with a view. Only the
// last shows a header, yet row 0's y equals the height in every case, so the space is reserved
// even without a view.
TEST_F(Tables, HeaderShowsOnlyWithAHeightAndAView)
{
    struct Case {
        double height;
        bool giveView;
        bool shown;
    };
    for (auto c : { Case { 0, true, false }, Case { 50, false, false }, Case { 50, true, true } }) {
        rows->headerHeights = { { 0, c.height } };
        // The view is kept here so it can be restored for the next case.
        auto header = rows->header;
        if (!c.giveView)
            rows->header = nullptr;
        table->reloadData();
        EXPECT_EQ(table->headerViewForSection(0) != nullptr, c.shown) << c.height;
        EXPECT_EQ(table->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(0, 0))->frame().y(), c.height);
        rows->header = header;
    }
}

// name becomes the test's name; taps are row numbers in section 0; journal is the expected
// delegate calls; selected is the expected rows, in the order indexPathsForSelectedRows returns
// them.
struct SelectionCase {
    const char* name;
    bool multiple;
    std::vector<int> taps;
    std::vector<std::string> journal;
    std::vector<int> selected;
};

class TableSelection : public Tables, public ::testing::WithParamInterface<SelectionCase> { };

TEST_P(TableSelection, TapsSelectAndDeselect)
{
    rows->rowsPerSection = { 2 };
    table->setAllowsMultipleSelection(GetParam().multiple);
    table->layoutIfNeeded();
    // Discards the cell requests made by the first layout, leaving only selection calls.
    take();
    for (int row : GetParam().taps)
        ASSERT_NE(
            window->sendTapOnView(*table->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(row, 0))), nullptr);
    EXPECT_EQ(take(), GetParam().journal);
    std::vector<int> selected;
    for (auto& indexPath : table->indexPathsForSelectedRows())
        selected.push_back(indexPath.row);
    EXPECT_EQ(selected, GetParam().selected);
    // Each cell's isSelected must agree with the table's selection for both rows.
    for (int row = 0; row < 2; ++row) {
        bool isSelected = std::find(selected.begin(), selected.end(), row) != selected.end();
        EXPECT_EQ(table->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(row, 0))->isSelected(), isSelected)
            << row;
    }
}

// In single mode, moving the selection reports the deselect before the new select, and tapping the
// selected row again reports only another select. In multiple mode, a second tap on a row
// deselects it.
INSTANTIATE_TEST_SUITE_P(Tables, TableSelection,
    ::testing::Values(
        SelectionCase { "multipleToggles", true, { 0, 1, 0 }, { "select:0.0", "select:0.1", "deselect:0.0" }, { 1 } },
        SelectionCase { "multipleTwiceIsOff", true, { 1, 1 }, { "select:0.1", "deselect:0.1" }, {} },
        SelectionCase { "singleMoves", false, { 0, 1 }, { "select:0.0", "deselect:0.0", "select:0.1" }, { 1 } },
        SelectionCase { "singleSameRowAgain", false, { 0, 0 }, { "select:0.0", "select:0.0" }, { 0 } }),
    [](const auto& test) { return std::string(test.param.name); });

// A selected-background view is hidden until the cell is selected, and a None selection style
// hides it again.
TEST_F(Tables, SelectedBackgroundShowsOnlyWhileSelectedWithAStyle)
{
    auto cell = UI::TableViewCell::create();
    auto marker = UI::View::create();
    cell->setSelectedBackgroundView(marker);
    EXPECT_TRUE(marker->isHidden());
    cell->setSelected(true, false);
    EXPECT_FALSE(marker->isHidden());
    cell->setSelectionStyle(UI::TableViewCellSelectionStyle::None);
    EXPECT_TRUE(marker->isHidden());
    // Behind the content view.
    EXPECT_LT(std::find(cell->subviews().begin(), cell->subviews().end(), marker),
        std::find(cell->subviews().begin(), cell->subviews().end(), cell->contentView()));
}

// A data source that answers only the required questions.
class PlainRows : public NS::Object, public UI::TableViewDataSource {
public:
    static std::shared_ptr<PlainRows> create() { return std::shared_ptr<PlainRows>(new PlainRows); }
    // Three rows in every section. Since numberOfSectionsInTableView is not overridden, the test
    // expects the default of one section.
    int numberOfRowsInSection(UI::TableView&, int) override { return 3; }
    std::shared_ptr<UI::TableViewCell> cellForRowAtIndexPath(
        UI::TableView& table, const NS::IndexPath& indexPath) override
    {
        return table.dequeueReusableCellWithIdentifier("Row", indexPath);
    }

private:
    PlainRows() = default;
};

// With a 400-point frame, all three 50-point rows (0 to 150) are visible. The 10-by-20 footer is
// placed at y 150 and stretched to the table's width, and the content height is 150 + 20 = 170.
// With no delegate, no headers take space.
TEST_F(Tables, OneSectionUnlessAnsweredAndTheFooterFollowsTheRows)
{
    auto plain = PlainRows::create();
    table->setDataSource(plain);
    table->setDelegate(nullptr);
    auto footer = UI::View::create({ 0, 0, 10, 20 });
    table->setTableFooterView(footer);
    table->setFrame({ 0, 0, 320, 400 });
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(table->visibleCells().size(), 3u);
    EXPECT_EQ(footer->frame(), (CG::Rect { 0, 150, 320, 20 }));
    EXPECT_EQ(table->contentSize().height, 170);
}

TEST_F(Tables, DequeueingAnUnregisteredIdentifier)
{
    // Without an index path, an unregistered identifier gives nullptr; with one, it throws
    // std::logic_error.
    EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Nope"), nullptr);
    EXPECT_THROW(
        table->dequeueReusableCellWithIdentifier("Nope", NS::IndexPath::indexPathForRow(0, 0)), std::logic_error);
    EXPECT_EQ(table->dequeueReusableHeaderFooterViewWithIdentifier("Nope"), nullptr);
}

TEST_F(Tables, CellsAndHeadersFromNibs)
{
    // The nib's root is a 60-point RowCell holding a "badge" view at 4,5 of size 20 by 20.
    table->registerNib(UI::Nib::nibWithJSON(R"({"root": {"class": "RowCell", "frame": [0, 0, 320, 60],
        "subviews": [{"class": "View", "outlet": "badge", "frame": [4, 5, 20, 20]}]}})",
                           "RowCell"),
        "Row");
    table->registerNibForHeaderFooterViewReuseIdentifier(
        UI::Nib::nibWithJSON(
            R"({"root": {"class": "TableViewHeaderFooterView", "backgroundColor": "white"}})", "Header"),
        "Header");
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<RowCell>(table->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(0, 0)));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->badge);
    EXPECT_EQ(cell->badge->superview(), cell->contentView().get()); // a cell's nib subviews go into its content view
    EXPECT_EQ(cell->badge->frame(), (CG::Rect { 4, 5, 20, 20 }));
    // awakeFromNib ran exactly once for the nib-built cell.
    EXPECT_EQ(cell->awakenings, 1);
    EXPECT_EQ(cell->reuseIdentifier(), "Row");
    scrollTo(400); // reused, not reloaded from the nib
    for (auto& visible : table->visibleCells())
        EXPECT_EQ(static_cast<RowCell&>(*visible).awakenings, 1);

    auto header = table->dequeueReusableHeaderFooterViewWithIdentifier("Header");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->backgroundColor(), CG::Color::whiteColor());
    // A nib whose root is no cell, or that did not load, gives no cell and says why once.
    NS::LogCapture log;
    table->registerNib(UI::Nib::nibWithJSON(R"({"root": {"class": "View"}})", "NotACell"), "X");
    table->registerNib(UI::Nib::nibWithNibName("NoSuchNib"), "Y");
    // Each failing identifier is dequeued twice, but the checks below expect each error to be
    // logged only once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(table->dequeueReusableCellWithIdentifier("X"), nullptr);
        EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Y"), nullptr);
    }
    // Counts how many times text occurs in the captured error output.
    auto times = [&log](std::string_view text) {
        auto said = log.err();
        std::size_t count = 0;
        for (auto at = said.find(text); at != std::string::npos; at = said.find(text, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(times("nib \"NotACell\": the root View is not a TableViewCell"), 1u) << log.err();
    EXPECT_EQ(times("nib \"NoSuchNib\": no such resource"), 1u) << log.err();
}

} // namespace
