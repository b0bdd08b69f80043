/*
 * Registers the moment row class and its outlets by name, and fills a row from a Moment. The date
 * and caption are set at once, while the voice mark and thumbnail are set from asynchronous
 * callbacks. Each callback captures the row and the moment it was asked for, and applies its
 * result only while m_moment is still that moment. layoutSubviews reapplies the colours and
 * rounded corners on every pass.
 */
#include "students/MomentTableViewCell.h"

#include <NS/Date.h>
#include <UI/ClassRegistry.h>
#include <UI/Screen.h>

#include <algorithm>
#include <cmath>

namespace {

UI::ClassRegistration<MomentTableViewCell> registration("MomentTableViewCell", [](auto& builder) {
    builder.inherits("TableViewCell")
        .outlet("dateLabel", &MomentTableViewCell::dateLabel)
        .outlet("captionLabel", &MomentTableViewCell::captionLabel)
        .outlet("momentImageView", &MomentTableViewCell::momentImageView)
        .outlet("photoOrVideoIndicator", &MomentTableViewCell::photoOrVideoIndicator)
        .outlet("voiceIndicator", &MomentTableViewCell::voiceIndicator)
        .outlet("imageToCaptionConstraint", &MomentTableViewCell::imageToCaptionConstraint)
        .outlet("videoIndicatorToCaptionConstraint", &MomentTableViewCell::videoIndicatorToCaptionConstraint);
});

// Corner radius in points shared by both indicators and the thumbnail.
constexpr double cornerRadius = 3.0;

} // namespace

void MomentTableViewCell::layoutSubviews()
{
    UI::TableViewCell::layoutSubviews();
    colorLabels();
    setBackgroundColor(CG::Color::white(1.0, 0.1));
    photoOrVideoIndicator->layer()->setCornerRadius(cornerRadius);
    photoOrVideoIndicator->setClipsToBounds(true);
    voiceIndicator->layer()->setCornerRadius(cornerRadius);
    voiceIndicator->setClipsToBounds(true);
}

void MomentTableViewCell::colorLabels()
{
    dateLabel->setTextColor(CG::Color::lightGrayColor());
    captionLabel->setTextColor(CG::Color::darkGrayColor());
}

void MomentTableViewCell::resizeLabel(double height)
{
    auto label = captionLabel.get();
    // With no connected caption label, nothing is resized.
    if (!label)
        return;
    // A caption set as plain text is measured in the label's own font.
    auto text = label->attributedText().value_or(UI::AttributedString(label->text().value_or("")));
    // Measured 100 points wide whatever the label's own width; the label keeps its x, y and width.
    auto bounds = text.boundingRectWithSize({ 100, height }, label->font());
    auto frame = label->frame();
    // The height is clamped to the limit: text needing 80 points with a height of 60 gets 60, and
    // text needing 30 gets 30.
    label->setFrame({ frame.x(), frame.y(), frame.width(), std::min(bounds.height(), height) });
}

void MomentTableViewCell::withMoment(const std::shared_ptr<Moment>& moment)
{
    // Cleared first so a reused row does not show the previous moment's marks, caption or image
    // while requests are pending; a null moment leaves the row in this cleared state.
    photoOrVideoIndicator->setHidden(true);
    voiceIndicator->setHidden(true);
    captionLabel->setText(std::nullopt);
    momentImageView->setImage(nullptr);
    m_moment = moment;
    if (!moment)
        return;

    if (auto date = moment->getDate()) {
        NS::DateFormatter formatter;
        // Abbreviated month, two-digit day, four-digit year.
        formatter.setDateFormat("MMM dd, yyyy");
        dateLabel->setText(formatter.stringFromDate(*date));
    } else {
        // A moment without a date gets an empty date line.
        dateLabel->setText("");
    }

    auto notes = moment->objectForKey("notes");
    auto* text = notes ? notes->stringValue() : nullptr;
    // Missing notes, notes without a string value, and empty text all show noNotesCaption.
    captionLabel->setText(text && !text->empty() ? *text : std::string(noNotesCaption));

    // Until a thumbnail arrives, the constraint is minus the image view's width, e.g. -60 for a
    // 60-point view; thumbnailStep sets it to 8.
    imageToCaptionConstraint->setConstant(-momentImageView->frame().width());

    // Each completion keeps the row and its moment, and applies its result only while the row still shows
    // that moment: a row reused for another moment ignores what arrives late for the earlier one.
    auto self = this->self<MomentTableViewCell>();
    // voiceStep is told only whether the voice file arrived.
    moment->getFileNamed("voiceData", [self, moment](std::optional<NS::Data> data) {
        if (self->m_moment == moment)
            self->voiceStep(data.has_value());
    });
    // The thumbnail is asked for at the size it is shown (the image view's pixels), never as the whole photo.
    moment->image(thumbnailPixelSize(), [self, moment](CG::ImagePtr image) {
        if (self->m_moment == moment)
            self->thumbnailStep(moment, image);
    });
}

CG::Size MomentTableViewCell::thumbnailPixelSize() const
{
    CG::Size shown = momentImageView->bounds().size;
    const double scale = UI::Screen::mainScreen().scale();
    // Rounded up on each axis: 60 by 45 points at scale 3 gives 180 by 135 pixels, and 40.5 points
    // at scale 2 gives 81.
    return { std::ceil(shown.width * scale), std::ceil(shown.height * scale) };
}

void MomentTableViewCell::voiceStep(bool hasVoice)
{
    voiceIndicator->setHidden(!hasVoice);
    // The caption constraint is 10 points with no voice mark and 34 with one, which leaves room
    // for the mark.
    videoIndicatorToCaptionConstraint->setConstant(voiceIndicator->isHidden() ? 10.0 : 34.0);
}

void MomentTableViewCell::thumbnailStep(const std::shared_ptr<Moment>& moment, const CG::ImagePtr& image)
{
    auto imageView = momentImageView.get();
    // A missing image shows the placeholder aspect-fit so all of it is visible; a real thumbnail
    // fills the view and is clipped.
    if (image) {
        imageView->setImage(image);
        imageView->setContentMode(UI::ContentMode::ScaleAspectFill);
    } else {
        imageView->setImage(CG::Image::imageNamed("placeHolder"));
        imageView->setContentMode(UI::ContentMode::ScaleAspectFit);
    }
    imageView->layer()->setCornerRadius(cornerRadius);
    imageView->setClipsToBounds(true);
    imageView->setOpaque(false);
    imageToCaptionConstraint->setConstant(8.0);
    // The video mark appears only for a loaded image of a video moment; otherwise it stays hidden
    // from withMoment.
    if (image && moment->isVideo())
        photoOrVideoIndicator->setHidden(false);
}
