#pragma once

#include <UI/Nib.h>
#include <UI/ScrollView.h>
#include <UI/TableViewCell.h>
#include <UI/TableViewHeaderFooterView.h>

#include <NS/IndexPath.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace UI {

class TableView;

namespace detail {
    template <class Cell> class ReuseQueue;
    template <class Cell> class DisplayedCells;
    template <class Cell> class Selection;
}

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    // numberOfSectionsInTableView: (1 unless answered)
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    // tableView:numberOfRowsInSection:
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    // tableView:cellForRowAtIndexPath: — asked only for rows coming on screen.
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const NS::IndexPath&) = 0;
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // tableView:heightForRowAtIndexPath: (the table's rowHeight unless answered)
    virtual double heightForRowAtIndexPath(TableView&, const NS::IndexPath&);
    // tableView:heightForHeaderInSection: (the table's sectionHeaderHeight unless answered). A header shows
    // when its height is above 0 and viewForHeaderInSection gives a view.
    virtual double heightForHeaderInSection(TableView&, int section);
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int section)
    {
        (void)section;
        return nullptr;
    }
    virtual void didSelectRowAtIndexPath(TableView&, const NS::IndexPath&) { }
    virtual void didDeselectRowAtIndexPath(TableView&, const NS::IndexPath&) { }
    // tableView:willDisplayCell:forRowAtIndexPath:
    virtual void willDisplayCell(TableView&, TableViewCell&, const NS::IndexPath&) { }
    // tableView:didEndDisplayingCell:forRowAtIndexPath: — the row left the screen (or the table reloads); the
    // cell still holds what it showed, and is reused only after this.
    virtual void didEndDisplayingCell(TableView&, TableViewCell&, const NS::IndexPath&) { }
};

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };

// A plain table: sections of rows stacked top to bottom, each section under an optional header, then an
// optional footer view. Only the rows inside the bounds (the visible range, moved by the content offset and
// the frame) have cells; the data source is asked for a row's cell when it comes on screen, and a row leaving
// the screen ends displaying before its cell is reused. Counts and heights are asked for every row when the
// data loads (the first layout, and each reloadData).
//
// Selection: a tap on a row selects it (didSelectRowAtIndexPath); with allowsMultipleSelection a tap on a
// selected row deselects it (didDeselectRowAtIndexPath), otherwise selecting another row deselects the old
// one. Selecting or deselecting by program tells the delegate nothing. reloadData forgets the selection.
class TableView : public ScrollView {
public:
    static std::shared_ptr<TableView> create(const CG::Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain)
    {
        return adopt(new TableView(frame, style));
    }
    ~TableView() override;

    TableViewStyle style() const { return m_style; }
    std::shared_ptr<TableViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<TableViewDataSource>&);
    std::shared_ptr<TableViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TableViewDelegate>&);

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double height);
    TableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style) { m_separatorStyle = style; }
    std::optional<CG::Color> separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(std::optional<CG::Color> color) { m_separatorColor = color; }
    // A view under the last section (its own height, the table's width).
    const std::shared_ptr<View>& tableFooterView() const { return m_footerView; }
    void setTableFooterView(std::shared_ptr<View>);

    // Registrations: cells for a reuse identifier come from the nib (its root must be a cell) or the factory. A
    // nib that failed to load, or whose root cannot be made, gives no cell; the reason is said once.
    void registerNib(NS::Result<std::shared_ptr<Nib>>, const std::string& reuseIdentifier);
    void registerCellFactory(std::function<std::shared_ptr<TableViewCell>()>, const std::string& reuseIdentifier);
    template <class T> void registerClass(const std::string& reuseIdentifier)
    {
        registerCellFactory([] { return std::static_pointer_cast<TableViewCell>(T::create()); }, reuseIdentifier);
    }
    void registerNibForHeaderFooterViewReuseIdentifier(
        NS::Result<std::shared_ptr<Nib>>, const std::string& reuseIdentifier);
    void registerHeaderFooterFactory(
        std::function<std::shared_ptr<TableViewHeaderFooterView>()>, const std::string& reuseIdentifier);

    // An off-screen cell of this identifier as it was left, else a new one; null when the identifier is not
    // registered and no cell is waiting.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
    // The same, for a row; an identifier that was never registered is a programming error (std::logic_error).
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(
        const std::string& reuseIdentifier, const NS::IndexPath&);
    std::shared_ptr<TableViewHeaderFooterView> dequeueReusableHeaderFooterViewWithIdentifier(
        const std::string& reuseIdentifier);

    // Asks the data source and delegate again for counts, heights, headers and the visible rows' cells.
    void reloadData();
    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;

    // The displayed cell of a row, or null when the row is off screen (or does not exist).
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const NS::IndexPath&) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<NS::IndexPath> indexPathsForVisibleRows() const;
    std::optional<NS::IndexPath> indexPathForCell(const TableViewCell&) const;
    std::optional<NS::IndexPath> indexPathForRowAtPoint(CG::Point) const;
    // The displayed header view of a section, or null.
    std::shared_ptr<View> headerViewForSection(int section) const;
    CG::Rect rectForRowAtIndexPath(const NS::IndexPath&) const;
    CG::Rect rectForHeaderInSection(int section) const;
    // Moves the content offset so the row shows at `position` (None: only as far as needed).
    void scrollToRowAtIndexPath(const NS::IndexPath&, TableViewScrollPosition position, bool animated = false);

    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_allowsMultipleSelection = allows; }
    std::optional<NS::IndexPath> indexPathForSelectedRow() const;
    std::vector<NS::IndexPath> indexPathsForSelectedRows() const;
    void selectRowAtIndexPath(
        const NS::IndexPath&, bool animated = false, TableViewScrollPosition position = TableViewScrollPosition::None);
    void deselectRowAtIndexPath(const NS::IndexPath&, bool animated = false);

    // Cells waiting for reuse (tests: memory stays bounded by what is visible).
    std::size_t reusableCellCount() const;

    void layoutSubviews() override;
    void touchEnded(const Touch&) override;

protected:
    TableView(const CG::Rect& frame, TableViewStyle style);

private:
    struct Section {
        double top { 0 };
        double headerHeight { 0 };
        std::vector<double> rowHeights;
        std::vector<double> rowTops;
    };
    void loadData();
    void tile();
    bool isValid(const NS::IndexPath&) const;

    TableViewStyle m_style;
    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_delegate;
    double m_rowHeight { 44 };
    double m_sectionHeaderHeight { 0 };
    TableViewCellSeparatorStyle m_separatorStyle { TableViewCellSeparatorStyle::SingleLine };
    std::optional<CG::Color> m_separatorColor;
    std::shared_ptr<View> m_footerView;
    bool m_allowsSelection { true };
    bool m_allowsMultipleSelection { false };

    bool m_needsLoad { true };
    bool m_tiling { false };
    std::vector<Section> m_sections;
    double m_contentHeight { 0 };
    std::unique_ptr<detail::ReuseQueue<TableViewCell>> m_cellQueue;
    std::unique_ptr<detail::ReuseQueue<TableViewHeaderFooterView>> m_headerQueue;
    std::unique_ptr<detail::DisplayedCells<TableViewCell>> m_cells;
    std::unique_ptr<detail::Selection<TableViewCell>> m_selected;
    std::map<int, std::shared_ptr<View>> m_headers;
};

} // namespace UI
