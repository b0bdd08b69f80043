#pragma once

#include <CG/Geometry.h>
#include <NS/IndexPath.h>
#include <NS/Object.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace UI {

class CollectionView;

// Where a collection's items go. This base layout is a placeholder that places nothing: a collection
// using it shows no items (screens set their real layout once they know their width).
class CollectionViewLayout : public NS::Object {
public:
    static std::shared_ptr<CollectionViewLayout> create()
    {
        return std::shared_ptr<CollectionViewLayout>(new CollectionViewLayout);
    }

    // Computes the item frames for the collection's current counts and width.
    virtual void prepareLayout(const CollectionView&) { m_frames.clear(); }
    CG::Size collectionViewContentSize() const { return m_contentSize; }
    // The items whose frames meet `rect`, in index-path order.
    std::vector<std::pair<NS::IndexPath, CG::Rect>> layoutAttributesForElementsInRect(const CG::Rect& rect) const;
    // The frame of an item, or a null rectangle when the layout places none.
    CG::Rect frameForItemAtIndexPath(const NS::IndexPath&) const;

protected:
    CollectionViewLayout() = default;
    // The placed items in index-path order. A layout whose frames also run top to bottom in that order (each
    // frame's top and bottom no higher than the one before) sets `m_framesRunDown`, and the items in a rectangle
    // are then found by binary search rather than a walk over every item.
    std::vector<std::pair<NS::IndexPath, CG::Rect>> m_frames;
    bool m_framesRunDown { false };
    CG::Size m_contentSize;
};

// Items of one size in rows, left to right then top to bottom, each section below the previous one. A row
// holds as many items as fit with at least `minimumInteritemSpacing` between them; the room left over is
// shared out between the items of a full row, and shorter rows use the same columns. Rows are
// `minimumLineSpacing` apart. An item size that is not positive (a width computed from a zero-width
// collection) places nothing.
class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    static std::shared_ptr<CollectionViewFlowLayout> create()
    {
        return std::shared_ptr<CollectionViewFlowLayout>(new CollectionViewFlowLayout);
    }

    CG::Size itemSize() const { return m_itemSize; }
    void setItemSize(CG::Size size) { m_itemSize = size; }
    double minimumInteritemSpacing() const { return m_interitemSpacing; }
    void setMinimumInteritemSpacing(double spacing) { m_interitemSpacing = spacing; }
    double minimumLineSpacing() const { return m_lineSpacing; }
    void setMinimumLineSpacing(double spacing) { m_lineSpacing = spacing; }
    CG::EdgeInsets sectionInset() const { return m_sectionInset; }
    void setSectionInset(CG::EdgeInsets inset) { m_sectionInset = inset; }

    void prepareLayout(const CollectionView&) override;

protected:
    CollectionViewFlowLayout() = default;

private:
    // What the frames were last computed from: they are computed again only when one of these changes.
    struct Inputs {
        double width { -1 };
        std::vector<int> counts;
        CG::Size itemSize;
        double interitemSpacing { 0 }, lineSpacing { 0 };
        CG::EdgeInsets sectionInset;
        bool operator==(const Inputs&) const = default;
    };
    Inputs m_computedFor;
    CG::Size m_itemSize { 50, 50 };
    double m_interitemSpacing { 10 };
    double m_lineSpacing { 10 };
    CG::EdgeInsets m_sectionInset;
};

} // namespace UI
