/*
 * Shows a vertically scrolling list of sections, each with an optional header and a run of rows,
 * drawing the visible parts from a data source and a delegate. loadData asks them for counts and
 * heights once and caches each section's top, header height, row tops and row heights, plus the
 * total content height. tile compares that cached geometry with the visible bounds and hands the
 * wanted rows to the displayed-cell set, which gets cells from the data source and gives departing
 * ones back to the reuse queue. The setters only mark the geometry stale, so it is rebuilt on the
 * next layoutSubviews, while reloadData rebuilds it at once. Selection is kept as index paths in
 * an object tied to the displayed cells.
 */
#include <UI/TableView.h>

#include "ReuseQueue.h"

#include <NS/RunLoop.h>

#include <algorithm>
#include <stdexcept>

namespace UI {

// The default delegate gives back the table's own fixed heights, so a delegate that overrides
// neither method lays out the same as having no delegate at all.
double TableViewDelegate::heightForRowAtIndexPath(TableView& tableView, const NS::IndexPath&)
{
    return tableView.rowHeight();
}
double TableViewDelegate::heightForHeaderInSection(TableView& tableView, int)
{
    return tableView.sectionHeaderHeight();
}

// m_selected is built from *m_cells, so m_cells must be declared before m_selected: members are
// initialised in declaration order, not in the order of this list.
TableView::TableView(const CG::Rect& frame, TableViewStyle style)
    : ScrollView(frame)
    , m_style(style)
    , m_cellQueue(std::make_unique<detail::ReuseQueue<TableViewCell>>())
    , m_headerQueue(std::make_unique<detail::ReuseQueue<TableViewHeaderFooterView>>())
    , m_cells(std::make_unique<detail::DisplayedCells<TableViewCell>>())
    , m_selected(std::make_unique<detail::Selection<TableViewCell>>(*m_cells))
{
}

TableView::~TableView() = default;

void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource)
{
    // Like every setter below, this only marks the cached geometry stale; sections and heights are
    // re-read on the next layoutSubviews, not here.
    m_dataSource = dataSource;
    m_needsLoad = true;
    setNeedsLayout();
}

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& delegate)
{
    m_delegate = delegate;
    // The same delegate object also receives the scroll view's callbacks.
    setScrollDelegate(delegate);
    m_needsLoad = true;
    setNeedsLayout();
}

void TableView::setRowHeight(double height)
{
    m_rowHeight = height;
    m_needsLoad = true;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double height)
{
    m_sectionHeaderHeight = height;
    m_needsLoad = true;
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view)
{
    // The old footer leaves the view tree here; tile adds the new one. loadData counts the
    // footer's current frame height, so that height should be set before the footer is assigned.
    if (m_footerView)
        m_footerView->removeFromSuperview();
    m_footerView = std::move(view);
    m_needsLoad = true;
    setNeedsLayout();
}

// Registrations and reuse.

void TableView::registerNib(NS::Result<std::shared_ptr<Nib>> nib, const std::string& reuseIdentifier)
{
    m_cellQueue->registerNib(std::move(nib), reuseIdentifier);
}

void TableView::registerCellFactory(
    std::function<std::shared_ptr<TableViewCell>()> factory, const std::string& reuseIdentifier)
{
    m_cellQueue->registerFactory(std::move(factory), reuseIdentifier);
}

void TableView::registerNibForHeaderFooterViewReuseIdentifier(
    NS::Result<std::shared_ptr<Nib>> nib, const std::string& reuseIdentifier)
{
    m_headerQueue->registerNib(std::move(nib), reuseIdentifier);
}

