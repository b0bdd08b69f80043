/*
 * Keeps a scrolling grid of cells in step with a data source, a delegate and a layout. loadData
 * caches each section's item count from the data source, and setDataSource defers that load to the
 * next layoutSubviews through m_needsLoad. tile asks the layout to prepare, takes its content size
 * and hands the frames that meet the visible bounds to the displayed-cell set. That set makes
 * cells through the data source hook, recycles them through the reuse queue and reports display
 * changes to the delegate. Selection is kept as index paths over the same displayed-cell set and
 * is driven by taps in touchEnded.
 */
#include <UI/CollectionView.h>

#include "ReuseQueue.h"

#include <NS/RunLoop.h>

#include <stdexcept>

namespace UI {

// A null layout falls back to a flow layout. m_selected is built from *m_cells, so it relies on
// m_cells being initialized before it.
CollectionView::CollectionView(const CG::Rect& frame, std::shared_ptr<CollectionViewLayout> layout)
    : ScrollView(frame)
    , m_layout(layout ? std::move(layout) : CollectionViewFlowLayout::create())
    , m_queue(std::make_unique<detail::ReuseQueue<CollectionViewCell>>())
    , m_cells(std::make_unique<detail::DisplayedCells<CollectionViewCell>>())
    , m_selected(std::make_unique<detail::Selection<CollectionViewCell>>(*m_cells))
{
}

CollectionView::~CollectionView() = default;

void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource)
{
    m_dataSource = dataSource;
    // Nothing is read from the data source here; the counts are re-read on the next
    // layoutSubviews.
    m_needsLoad = true;
    setNeedsLayout();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate)
{
    m_delegate = delegate;
    // The same object also receives the scroll view's callbacks.
    setScrollDelegate(delegate);
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout, bool)
{
    // The animated flag is ignored, and the new layout takes effect at once through layoutIfNeeded
    // rather than on the next pass.
    m_layout = layout ? std::move(layout) : CollectionViewLayout::create();
    setNeedsLayout();
    layoutIfNeeded();
}

void CollectionView::setBackgroundView(std::shared_ptr<View> view)
{
    // Setting the same view again returns early instead of removing it and inserting it again.
    if (m_backgroundView == view)
        return;
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    if (m_backgroundView) {
        m_backgroundView->setFrame(bounds());
        // Index 0 puts it behind every existing subview.
        insertSubview(m_backgroundView, 0);
    }
}

void CollectionView::registerNib(NS::Result<std::shared_ptr<Nib>> nib, const std::string& reuseIdentifier)
{
    m_queue->registerNib(std::move(nib), reuseIdentifier);
}

void CollectionView::registerCellFactory(
    std::function<std::shared_ptr<CollectionViewCell>()> factory, const std::string& reuseIdentifier)
{
    m_queue->registerFactory(std::move(factory), reuseIdentifier);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& reuseIdentifier, const NS::IndexPath&)
{
    auto cell = m_queue->dequeue(reuseIdentifier);
    // Only an identifier with no nib or factory throws; a null cell for a registered identifier is
    // returned as it is.
    if (!cell && !m_queue->isRegistered(reuseIdentifier))
        throw std::logic_error(
            "unable to dequeue a cell with identifier " + reuseIdentifier + ": register a nib or a class for it");
    return cell;
}

std::size_t CollectionView::reusableCellCount() const { return m_queue->queuedCount(); }

int CollectionView::numberOfItemsInSection(int section) const
{
    // Sections out of range, negative ones included, count as having 0 items.
    return section >= 0 && section < numberOfSections() ? m_counts[section] : 0;
}

bool CollectionView::isValid(const NS::IndexPath& indexPath) const
{
    // For a section of 3 items, rows 0 to 2 are valid; any row of an unknown section is invalid
    // because its count is 0.
    return indexPath.row >= 0 && indexPath.row < numberOfItemsInSection(indexPath.section);
}

void CollectionView::reloadData()
{
    NS::assertMainThread("CollectionView::reloadData");
    // keep holds the view while delegate callbacks run, so a callback that drops the last other
    // reference cannot destroy it mid-call.
    auto keep = self<CollectionView>();
    auto delegate = m_delegate.lock();
    // Only the end-of-display hook is given, because no cells are made or shown here. Every
    // displayed cell goes back to the queue, and the selection is dropped before the counts are
    // re-read, so nothing refers to old items.
    m_cells->clear(*m_queue, { {}, {}, [&](CollectionViewCell& cell, const NS::IndexPath& indexPath) {
                                  if (delegate)
                                      delegate->didEndDisplayingCell(*this, cell, indexPath);
                              } });
    m_selected->clear();
    loadData();
    // Tiles at once instead of waiting for the next layout pass.
    tile();
}

