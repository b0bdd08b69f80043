#pragma once

#include <UI/CollectionView.h>
#include <UI/ViewController.h>

#include <memory>

namespace UI {

// A screen whose root view is a collection, with the screen as its data source and delegate. The collection
// has the screen's real size by viewDidLoad.
class CollectionViewController : public ViewController, public CollectionViewDataSource, public CollectionViewDelegate {
public:
    // initWithCollectionViewLayout:
    static std::shared_ptr<CollectionViewController> create(std::shared_ptr<CollectionViewLayout> layout = nullptr)
    {
        auto controller = std::shared_ptr<CollectionViewController>(new CollectionViewController);
        controller->m_layout = std::move(layout);
        return controller;
    }

    // The root view (loading it on first use).
    std::shared_ptr<CollectionView> collectionView();

    void loadView() override;
    int numberOfItemsInSection(CollectionView&, int) override { return 0; }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, const NS::IndexPath&) override
    {
        return nullptr;
    }

protected:
    CollectionViewController() = default;
    explicit CollectionViewController(std::shared_ptr<CollectionViewLayout> layout)
        : m_layout(std::move(layout))
    {
    }

private:
    std::shared_ptr<CollectionViewLayout> m_layout;
};

} // namespace UI
