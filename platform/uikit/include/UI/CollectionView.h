#pragma once

#include <UI/CollectionViewCell.h>
#include <UI/CollectionViewFlowLayout.h>
#include <UI/Nib.h>
#include <UI/ScrollView.h>

#include <NS/IndexPath.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace UI {

class CollectionView;

namespace detail {
    template <class Cell> class ReuseQueue;
    template <class Cell> class DisplayedCells;
    template <class Cell> class Selection;
}

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    // numberOfSectionsInCollectionView: (1 unless answered; 0 means no item counts are asked)
    virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    // collectionView:numberOfItemsInSection:
    virtual int numberOfItemsInSection(CollectionView&, int section) = 0;
    // collectionView:cellForItemAtIndexPath: — asked only for items coming on screen.
    virtual std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, const NS::IndexPath&) = 0;
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual void didSelectItemAtIndexPath(CollectionView&, const NS::IndexPath&) { }
    virtual void didDeselectItemAtIndexPath(CollectionView&, const NS::IndexPath&) { }
    // collectionView:willDisplayCell:forItemAtIndexPath:
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, const NS::IndexPath&) { }
    // collectionView:didEndDisplayingCell:forItemAtIndexPath: — before the cell is reused.
    virtual void didEndDisplayingCell(CollectionView&, CollectionViewCell&, const NS::IndexPath&) { }
};

// A grid of items placed by its layout. As with tables, only items inside the bounds have cells, the data
// source is asked for an item's cell when it comes on screen, and a cell that left the screen ends displaying
// before it is reused. Counts are asked when the data loads (first layout, reloadData, a new layout).
//
// Selection: a tap selects an item (didSelectItemAtIndexPath); with allowsMultipleSelection a tap on a
// selected item deselects it (didDeselectItemAtIndexPath); otherwise selecting another item deselects the old
// one. reloadData forgets the selection, as a table's does: screens that keep their own selection must
// select the items again (or show it on the cells themselves).
class CollectionView : public ScrollView {
public:
    // initWithFrame:collectionViewLayout: (a flow layout unless given)
    static std::shared_ptr<CollectionView> create(
        const CG::Rect& frame = {}, std::shared_ptr<CollectionViewLayout> layout = nullptr)
    {
        return adopt(new CollectionView(frame, std::move(layout)));
    }
    ~CollectionView() override;

    std::shared_ptr<CollectionViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<CollectionViewDataSource>&);
    std::shared_ptr<CollectionViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>&);

    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return m_layout; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout>, bool animated = false);

    // A view behind the items that fills the visible bounds (it does not scroll with them).
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View>);

    // registerNib:forCellWithReuseIdentifier: (the nib's root must be a collection cell; a nib that failed to load,
    // or whose root cannot be made, gives no cell and the reason is said once)
    void registerNib(NS::Result<std::shared_ptr<Nib>>, const std::string& reuseIdentifier);
    void registerCellFactory(std::function<std::shared_ptr<CollectionViewCell>()>, const std::string& reuseIdentifier);
    template <class T> void registerClass(const std::string& reuseIdentifier)
    {
        registerCellFactory([] { return std::static_pointer_cast<CollectionViewCell>(T::create()); }, reuseIdentifier);
    }
    // An off-screen cell as it was left, else a new one; an unregistered identifier is a programming error
    // (std::logic_error).
    std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(
        const std::string& reuseIdentifier, const NS::IndexPath&);

    void reloadData();
    int numberOfSections() const { return static_cast<int>(m_counts.size()); }
    int numberOfItemsInSection(int section) const;

    // The displayed cell of an item, or null when it is off screen (or does not exist).
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(const NS::IndexPath&) const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    std::vector<NS::IndexPath> indexPathsForVisibleItems() const;
    std::optional<NS::IndexPath> indexPathForCell(const CollectionViewCell&) const;

    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_allowsMultipleSelection = allows; }
    std::vector<NS::IndexPath> indexPathsForSelectedItems() const;
    // By program: the delegate hears nothing.
    void selectItemAtIndexPath(const NS::IndexPath&, bool animated = false);
    void deselectItemAtIndexPath(const NS::IndexPath&, bool animated = false);

    std::size_t reusableCellCount() const;

    void layoutSubviews() override;
    void touchEnded(const Touch&) override;

protected:
    CollectionView(const CG::Rect& frame, std::shared_ptr<CollectionViewLayout> layout);

private:
    void loadData();
    void tile();
    bool isValid(const NS::IndexPath&) const;

    std::weak_ptr<CollectionViewDataSource> m_dataSource;
    std::weak_ptr<CollectionViewDelegate> m_delegate;
    std::shared_ptr<CollectionViewLayout> m_layout;
    std::shared_ptr<View> m_backgroundView;
    bool m_allowsSelection { true };
    bool m_allowsMultipleSelection { false };
    bool m_needsLoad { true };
    bool m_tiling { false };
    std::vector<int> m_counts;
    std::unique_ptr<detail::ReuseQueue<CollectionViewCell>> m_queue;
    std::unique_ptr<detail::DisplayedCells<CollectionViewCell>> m_cells;
    std::unique_ptr<detail::Selection<CollectionViewCell>> m_selected;
};

} // namespace UI
