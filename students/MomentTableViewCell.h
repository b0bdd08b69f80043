#pragma once

#include "model/Moment.h"

#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/Outlet.h>
#include <UI/TableViewCell.h>
#include <UI/View.h>
#include <UI/VisualEffectView.h>

#include <memory>

// One row of a child's list of moments: the creation date, the notes as a caption, a rounded thumbnail and two
// small marks, one for a video and one for a voice note. What the record holds shows at once; the voice mark
// and the thumbnail follow when their requests complete, and only while the row still shows the moment they
// were asked for (a reused row never shows another moment's picture).
class MomentTableViewCell : public UI::TableViewCell {
public:
    static std::shared_ptr<MomentTableViewCell> create()
    {
        return adopt(new MomentTableViewCell(UI::TableViewCellStyle::Default, "MomentTableViewCell"));
    }

    UI::Outlet<UI::Label> dateLabel;
    UI::Outlet<UI::Label> captionLabel;
    UI::Outlet<UI::ImageView> momentImageView;
    UI::Outlet<UI::VisualEffectView> photoOrVideoIndicator;
    UI::Outlet<UI::VisualEffectView> voiceIndicator;
    UI::Outlet<UI::LayoutConstraint> imageToCaptionConstraint;
    UI::Outlet<UI::LayoutConstraint> videoIndicatorToCaptionConstraint;

    // The moment last given to withMoment, or nothing.
    const std::shared_ptr<Moment>& moment() const { return m_moment; }

    void layoutSubviews() override;
    void colorLabels();
    // resizeLabel: — fits the caption's height to its text laid out 100 points wide, at most `height` high.
    void resizeLabel(double height);
    // withMoment: — shows the moment and starts loading its voice mark and thumbnail.
    void withMoment(const std::shared_ptr<Moment>& moment);
    // The size, in upright pixels, at which the thumbnail is asked for: the image view's points × the screen scale.
    CG::Size thumbnailPixelSize() const;

    // Caption of a moment without notes.
    static constexpr const char* noNotesCaption = "No notes currently exist for this moment.";

protected:
    using UI::TableViewCell::TableViewCell;

private:
    void voiceStep(bool hasVoice);
    void thumbnailStep(const std::shared_ptr<Moment>& moment, const CG::ImagePtr& image);

    std::shared_ptr<Moment> m_moment;
};
