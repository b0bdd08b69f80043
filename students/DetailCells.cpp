/*
 * Registers the two detail cell classes by name with their outlets, so a layout naming those
 * classes can create them and wire the listed properties, and gives the category tile its look.
 */
#include "students/CategoryCollectionViewCell.h"
#include "students/MomentDetailTableViewCell.h"

#include "ui/common/UIImage+Color.h"

#include <UI/ClassRegistry.h>
#include <UI/ImageView.h>

namespace {

UI::ClassRegistration<MomentDetailTableViewCell> detailRegistration("MomentDetailTableViewCell", [](auto& builder) {
    builder.inherits("TableViewCell").outlet("functionLabel", &MomentDetailTableViewCell::functionLabel);
});

UI::ClassRegistration<CategoryCollectionViewCell> categoryRegistration("CategoryCollectionViewCell", [](auto& builder) {
    builder.inherits("CollectionViewCell")
        .outlet("categoryLabel", &CategoryCollectionViewCell::categoryLabel)
        .outlet("countLabel", &CategoryCollectionViewCell::countLabel)
        .outlet("countView", &CategoryCollectionViewCell::countView);
});

} // namespace

// The look is reapplied on every layout pass, and a new selected background image view, a 30%
// black fill, is created each time.
void CategoryCollectionViewCell::layoutSubviews()
{
    UI::CollectionViewCell::layoutSubviews();
    setBackgroundColor(CG::Color::white(1.0, 1.0));
    setSelectedBackgroundView(UI::ImageView::create(initWithColor(CG::Color::rgba(0, 0, 0, 0.3))));
    countLabel->setTextColor(CG::Color::darkGrayColor());
    countView->setBackgroundColor(CG::Color::white(1.0, 0.1));
    // The radius is half the badge's height, e.g. 24 points tall gives 12, which makes the ends
    // fully round; it follows the frame from the latest layout.
    countView->layer()->setCornerRadius(countView->frame().height() / 2);
}
