#pragma once

#include <UI/CollectionViewCell.h>
#include <UI/Label.h>
#include <UI/Outlet.h>

#include <memory>

// A collection tile with a category name and a round count badge. Its look is rebuilt on every layout pass.
class CategoryCollectionViewCell : public UI::CollectionViewCell {
public:
    static std::shared_ptr<CategoryCollectionViewCell> create(const CG::Rect& frame = { 0, 0, 120, 60 })
    {
        return adopt(new CategoryCollectionViewCell(frame));
    }

    UI::Outlet<UI::Label> categoryLabel;
    UI::Outlet<UI::Label> countLabel;
    UI::Outlet<UI::View> countView;

    void layoutSubviews() override;

protected:
    using UI::CollectionViewCell::CollectionViewCell;
};