void TableView::registerHeaderFooterFactory(
    std::function<std::shared_ptr<TableViewHeaderFooterView>()> factory, const std::string& reuseIdentifier)
{
    m_headerQueue->registerFactory(std::move(factory), reuseIdentifier);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier)
{
    return m_cellQueue->dequeue(reuseIdentifier);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(
    const std::string& reuseIdentifier, const NS::IndexPath&)
{
    // Unlike the one-argument overload, this one turns an empty result for an unregistered
    // identifier into a std::logic_error. An empty result for a registered identifier is still
    // returned to the caller.
    auto cell = m_cellQueue->dequeue(reuseIdentifier);
    if (!cell && !m_cellQueue->isRegistered(reuseIdentifier))
        throw std::logic_error(
            "unable to dequeue a cell with identifier " + reuseIdentifier + ": register a nib or a class for it");
    return cell;
}

std::shared_ptr<TableViewHeaderFooterView> TableView::dequeueReusableHeaderFooterViewWithIdentifier(
    const std::string& reuseIdentifier)
{
    return m_headerQueue->dequeue(reuseIdentifier);
}

std::size_t TableView::reusableCellCount() const { return m_cellQueue->queuedCount(); }

// Data.

void TableView::reloadData()
{
    NS::assertMainThread("TableView::reloadData");
    // The strong reference keeps the table alive if a delegate callback drops the last outside
    // owner during the reload.
    auto keep = self<TableView>();
    auto delegate = m_delegate.lock();
    // Displayed cells go back to the cell queue. Only the end-display hook is supplied, so each
    // cell reports didEndDisplayingCell and no new cells are made.
    m_cells->clear(*m_cellQueue, { {}, {}, [&](TableViewCell& cell, const NS::IndexPath& indexPath) {
                                      if (delegate)
                                          delegate->didEndDisplayingCell(*this, cell, indexPath);
                                  } });
    // std::exchange empties m_headers before the loop, so tile asks the delegate for every header
    // afresh. Only TableViewHeaderFooterView headers go back to the queue; any other view is just
    // removed.
    for (auto& [section, header] : std::exchange(m_headers, {})) {
        if (!header)
            continue;
        header->removeFromSuperview();
        if (auto reusable = std::dynamic_pointer_cast<TableViewHeaderFooterView>(header))
            m_headerQueue->enqueue(reusable);
    }
    // Old index paths may no longer exist after the reload, so the selection is dropped.
    m_selected->clear();
    loadData();
    tile();
}

void TableView::loadData()
{
    // Rebuilds the geometry top to bottom. Example: a 20-point header and two 44-point rows give
    // top 0, rowTops {20, 64} and an end y of 108.
    m_needsLoad = false;
    m_sections.clear();
    auto dataSource = m_dataSource.lock();
    auto delegate = m_delegate.lock();
    double y = 0;
    // A missing data source or a negative count gives zero sections, which also keeps dataSource
    // from being used as null inside the loop.
    int sections = dataSource ? std::max(0, dataSource->numberOfSectionsInTableView(*this)) : 0;
    for (int s = 0; s < sections; ++s) {
        Section section;
        section.top = y;
        section.headerHeight
            = std::max(0.0, delegate ? delegate->heightForHeaderInSection(*this, s) : m_sectionHeaderHeight);
        y += section.headerHeight;
        int rows = std::max(0, dataSource->numberOfRowsInSection(*this, s));
        for (int r = 0; r < rows; ++r) {
            auto indexPath = NS::IndexPath::indexPathForRow(r, s);
            double height = std::max(0.0, delegate ? delegate->heightForRowAtIndexPath(*this, indexPath) : m_rowHeight);
            section.rowTops.push_back(y);
            section.rowHeights.push_back(height);
            y += height;
        }
        m_sections.push_back(std::move(section));
    }
    // The footer sits below the last section, so its height extends the content.
    if (m_footerView)
        y += m_footerView->frame().height();
    m_contentHeight = y;
    // The content width follows the bounds width at load time.
    setContentSize({ bounds().width(), m_contentHeight });
}

int TableView::numberOfSections() const { return static_cast<int>(m_sections.size()); }

int TableView::numberOfRowsInSection(int section) const
{
    // Counts come from the cached geometry, not the data source, so they stay stale until the next
    // load.
    if (section < 0 || section >= numberOfSections())
        return 0;
    return static_cast<int>(m_sections[section].rowHeights.size());
}

bool TableView::isValid(const NS::IndexPath& indexPath) const
{
    return indexPath.row >= 0 && indexPath.row < numberOfRowsInSection(indexPath.section);
}

CG::Rect TableView::rectForRowAtIndexPath(const NS::IndexPath& indexPath) const
{
    // An invalid path gives an empty rect. Valid rows always span the full bounds width.
    if (!isValid(indexPath))
        return {};
    auto& section = m_sections[indexPath.section];
    return { 0, section.rowTops[indexPath.row], bounds().width(), section.rowHeights[indexPath.row] };
}

CG::Rect TableView::rectForHeaderInSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    return { 0, m_sections[section].top, bounds().width(), m_sections[section].headerHeight };
}

