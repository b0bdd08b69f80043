/*
 * Registers the cell class and its two outlets for nib loading, and at each layout pass sets a
 * dark grey caption on a faint white background.
 */
#include "account/ButtonTableViewCell.h"

#include <UI/ClassRegistry.h>

namespace {
UI::ClassRegistration<ButtonTableViewCell> registration("ButtonTableViewCell", [](auto& c) {
    c.inherits("TableViewCell")
        .outlet("labelImage", &ButtonTableViewCell::labelImage)
        .outlet("labelView", &ButtonTableViewCell::labelView);
});
}

ButtonTableViewCell::ButtonTableViewCell(UI::TableViewCellStyle style, std::string reuseIdentifier)
    : UI::TableViewCell(style, std::move(reuseIdentifier))
{
}

void ButtonTableViewCell::layoutSubviews()
{
    UI::TableViewCell::layoutSubviews();
    labelView->setTextColor(CG::Color::darkGrayColor());
    // White at alpha 0.1, so the table's background shows through the row.
    setBackgroundColor(CG::Color::white(1.0, 0.1));
}
