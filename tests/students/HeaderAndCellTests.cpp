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
    // The child's photo as kept for the header's size (answered at once), or nothing when none is kept.
    static CG::ImagePtr keptPhoto(Student& child, const StudentHeaderView& header)
    {
        CG::ImagePtr photo;
        bool answered = false;
        child.image(header.photoPixelSize(), [&](CG::ImagePtr given) {
            photo = std::move(given);
            answered = true;
        });
        EXPECT_TRUE(answered) << "no photo kept for the header's size";
        return photo;
    }
    // Every download and decode under way has handed its answer over.
    static void drain()
    {
        for (int i = 0; i < 3; ++i) {
            NS::waitForBackgroundIdle();
            NS::RunLoop::main().runUntilIdle();
        }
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
    waitUntil([&] { return buttonImage(*header) != CG::Image::imageNamed("addStudentCameraIcon"); });
    auto photo = keptPhoto(*withPhoto, *header);
    ASSERT_TRUE(photo);
    EXPECT_EQ(buttonImage(*header), photo);
    EXPECT_EQ(background(*header), photo);
    EXPECT_FALSE(header->photoButton->isEnabled());
    waitUntil([&] { return header->countLabel->text() == std::optional<std::string>("2"); });

    // The photo in memory: shown before the call returns, so a caller may enable the button afterwards.
    header = makeHeader();
    header->countView->setHidden(false);
    header->initWithStudent(withPhoto, false);
    EXPECT_EQ(buttonImage(*header), photo);
    header->photoButton->setEnabled(true);
    settle();
    EXPECT_TRUE(header->photoButton->isEnabled());
    EXPECT_TRUE(header->countView->isHidden());
}

// The photo fills the button and the background behind it: it is asked for at the size that covers both, so a
// large photo comes decoded at about the header's size, off the main thread, and never whole.
TEST_F(HeaderTest, AsksForThePhotoAtTheSizeItShowsIt)
{
    addStudent("Ben", "Doe", picture(200, 40, 40, 1600, 1200));
    relaunch();
    auto child = loadStudents().at(0);
    auto header = makeHeader();
    EXPECT_EQ(header->photoPixelSize(), (CG::Size { 750, 300 })); // the 375 × 150 header at scale 2
    // The stock background is a resource, read once on the main thread; the photo is decoded in the background.
    ASSERT_TRUE(CG::Image::imageNamed("applicationBackground"));
    auto decodesOnMain = CG::testing::mainThreadDecodes();
    header->initWithStudent(child, false);
    waitUntil([&] { return buttonImage(*header) != CG::Image::imageNamed("addStudentCameraIcon"); });
    auto shown = buttonImage(*header);
    EXPECT_EQ(background(*header), shown);
    EXPECT_GE(shown->pixelWidth(), 750);
    EXPECT_GE(shown->pixelHeight(), 300);
    EXPECT_LT(shown->pixelWidth(), 1600) << "decoded whole";
    EXPECT_FALSE(child->image()) << "the whole photo was decoded";
    EXPECT_EQ(CG::testing::mainThreadDecodes(), decodesOnMain);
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
    drain();
    settle();
    EXPECT_TRUE(keptPhoto(*child, *header)) << "the late photo never arrived";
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
