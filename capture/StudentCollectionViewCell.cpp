/*
 * Fills and styles the tile of one child, or of the teacher's untagged moments, in the grids of
 * children. withStudentData sets the texts at once, shows the initials and asks the child for a
 * photo sized to the picture view. The photo is applied only if sameChild still matches the tile's
 * student when it arrives. Each layout pass restyles the tile and reapplies the check mark kept in
 * m_checked.
 */
#include "capture/StudentCollectionViewCell.h"

#include "model/Student.h"
#include "model/User.h"

#include <UI/ClassRegistry.h>
#include <UI/Screen.h>
#include <cmath>

#include <string>

namespace {

UI::ClassRegistration<StudentCollectionViewCell> registration("StudentCollectionViewCell", [](auto& c) {
    c.inherits("CollectionViewCell")
        .outlet("pictureImageView", &StudentCollectionViewCell::pictureImageView)
        .outlet("nameLabel", &StudentCollectionViewCell::nameLabel)
        .outlet("countLabel", &StudentCollectionViewCell::countLabel)
        .outlet("countView", &StudentCollectionViewCell::countView)
        .outlet("nameBackground", &StudentCollectionViewCell::nameBackground)
        .outlet("initialsLabel", &StudentCollectionViewCell::initialsLabel)
        .outlet("checkImageView", &StudentCollectionViewCell::checkImageView);
});

const CG::Color childBadge = CG::Color::rgb255(155, 167, 173);
const CG::Color accent = CG::Color::rgb255(255, 37, 80);
const CG::Color initialsCircle = CG::Color::rgb255(224, 224, 224);

// Two children match when they are one object, or when both have an object id and the ids are
// equal. A missing side never matches, so a late photo never lands on the Untagged tile, whose
// student is reset.
bool sameChild(const std::shared_ptr<Student>& a, const std::shared_ptr<Student>& b)
{
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    auto idA = a->objectId(), idB = b->objectId();
    return idA && idB && *idA == *idB;
}

}

StudentCollectionViewCell::StudentCollectionViewCell(const CG::Rect& frame)
    : UI::CollectionViewCell(frame)
{
}

void StudentCollectionViewCell::layoutSubviews()
{
    UI::CollectionViewCell::layoutSubviews();
    setBackground();
    nameBackground->setBackgroundColor(CG::Color::white(1, 0.55));
    pictureImageView->setBackgroundColor(CG::Color::clearColor());
    nameLabel->setTextColor(CG::Color::blackColor());
    countLabel->setTextColor(CG::Color::whiteColor());
    countView->layer()->setCornerRadius(countView->frame().height() / 2);
    // The check mark follows m_checked on every pass, so a layout pass cannot undo setChecked.
    checkImageView->setHidden(!m_checked);
}

void StudentCollectionViewCell::setChecked(bool checked)
{
    m_checked = checked;
    checkImageView->setHidden(!checked);
}

void StudentCollectionViewCell::setBackground()
{
    setBackgroundColor(CG::Color::rgb255(250, 250, 250, 0.77));
    layer()->setCornerRadius(4);
}

void StudentCollectionViewCell::withStudentData(const std::shared_ptr<Student>& child)
{
    student = child;
    nameLabel->setText(child ? child->displayName() : std::string());
    initialsLabel->setText(child ? child->initials() : std::string());
    countLabel->setText(std::to_string(child ? child->numberOfMoments() : 0));
    countView->setBackgroundColor(childBadge);
    // A reused tile must not show the previous child's photo while this child's is on its way.
    showInitials();
    // With no child, the texts are blank, the count reads 0, the initials view is shown and no
    // photo is asked for.
    if (!child)
        return;
    // Asked for at the size the photo is shown (its view's pixels), so a big photo is never decoded whole here.
    CG::Size shown = pictureImageView->bounds().size;
    // Before the first layout the picture view may have no size yet; the tile's own bounds are
    // used then.
    if (!(shown.width > 0 && shown.height > 0))
        shown = bounds().size;
    // Example: a 60×60 picture view on a screen of scale 3 asks for 180×180 pixels, and 61.5
    // points at scale 3, which is 184.5, rounds up to 185.
    const double scale = UI::Screen::mainScreen().scale();
    // The callback keeps the tile itself, not a weak reference, and keeps the child so it can be
    // compared with the tile's student when the answer comes.
    child->image({ std::ceil(shown.width * scale), std::ceil(shown.height * scale) },
        [tile = self<StudentCollectionViewCell>(), child](CG::ImagePtr photo) {
            // The tile may show another child by now: a late photo is not this tile's.
            if (!sameChild(tile->student, child))
                return;
            // With no photo for this child, the initials stay.
            if (photo)
                tile->showPhoto(std::move(photo));
            else
                tile->showInitials();
        });
}

void StudentCollectionViewCell::showPhoto(CG::ImagePtr photo)
{
    pictureImageView->setImage(std::move(photo));
    pictureImageView->setContentMode(UI::ContentMode::ScaleAspectFill);
    auto layer = pictureImageView->layer();
    layer->setCornerRadius(pictureImageView->frame().height() / 2);
    layer->setMasksToBounds(true);
    layer->setOpaque(false);
    initialsLabel->setHidden(true);
    pictureImageView->setHidden(false);
}

void StudentCollectionViewCell::showInitials()
{
    auto layer = initialsLabel->layer();
    layer->setCornerRadius(initialsLabel->frame().height() / 2);
    layer->setMasksToBounds(true);
    layer->setOpaque(false);
    initialsLabel->setHidden(false);
    pictureImageView->setHidden(true);
    auto frame = initialsLabel->frame();
    // Moves the initials circle to the picture view's top edge, keeping its own x, width and
    // height.
    initialsLabel->setFrame({ frame.x(), pictureImageView->frame().y(), frame.width(), frame.height() });
    initialsLabel->setBackgroundColor(initialsCircle);
}

void StudentCollectionViewCell::withUntaggedData()
{
    // Shows the picture view with the untagged icon and hides the initials. Resetting student
    // makes any photo still on its way for the previous child fail sameChild.
    pictureImageView->setHidden(false);
    initialsLabel->setHidden(true);
    student.reset();
    countView->setBackgroundColor(accent);
    auto user = User::currentUser();
    // Without a signed-in user the count shows 0.
    countLabel->setText(std::to_string(user ? user->getNumberUntaggedMoments() : 0));
    nameLabel->setText(std::string("Untagged"));
    pictureImageView->setImage(CG::Image::imageNamed("untaggedIcon"));
}