void CollectionView::loadData()
{
    m_needsLoad = false;
    m_counts.clear();
    auto dataSource = m_dataSource.lock();
    // A missing data source gives 0 sections. Negative answers are clamped, so -2 sections or -1
    // items become 0.
    int sections = dataSource ? std::max(0, dataSource->numberOfSectionsInCollectionView(*this)) : 0;
    for (int section = 0; section < sections; ++section)
        m_counts.push_back(std::max(0, dataSource->numberOfItemsInSection(*this, section)));
}

void CollectionView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    auto keep = self<CollectionView>();
    if (m_needsLoad)
        loadData();
    tile();
}

void CollectionView::tile()
{
    // Changing the content size or running a data source or delegate hook can lead back into tile;
    // a nested call returns at once instead of updating the cells twice.
    if (m_tiling)
        return;
    m_tiling = true;
    // prepareLayout must run first, because the layout computes its content size and frames there.
    m_layout->prepareLayout(*this);
    setContentSize(m_layout->collectionViewContentSize());
    auto dataSource = m_dataSource.lock();
    auto delegate = m_delegate.lock();
    detail::DisplayedCells<CollectionViewCell>::Hooks hooks {
        [&](const NS::IndexPath& indexPath) {
            // Without a data source the hook yields no cell.
            return dataSource ? dataSource->cellForItemAtIndexPath(*this, indexPath) : nullptr;
        },
        [&](CollectionViewCell& cell, const NS::IndexPath& indexPath) {
            if (delegate)
                delegate->willDisplayCell(*this, cell, indexPath);
        },
        [&](CollectionViewCell& cell, const NS::IndexPath& indexPath) {
            if (delegate)
                delegate->didEndDisplayingCell(*this, cell, indexPath);
        },
    };
    // Only elements meeting the current bounds are given, so cells exist just for the visible part
    // of the content. The selected paths are passed along with them.
    m_cells->update(*this, m_layout->layoutAttributesForElementsInRect(bounds()), *m_queue, m_selected->paths(), hooks);
    if (m_backgroundView) {
        // Stretched over the visible bounds, behind the items.
        m_backgroundView->setFrame(bounds());
        // Sent to the back on every pass, so cells added by the update stay above it.
        sendSubviewToBack(m_backgroundView.get());
        m_backgroundView->layoutIfNeeded();
    }
    m_tiling = false;
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(const NS::IndexPath& indexPath) const
{
    // Looks only among the displayed cells.
    return m_cells->cellAt(indexPath);
}
std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const { return m_cells->cells(); }
std::vector<NS::IndexPath> CollectionView::indexPathsForVisibleItems() const { return m_cells->indexPaths(); }
std::optional<NS::IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const
{
    return m_cells->indexPathOf(&cell);
}

std::vector<NS::IndexPath> CollectionView::indexPathsForSelectedItems() const
{
    // Copies the paths in the order the selection holds them.
    return { m_selected->paths().begin(), m_selected->paths().end() };
}

void CollectionView::selectItemAtIndexPath(const NS::IndexPath& indexPath, bool)
{
    // Paths outside the current counts are ignored without notice, and the animated flag is
    // unused.
    if (!isValid(indexPath))
        return;
    m_selected->select(indexPath, m_allowsMultipleSelection);
}

// Unlike selection, deselecting does no validity check.
void CollectionView::deselectItemAtIndexPath(const NS::IndexPath& indexPath, bool) { m_selected->deselect(indexPath); }

void CollectionView::touchEnded(const Touch& touch)
{
    // With selection off, or a touch that lands on no displayed cell, the touch goes to the scroll
    // view instead.
    auto indexPath = m_allowsSelection ? m_cells->indexPathAtPoint(touch.locationInView(this)) : std::nullopt;
    if (!indexPath) {
        ScrollView::touchEnded(touch);
        return;
    }
    auto keep = self<CollectionView>();
    auto delegate = m_delegate.lock();
    // tap changes the selection for the touched path and reports each path it selects or deselects
    // to the delegate.
    m_selected->tap(
        *indexPath, m_allowsMultipleSelection,
        [&](const NS::IndexPath& path) {
            if (delegate)
                delegate->didSelectItemAtIndexPath(*this, path);
        },
        [&](const NS::IndexPath& path) {
            if (delegate)
                delegate->didDeselectItemAtIndexPath(*this, path);
        });
}

} // namespace UI
