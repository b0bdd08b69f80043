#pragma once

#include <UI/CollectionViewCell.h>
#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/Outlet.h>

#include <memory>

class Student;

// The tile of one child in every grid of children: a round photo (or the initials on a grey circle), the first
// name on a translucent strip, a round badge with the number of moments and a check mark a selecting screen
// shows. The same tile stands for the teacher's untagged moments. Loaded from the nib
// "StudentCollectionViewCell" and reused under that identifier.
class StudentCollectionViewCell : public UI::CollectionViewCell {
public:
    // initWithFrame:
    static std::shared_ptr<StudentCollectionViewCell> create(const CG::Rect& frame = { 0, 0, 123, 151 })
    {
        return adopt(new StudentCollectionViewCell(frame));
    }

    UI::Outlet<UI::ImageView> pictureImageView;
    UI::Outlet<UI::Label> nameLabel;
    UI::Outlet<UI::Label> countLabel;
    UI::Outlet<UI::View> countView;
    UI::Outlet<UI::View> nameBackground;
    UI::Outlet<UI::Label> initialsLabel;
    UI::Outlet<UI::ImageView> checkImageView;
    // The child shown; absent on the "Untagged" tile.
    std::shared_ptr<Student> student;

    void layoutSubviews() override;
    // The tile's background colour and corner.
    void setBackground();
    // withStudentData: — shows the child: name, initials and count at once; the initials until the child's photo
    // arrives, and the photo only while the tile still shows that child.
    void withStudentData(const std::shared_ptr<Student>& student);
    // withUntaggedData — the "Untagged" tile with the signed-in teacher's number of untagged moments.
    void withUntaggedData();
    // For a selecting screen: shows or hides the check mark, and keeps it so through later layout passes.
    // Grids that never call it get the check mark hidden by every layout pass.
    void setChecked(bool checked);
    bool isChecked() const { return m_checked; }

protected:
    explicit StudentCollectionViewCell(const CG::Rect& frame);

private:
    // The initials circle at the top of the photo's place, the photo view hidden.
    void showInitials();
    void showPhoto(CG::ImagePtr photo);

    bool m_checked { false };
};
