// The child's header (photo button, moment badge, background picture) and the two small cells.
#include "BrowsingFixture.h"

#include "students/CategoryCollectionViewCell.h"
#include "students/MomentDetailTableViewCell.h"
#include "students/StudentHeaderView.h"

#include <UI/ImageView.h>
#include <UI/Nib.h>

namespace {

class HeaderTest : public BrowsingTest {
protected:
    static std::shared_ptr<StudentHeaderView> makeHeader()
    {
        auto header = UI::Nib::nibWithNibName("StudentHeaderView").value()->instantiateAs<StudentHeaderView>().value();
        EXPECT_TRUE(header);
        return header;
    }
    static CG::ImagePtr background(const StudentHeaderView& header)
    {
        auto view = std::dynamic_pointer_cast<UI::ImageView>(header.backgroundView());
        return view ? view->image() : nullptr;
    }
    static CG::ImagePtr buttonImage(const StudentHeaderView& header)
    {
        return header.photoButton->imageForState(UI::ControlState::Normal);
    }
};

TEST_F(HeaderTest, ShapesItselfOnceFromTheNib)
{
    auto header = makeHeader();
    EXPECT_DOUBLE_EQ(
        header->photoButton->imageView()->layer()->cornerRadius(), header->photoButton->frame().width() / 2);
    EXPECT_EQ(header->photoButton->imageView()->contentMode(), UI::ContentMode::ScaleAspectFill);
    EXPECT_DOUBLE_EQ(header->countView->layer()->cornerRadius(), header->countView->frame().height() / 2);
    EXPECT_EQ(header->countView->backgroundColor(), CG::Color::rgb255(155, 167, 173));
}

TEST_F(HeaderTest, ShowsTheChildsPhotoAndMomentCount)
{
    auto noPhoto = addStudent("Ava");
    auto withPhoto = addStudent("Ben", "Doe", picture(200, 40, 40, 60, 60));
    addMoment(withPhoto, {});
    addMoment(withPhoto, {});
    relaunch();
    auto students = loadStudents();
    ASSERT_EQ(students.size(), 2u);
    noPhoto = students[0]->displayName() == "Ava" ? students[0] : students[1];
    withPhoto = noPhoto == students[0] ? students[1] : students[0];

    // No photo: the camera icon over the stock background; the button stays usable; the badge reads 0.
    auto header = makeHeader();
    header->initWithStudent(noPhoto, true);
    waitUntil([&] { return background(*header) == CG::Image::imageNamed("noMediaBackground"); });
    waitUntil([&] { return !header->countView->isHidden(); });
    EXPECT_EQ(buttonImage(*header), CG::Image::imageNamed("addStudentCameraIcon"));
    EXPECT_TRUE(header->photoButton->isEnabled());
    EXPECT_EQ(header->countLabel->text(), "0");

    // A photo to download: it fills the button and the background, and the button ends disabled.
    header = makeHeader();
    header->initWithStudent(withPhoto, true);
    EXPECT_EQ(background(*header), CG::Image::imageNamed("applicationBackground")); // until the photo arrives
    waitUntil([&] { return withPhoto->image() && buttonImage(*header) == withPhoto->image(); });
    EXPECT_EQ(background(*header), withPhoto->image());
    EXPECT_FALSE(header->photoButton->isEnabled());
    waitUntil([&] { return header->countLabel->text() == std::optional<std::string>("2"); });

    // The photo in memory: shown before the call returns, so a caller may enable the button afterwards.
    header = makeHeader();
    header->countView->setHidden(false);
    header->initWithStudent(withPhoto, false);
    EXPECT_EQ(buttonImage(*header), withPhoto->image());
    header->photoButton->setEnabled(true);
    settle();
    EXPECT_TRUE(header->photoButton->isEnabled());
    EXPECT_TRUE(header->countView->isHidden());
}

TEST_F(HeaderTest, AnEarlierConfigurationsLatePhotoIsDropped)
{
    addStudent("Ben", "Doe", picture(200, 40, 40, 60, 60));
    relaunch();
    auto child = loadStudents().at(0);

    auto header = makeHeader();
    Cloud::testing::holdCompletions(true);
    header->initWithStudent(child, true);
    header->initWithoutStudent();
    EXPECT_TRUE(header->countView->isHidden());
    EXPECT_EQ(buttonImage(*header), CG::Image::imageNamed("addStudentCameraIcon"));
    EXPECT_EQ(background(*header), CG::Image::imageNamed("noMediaBackground"));
    waitUntil([] { return Cloud::testing::heldCompletionCount() >= 1; });
    Cloud::testing::holdCompletions(false);
    Cloud::testing::releaseAllCompletions();
    waitUntil([&] { return child->image() != nullptr; });
    settle();
    EXPECT_EQ(buttonImage(*header), CG::Image::imageNamed("addStudentCameraIcon"));
    EXPECT_EQ(background(*header), CG::Image::imageNamed("noMediaBackground"));
    EXPECT_TRUE(header->countView->isHidden());
    EXPECT_TRUE(header->photoButton->isEnabled());
}

TEST(DetailCells, CategoryTileRebuildsItsLookOnEveryLayoutPass)
{
    auto tile = UI::Nib::nibWithNibName("CategoryCollectionViewCell")
                    .value()
                    ->instantiateAs<CategoryCollectionViewCell>()
                    .value();
    ASSERT_TRUE(tile);
    tile->categoryLabel->setText("Arts");
    tile->layoutSubviews();
    auto firstSelected = tile->selectedBackgroundView();
    tile->layoutSubviews();
    EXPECT_EQ(tile->backgroundColor(), CG::Color::whiteColor());
    ASSERT_TRUE(tile->selectedBackgroundView());
    EXPECT_NE(tile->selectedBackgroundView(), firstSelected);
    auto selected = std::dynamic_pointer_cast<UI::ImageView>(tile->selectedBackgroundView());
    ASSERT_TRUE(selected && selected->image());
    EXPECT_EQ(tile->countLabel->textColor(), CG::Color::darkGrayColor());
    EXPECT_EQ(tile->countView->backgroundColor(), CG::Color::white(1.0, 0.1));
    EXPECT_DOUBLE_EQ(tile->countView->layer()->cornerRadius(), tile->countView->frame().height() / 2);
    EXPECT_EQ(tile->categoryLabel->text(), "Arts");

    auto row = UI::Nib::nibWithNibName("MomentDetailTableViewCell")
                   .value()
                   ->instantiateAs<MomentDetailTableViewCell>()
                   .value();
    ASSERT_TRUE(row && row->functionLabel);
    row->setSelected(true, false);
    EXPECT_TRUE(row->isSelected());
}

} // namespace
