/*
 * Registers the category row with the nib loader and its two outlets; on every layout pass it
 * greys the title and turns off the row's selection highlight.
 */
#include "capture/CategoriesTableViewCell.h"

#include <UI/ClassRegistry.h>

namespace {
UI::ClassRegistration<CategoriesTableViewCell> registration("CategoriesTableViewCell", [](auto& c) {
    c.inherits("TableViewCell")
        .outlet("categoryLabel", &CategoriesTableViewCell::categoryLabel)
        .outlet("checkBox", &CategoriesTableViewCell::checkBox);
});
}

CategoriesTableViewCell::CategoriesTableViewCell()
    : UI::TableViewCell(UI::TableViewCellStyle::Default, {}, { 0, 0, 375, 60 })
{
}

void CategoriesTableViewCell::layoutSubviews()
{
    UI::TableViewCell::layoutSubviews();
    categoryLabel->setTextColor(CG::Color::darkGrayColor());
    setSelectionStyle(UI::TableViewCellSelectionStyle::None);
}