// Display.

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    auto keep = self<TableView>();
    // Each layout pass rebuilds the geometry only when a setter marked it stale, but it always
    // re-tiles for the current scroll position.
    if (m_needsLoad)
        loadData();
    tile();
}

void TableView::tile()
{
    // Blocks re-entry: a delegate or data-source callback, or addSubview, that triggers layout
    // during tiling returns here at once.
    if (m_tiling)
        return;
    m_tiling = true;
    auto visible = bounds();
    double top = visible.y(), bottom = visible.y() + visible.height();
    // Half-open test with top and bottom excluded. A row ending exactly at the top, or starting
    // exactly at the bottom, is off screen.
    auto onScreen = [&](double y, double height) { return height > 0 && y < bottom && y + height > top; };

    std::vector<std::pair<NS::IndexPath, CG::Rect>> rows;
    std::vector<int> headers;
    for (int s = 0; s < numberOfSections(); ++s) {
        auto& section = m_sections[s];
        if (onScreen(section.top, section.headerHeight))
            headers.push_back(s);
        // Rows are in order: start at the first that ends below the top.
        auto first = std::upper_bound(section.rowTops.begin(), section.rowTops.end(), top) - section.rowTops.begin();
        for (auto r = std::max<std::ptrdiff_t>(0, first - 1); r < static_cast<std::ptrdiff_t>(section.rowTops.size());
             ++r) {
            // Row tops only grow, so the first row starting at or below the bottom ends the scan
            // of this section.
            if (section.rowTops[r] >= bottom)
                break;
            if (onScreen(section.rowTops[r], section.rowHeights[r]))
                rows.push_back({ NS::IndexPath::indexPathForRow(static_cast<int>(r), s),
                    rectForRowAtIndexPath(NS::IndexPath::indexPathForRow(static_cast<int>(r), s)) });
        }
    }

    auto dataSource = m_dataSource.lock();
    auto delegate = m_delegate.lock();
    // The hooks are, in order: make a cell (null without a data source), about to display, and
    // ended display. The displayed-cell set calls them as rows arrive and leave.
    detail::DisplayedCells<TableViewCell>::Hooks hooks {
        [&](const NS::IndexPath& indexPath) {
            return dataSource ? dataSource->cellForRowAtIndexPath(*this, indexPath) : nullptr;
        },
        [&](TableViewCell& cell, const NS::IndexPath& indexPath) {
            if (delegate)
                delegate->willDisplayCell(*this, cell, indexPath);
        },
        [&](TableViewCell& cell, const NS::IndexPath& indexPath) {
            if (delegate)
                delegate->didEndDisplayingCell(*this, cell, indexPath);
        },
    };
    m_cells->update(*this, rows, *m_cellQueue, m_selected->paths(), hooks);

    // Headers that scrolled off are removed and, when reusable, queued; erase returns the next
    // iterator, so the loop does not advance on that path.
    for (auto it = m_headers.begin(); it != m_headers.end();) {
        if (std::find(headers.begin(), headers.end(), it->first) != headers.end()) {
            ++it;
            continue;
        }
        if (it->second) {
            it->second->removeFromSuperview();
            if (auto reusable = std::dynamic_pointer_cast<TableViewHeaderFooterView>(it->second))
                m_headerQueue->enqueue(reusable);
        }
        it = m_headers.erase(it);
    }
    for (int s : headers) {
        auto found = m_headers.find(s);
        // The delegate is asked once while a section's header stays on screen. A null answer is
        // cached too, so the delegate is not asked again until the header leaves or data reloads.
        if (found == m_headers.end())
            found = m_headers.emplace(s, delegate ? delegate->viewForHeaderInSection(*this, s) : nullptr).first;
        if (auto& header = found->second) {
            // The frame is refreshed on every pass, so width changes are picked up without a
            // reload.
            header->setFrame(rectForHeaderInSection(s));
            addSubview(header);
            header->layoutIfNeeded();
        }
    }
    if (m_footerView) {
        auto height = m_footerView->frame().height();
        // The footer keeps its own height and is pinned to the end of the content, taking the
        // visible width.
        m_footerView->setFrame({ 0, m_contentHeight - height, visible.width(), height });
        if (m_footerView->superview() != this)
            addSubview(m_footerView);
    }
    m_tiling = false;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const NS::IndexPath& indexPath) const
{
    return m_cells->cellAt(indexPath);
}
std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const { return m_cells->cells(); }
std::vector<NS::IndexPath> TableView::indexPathsForVisibleRows() const { return m_cells->indexPaths(); }
std::optional<NS::IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const
{
    return m_cells->indexPathOf(&cell);
}

