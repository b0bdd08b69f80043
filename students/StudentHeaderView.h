#pragma once

#include "model/Student.h"

#include <UI/Button.h>
#include <UI/Label.h>
#include <UI/Outlet.h>
#include <UI/TableViewHeaderFooterView.h>

#include <cstdint>
#include <memory>

// The header of a child's page: a round photo button, a round badge with the number of the child's moments and a
// picture behind them (the child's photo, or a stock background). Configuring it again starts new requests;
// what an earlier configuration asked for is dropped when it arrives late. It keeps no reference to the child.
class StudentHeaderView : public UI::TableViewHeaderFooterView {
public:
    static std::shared_ptr<StudentHeaderView> create() { return adopt(new StudentHeaderView("StudentHeaderView")); }

    UI::Outlet<UI::Button> photoButton;
    UI::Outlet<UI::View> countView;
    UI::Outlet<UI::Label> countLabel;
    // A photo shown disables the photo button, unless the screen lets the teacher replace the photo: then the
    // button stays as the screen set it, whenever the photo arrives.
    bool keepsPhotoButtonUsable { false };

    void awakeFromNib() override;
    // initWithoutStudent — the empty header of a child being added.
    void initWithoutStudent();
    // initWithStudent:withMoments: — the header of an existing child; the badge shows the number of its moments
    // when `withMoments`, and is hidden otherwise.
    void initWithStudent(const std::shared_ptr<Student>& student, bool withMoments);
    // The header of an existing child whose list of moments its screen has just loaded: the badge shows
    // `momentCount` at once, and the list is not asked for again.
    void initWithStudentAndCount(const std::shared_ptr<Student>& student, std::size_t momentCount);
    // The size, in upright pixels, at which the child's photo is asked for: enough to cover the photo button and
    // the background (the header's bounds) at the screen scale.
    CG::Size photoPixelSize() const;

protected:
    using UI::TableViewHeaderFooterView::TableViewHeaderFooterView;

private:
    void showBackground(const CG::ImagePtr& image);
    void askForPhoto(const std::shared_ptr<Student>& student, std::uint64_t configuration);
    void countStep(std::size_t count);
    void photoStep(const CG::ImagePtr& photo);

    // Bumped by each configuration; a completion applies only while it still matches.
    std::uint64_t m_configuration { 0 };
};
