#pragma once

#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/Outlet.h>
#include <UI/TableViewCell.h>

#include <memory>

// The row of one developmental category on the tag-category screen: its title and the tick of a ticked row.
// Loaded from the nib "CategoriesTableViewCell".
class CategoriesTableViewCell : public UI::TableViewCell {
public:
    // initWithStyle:reuseIdentifier:
    static std::shared_ptr<CategoriesTableViewCell> create() { return adopt(new CategoriesTableViewCell()); }

    UI::Outlet<UI::Label> categoryLabel;
    UI::Outlet<UI::ImageView> checkBox;

    void layoutSubviews() override;

protected:
    CategoriesTableViewCell();
};