std::optional<NS::IndexPath> TableView::indexPathForRowAtPoint(CG::Point point) const
{
    // A linear scan over the cached geometry of all rows, not just displayed ones. Points on
    // headers or the footer give nullopt.
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int r = 0; r < numberOfRowsInSection(s); ++r) {
            auto indexPath = NS::IndexPath::indexPathForRow(r, s);
            if (rectForRowAtIndexPath(indexPath).contains(point))
                return indexPath;
        }
    }
    return std::nullopt;
}

std::shared_ptr<View> TableView::headerViewForSection(int section) const
{
    auto it = m_headers.find(section);
    return it == m_headers.end() ? nullptr : it->second;
}

void TableView::scrollToRowAtIndexPath(const NS::IndexPath& indexPath, TableViewScrollPosition position, bool animated)
{
    if (!isValid(indexPath))
        return;
    auto row = rectForRowAtIndexPath(indexPath);
    auto visible = bounds();
    double y = visible.y();
    // Example for Middle: a row at y 100 with height 44 in a 300-point view gives 122 − 150 = −28,
    // which the clamp below raises to the minimum offset. None scrolls only when the row sticks
    // out, and only by as much as needed.
    switch (position) {
    case TableViewScrollPosition::Top:
        y = row.y();
        break;
    case TableViewScrollPosition::Middle:
        y = row.midY() - visible.height() / 2;
        break;
    case TableViewScrollPosition::Bottom:
        y = row.maxY() - visible.height();
        break;
    case TableViewScrollPosition::None:
        if (row.y() < visible.y())
            y = row.y();
        else if (row.maxY() > visible.maxY())
            y = row.maxY() - visible.height();
        break;
    }
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    // The horizontal offset is left unchanged.
    setContentOffset({ visible.x(), y }, animated);
}

// Selection.

std::optional<NS::IndexPath> TableView::indexPathForSelectedRow() const
{
    if (m_selected->paths().empty())
        return std::nullopt;
    // Gives the first path in the selection's own iteration order.
    return *m_selected->paths().begin();
}

std::vector<NS::IndexPath> TableView::indexPathsForSelectedRows() const
{
    return { m_selected->paths().begin(), m_selected->paths().end() };
}

void TableView::selectRowAtIndexPath(const NS::IndexPath& indexPath, bool, TableViewScrollPosition position)
{
    if (!isValid(indexPath))
        return;
    // A programmatic select does not call didSelectRowAtIndexPath; only touchEnded does. The
    // animated flag is ignored.
    m_selected->select(indexPath, m_allowsMultipleSelection);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(indexPath, position);
}

void TableView::deselectRowAtIndexPath(const NS::IndexPath& indexPath, bool) { m_selected->deselect(indexPath); }

void TableView::touchEnded(const Touch& touch)
{
    // Only displayed cells are hit-tested. When selection is off or no cell is under the touch,
    // the scroll view handles the touch.
    auto indexPath = m_allowsSelection ? m_cells->indexPathAtPoint(touch.locationInView(this)) : std::nullopt;
    if (!indexPath) {
        ScrollView::touchEnded(touch);
        return;
    }
    auto keep = self<TableView>();
    auto delegate = m_delegate.lock();
    // The Selection object applies single or multiple selection rules and reports each path it
    // selects or deselects to the delegate.
    m_selected->tap(
        *indexPath, m_allowsMultipleSelection,
        [&](const NS::IndexPath& path) {
            if (delegate)
                delegate->didSelectRowAtIndexPath(*this, path);
        },
        [&](const NS::IndexPath& path) {
            if (delegate)
                delegate->didDeselectRowAtIndexPath(*this, path);
        });
}

} // namespace UI
