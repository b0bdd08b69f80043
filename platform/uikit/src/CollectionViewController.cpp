/*
 * Makes a collection view its view, with the controller as the view's data source and delegate,
 * unless the base loadView already supplied a collection view.
 */
#include <UI/CollectionViewController.h>

#include <UI/Screen.h>

namespace UI {

void CollectionViewController::loadView()
{
    ViewController::loadView();
    // A collection view that is already loaded is kept as it is, and its data source and delegate
    // are not set here.
    if (std::dynamic_pointer_cast<CollectionView>(viewIfLoaded()))
        return;
    auto layout = m_layout ? m_layout : CollectionViewFlowLayout::create();
    auto collection = CollectionView::create(Screen::mainScreen().bounds(), layout);
    // shared_from_this requires the controller to be owned by a shared_ptr.
    auto self = std::static_pointer_cast<CollectionViewController>(shared_from_this());
    collection->setDataSource(self);
    collection->setDelegate(self);
    setView(collection);
}

std::shared_ptr<CollectionView> CollectionViewController::collectionView()
{
    // Gives null when the view is not a CollectionView.
    return std::dynamic_pointer_cast<CollectionView>(view());
}

} // namespace UI
