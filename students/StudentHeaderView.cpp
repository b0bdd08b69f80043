/*
 * Registers the student header class and its outlets, and fills the header with a student's photo,
 * background and moment count. Each init call increments m_configuration and captures the new
 * value in its asynchronous callbacks. A callback applies its result only if no later init has
 * run, so a header reused for another student ignores late replies. Each student init requests the
 * photo once, at the larger of the button and header sizes in pixels.
 */
#include "students/StudentHeaderView.h"

#include "model/Moment.h"

#include <UI/ClassRegistry.h>
#include <UI/ImageView.h>
#include <UI/Screen.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

UI::ClassRegistration<StudentHeaderView> registration("StudentHeaderView", [](auto& builder) {
    builder.inherits("TableViewHeaderFooterView")
        .outlet("photoButton", &StudentHeaderView::photoButton)
        .outlet("countView", &StudentHeaderView::countView)
        .outlet("countLabel", &StudentHeaderView::countLabel);
});

} // namespace

void StudentHeaderView::awakeFromNib()
{
    UI::TableViewHeaderFooterView::awakeFromNib();
    // Only a button that has an image view is rounded, into a circle from the button's width at
    // this point, e.g. 80 points wide gives a radius of 40.
    if (auto imageView = photoButton->imageView()) {
        imageView->setContentMode(UI::ContentMode::ScaleAspectFill);
        imageView->layer()->setCornerRadius(photoButton->frame().width() / 2);
        imageView->setClipsToBounds(true);
        imageView->setOpaque(true);
    }
    // Half the badge's height as the radius makes its ends fully round.
    countView->layer()->setCornerRadius(countView->frame().height() / 2);
    countView->setBackgroundColor(CG::Color::rgb255(155, 167, 173));
}

void StudentHeaderView::initWithoutStudent()
{
    // Bumping the counter voids any photo or count reply still pending from an earlier init.
    ++m_configuration;
    countView->setHidden(true);
    photoButton->setImage(CG::Image::imageNamed("addStudentCameraIcon"), UI::ControlState::Normal);
    showBackground(CG::Image::imageNamed("noMediaBackground"));
}

void StudentHeaderView::initWithStudent(const std::shared_ptr<Student>& student, bool withMoments)
{
    auto configuration = ++m_configuration;
    showBackground(CG::Image::imageNamed("applicationBackground"));
    auto self = this->self<StudentHeaderView>();
    // With moments, the badge keeps its earlier state until the list arrives, then shows the
    // list's size.
    if (withMoments) {
        student->moments([self, configuration](std::vector<std::shared_ptr<Moment>> moments) {
            if (self->m_configuration == configuration)
                self->countStep(moments.size());
        });
    } else {
        countView->setHidden(true);
    }
    askForPhoto(student, configuration);
}

void StudentHeaderView::initWithStudentAndCount(const std::shared_ptr<Student>& student, std::size_t momentCount)
{
    auto configuration = ++m_configuration;
    showBackground(CG::Image::imageNamed("applicationBackground"));
    // The count is already known, so it is shown at once without a request.
    countStep(momentCount);
    askForPhoto(student, configuration);
}

void StudentHeaderView::askForPhoto(const std::shared_ptr<Student>& student, std::uint64_t configuration)
{
    // The photo fills both the round button and the background behind it: asked for at the size that covers
    // both (the background's pixels), never as the whole photo.
    auto self = this->self<StudentHeaderView>();
    student->image(photoPixelSize(), [self, configuration](CG::ImagePtr photo) {
        if (self->m_configuration == configuration)
            self->photoStep(photo);
    });
}

CG::Size StudentHeaderView::photoPixelSize() const
{
    auto button = photoButton->bounds().size;
    auto header = bounds().size;
    const double scale = UI::Screen::mainScreen().scale();
    // On each axis the larger of button and header, in pixels rounded up: an 80 by 80 button, a
    // 375 by 200 header and scale 2 give 750 by 400.
    return { std::ceil(std::max(button.width, header.width) * scale),
        std::ceil(std::max(button.height, header.height) * scale) };
}

void StudentHeaderView::showBackground(const CG::ImagePtr& image)
{
    // Each call replaces the background with a new image view.
    auto background = UI::ImageView::create(image);
    background->setContentMode(UI::ContentMode::ScaleAspectFill);
    background->setClipsToBounds(true);
    setBackgroundView(background);
}

void StudentHeaderView::countStep(std::size_t count)
{
    countView->setHidden(false);
    countLabel->setText(std::to_string(count));
}

void StudentHeaderView::photoStep(const CG::ImagePtr& photo)
{
    if (photo) {
        photoButton->setImage(photo, UI::ControlState::Normal);
        showBackground(photo);
        // A loaded photo disables the button unless keepsPhotoButtonUsable is set; a missing photo
        // restores the add-photo icon and the no-media background and leaves the enabled state as
        // it was.
        if (!keepsPhotoButtonUsable)
            photoButton->setEnabled(false);
    } else {
        photoButton->setImage(CG::Image::imageNamed("addStudentCameraIcon"), UI::ControlState::Normal);
        showBackground(CG::Image::imageNamed("noMediaBackground"));
    }
}
