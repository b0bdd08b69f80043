/*
 * Computes item frames row by row for every section, stored in index-path order, and answers
 * rectangle queries and single-path lookups from them. prepareLayout recomputes only when its
 * inputs change. It also records whether the frames run steadily down the content, which lets
 * rectangle queries use a binary search instead of scanning every frame.
 */
#include <UI/CollectionViewFlowLayout.h>

#include <UI/CollectionView.h>

#include <algorithm>
#include <cmath>

namespace UI {

std::vector<std::pair<NS::IndexPath, CG::Rect>> CollectionViewLayout::layoutAttributesForElementsInRect(
    const CG::Rect& rect) const
{
    std::vector<std::pair<NS::IndexPath, CG::Rect>> result;
    // Strict overlap: a frame ending at y 100 does not meet a rectangle that starts at y 100.
    auto meets = [&](const CG::Rect& frame) {
        return frame.x() < rect.maxX() && frame.maxX() > rect.x() && frame.y() < rect.maxY() && frame.maxY() > rect.y();
    };
    auto it = m_frames.begin();
    // partition_point needs the frames ordered by their bottom edges, which holds only when
    // m_framesRunDown is set. Otherwise every frame is tested.
    if (m_framesRunDown) {
        // The first item reaching below the rectangle's top; the walk stops at the first starting below its bottom.
        it = std::partition_point(
            m_frames.begin(), m_frames.end(), [&](const auto& entry) { return entry.second.maxY() <= rect.y(); });
    }
    for (; it != m_frames.end(); ++it) {
        if (m_framesRunDown && it->second.y() >= rect.maxY())
            break;
        if (meets(it->second))
            result.push_back(*it);
    }
    return result;
}

CG::Rect CollectionViewLayout::frameForItemAtIndexPath(const NS::IndexPath& indexPath) const
{
    // lower_bound relies on m_frames being sorted by index path, which the section-then-item order
    // of prepareLayout gives. An unknown path yields an empty rectangle.
    auto it = std::lower_bound(m_frames.begin(), m_frames.end(), indexPath,
        [](const auto& entry, const NS::IndexPath& path) { return entry.first < path; });
    return it == m_frames.end() || it->first != indexPath ? CG::Rect {} : it->second;
}

void CollectionViewFlowLayout::prepareLayout(const CollectionView& collectionView)
{
    Inputs inputs { collectionView.bounds().width(), {}, m_itemSize, m_interitemSpacing, m_lineSpacing,
        m_sectionInset };
    for (int section = 0; section < collectionView.numberOfSections(); ++section)
        inputs.counts.push_back(collectionView.numberOfItemsInSection(section));
    // Same width, counts, item size, spacings and insets: the previous frames stand.
    if (inputs == m_computedFor)
        return;
    m_computedFor = inputs;
    m_frames.clear();
    // A negative line spacing or inset could move a later item above an earlier one, so the sorted
    // walk is turned off in that case.
    m_framesRunDown = m_lineSpacing >= 0 && m_sectionInset.top >= 0 && m_sectionInset.bottom >= 0;
    double width = collectionView.bounds().width();
    double available = width - m_sectionInset.left - m_sectionInset.right;
    double itemWidth = m_itemSize.width, itemHeight = m_itemSize.height;
    bool placeable = itemWidth > 0 && itemHeight > 0 && available > 0;
    // A tolerance, so that items sized to fill the row exactly (a third of the width less the gaps) still fit.
    constexpr double slack = 1e-6;
    // With 304 points available, items 96 wide and spacing 8, (304 + 8) / (96 + 8) gives exactly 3
    // per row. At least 1 is used even when one item is wider than the row, and no frames are made
    // at all when nothing can be placed.
    int perRow = placeable
        ? std::max(1,
            static_cast<int>(std::floor((available + m_interitemSpacing + slack) / (itemWidth + m_interitemSpacing))))
        : 1;
    // Spare width is spread evenly between columns, so the first sits at the left inset and the
    // last at the right. In the example above, (304 - 3 × 96) / 2 gives 8.
    double spacing = perRow > 1 ? std::max(0.0, (available - perRow * itemWidth) / (perRow - 1)) : 0;

    double y = 0;
    for (int section = 0; section < collectionView.numberOfSections(); ++section) {
        y += m_sectionInset.top;
        int items = collectionView.numberOfItemsInSection(section);
        // An empty or unplaceable section adds only its top and bottom insets to the height.
        if (placeable && items > 0) {
            for (int item = 0; item < items; ++item) {
                int row = item / perRow, column = item % perRow;
                m_frames.emplace_back(NS::IndexPath::indexPathForItem(item, section),
                    CG::Rect { m_sectionInset.left + column * (itemWidth + spacing),
                        y + row * (itemHeight + m_lineSpacing), itemWidth, itemHeight });
            }
            // Rounds up: 7 items at 3 per row take 3 rows, which are 3 item heights and 2 line
            // spacings tall.
            int rows = (items + perRow - 1) / perRow;
            y += rows * itemHeight + (rows - 1) * m_lineSpacing;
        }
        y += m_sectionInset.bottom;
    }
    // The content is exactly as wide as the bounds, so it never scrolls sideways.
    m_contentSize = { width, y };
}

} // namespace UI
