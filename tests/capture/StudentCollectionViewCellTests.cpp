/*
 * Tests the child tile cell loaded from its nib, outside any grid: a child with a photo, a child
 * without, the Untagged tile, reuse while a photo download is held, the styling a layout pass
 * applies, and the size a photo is decoded at. `tile` loads a fresh cell and lays it out. `child`
 * saves a student, optionally with a stored JPEG, so showing that photo needs a download.
 * `showsPhoto` and `showsInitials` are the two display states the checks tell apart. Holding Cloud
 * completions lets a test deliver a download after the tile has moved on to another child.
 */
#include "../model/RecordFixture.h"

#include "capture/StudentCollectionViewCell.h"
#include "model/Moment.h"
#include "model/Student.h"

#include <Cloud/Testing.h>
#include <NS/RunLoop.h>
#include <UI/Nib.h>
#include <UI/Screen.h>

namespace {

// The count badge colour expected on a child's tile.
const CG::Color childBadge = CG::Color::rgb255(155, 167, 173);
// The count badge colour expected on the Untagged tile.
const CG::Color accent = CG::Color::rgb255(255, 37, 80);

class StudentTileTest : public RecordTest {
protected:
    std::shared_ptr<StudentCollectionViewCell> tile()
    {
        auto cell = UI::Nib::nibWithNibName("StudentCollectionViewCell")
                        .value()
                        ->instantiateAs<StudentCollectionViewCell>()
                        .value();
        // The layout pass sets the frames that the corner-radius checks compare against.
        cell->layoutIfNeeded();
        return cell;
    }
    // A saved child; its photo is stored, so a fresh tile has to download it.
    std::shared_ptr<Student> child(const std::string& first, const std::string& last, bool withPhoto)
    {
        auto student = Student::create();
        student->setObject(first, "firstName");
        student->setObject(last, "lastName");
        if (withPhoto)
            student->setObject(Cloud::File::fileWithData(*photo(40)->JPEGRepresentation(0.9)), "studentImage");
        EXPECT_TRUE(student->save());
        return student;
    }
    static bool showsPhoto(StudentCollectionViewCell& cell)
    {
        // The photo state needs a visible picture view with an image and hidden initials.
        return !cell.pictureImageView->isHidden() && cell.initialsLabel->isHidden() && cell.pictureImageView->image();
    }
    static bool showsInitials(StudentCollectionViewCell& cell)
    {
        // The initials state needs a hidden picture view and visible initials; whether an image is
        // set does not matter.
        return cell.pictureImageView->isHidden() && !cell.initialsLabel->isHidden();
    }
};

}

// A child with a photo, a child without, and the "Untagged" tile, each as the grids show them.
TEST_F(StudentTileTest, ShowsAChildOrTheUntaggedMoments)
{
    // The teacher is needed later, because the Untagged tile counts the teacher's
    // `untaggedMoments`.
    auto teacher = signUp();
    auto withPhoto = child("Maya", "Okafor", true);
    auto withoutPhoto = child("Leo", "Brandt", false);
    // Three ids are set on the object after its save, and the tile shows that count as "3".
    withPhoto->setObject(std::vector<std::string> { "a", "b", "c" }, "moments");

    auto cell = tile();
    cell->withStudentData(withPhoto);
    EXPECT_EQ(cell->student, withPhoto);
    EXPECT_EQ(cell->nameLabel->text(), "Maya");
    // The initials are the first letters of the first and last names: Maya Okafor gives "MO".
    EXPECT_EQ(cell->initialsLabel->text(), "MO");
    EXPECT_EQ(cell->countLabel->text(), "3");
    EXPECT_EQ(cell->countView->backgroundColor(), childBadge);
    // The photo arrives through an asynchronous download, so the check waits for the photo state.
    waitUntil([&] { return showsPhoto(*cell); });
    EXPECT_EQ(cell->pictureImageView->contentMode(), UI::ContentMode::ScaleAspectFill);
    // A corner radius of half the height makes the picture a circle.
    EXPECT_DOUBLE_EQ(cell->pictureImageView->layer()->cornerRadius(), cell->pictureImageView->frame().height() / 2);
    EXPECT_TRUE(cell->pictureImageView->clipsToBounds());

    cell->withStudentData(withoutPhoto);
    // Runs any pending work, such as a late photo for Maya, before checking that Leo's tile shows
    // initials.
    NS::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(showsInitials(*cell));
    EXPECT_EQ(cell->countLabel->text(), "0");
    EXPECT_EQ(cell->initialsLabel->backgroundColor(), CG::Color::rgb255(224, 224, 224));
    EXPECT_EQ(cell->initialsLabel->frame().y(), cell->pictureImageView->frame().y());
    EXPECT_DOUBLE_EQ(cell->initialsLabel->layer()->cornerRadius(), cell->initialsLabel->frame().height() / 2);

    // The same cell is filled twice: first with no `untaggedMoments` set, so the count is "0",
    // then after two ids are set, so it is "2".
    for (int untagged : { 0, 2 }) {
        if (untagged) {
            teacher->setObject(std::vector<std::string> { "m1", "m2" }, "untaggedMoments");
        }
        cell->withUntaggedData();
        EXPECT_FALSE(cell->student);
        EXPECT_EQ(cell->nameLabel->text(), "Untagged");
        EXPECT_EQ(cell->countLabel->text(), std::to_string(untagged));
        EXPECT_EQ(cell->countView->backgroundColor(), accent);
        EXPECT_TRUE(cell->initialsLabel->isHidden());
        EXPECT_FALSE(cell->pictureImageView->isHidden());
        EXPECT_EQ(cell->pictureImageView->image(), CG::Image::imageNamed("untaggedIcon"));
        // This assertion makes sure the icon was found, so the equality above cannot pass on two
        // null images.
        ASSERT_TRUE(cell->pictureImageView->image());
    }
}

// A reused tile shows the new child's initials at once, and a photo that arrives for the child it showed before
// never lands on it.
TEST_F(StudentTileTest, AReusedTileNeverShowsAnotherChildsPhoto)
{
    signUp();
    auto first = child("Maya", "Okafor", true);
    auto second = child("Leo", "Brandt", false);
    auto cell = tile();
    cell->withUntaggedData();
    // Held completions keep the download of Maya's photo from finishing while the tile switches
    // children.
    Cloud::testing::holdCompletions(true);
    cell->withStudentData(first);
    // The initials must show right after the call, before any photo.
    EXPECT_TRUE(showsInitials(*cell)) << "the untagged icon must go before the photo arrives";
    cell->withStudentData(second);
    EXPECT_EQ(cell->student, second);
    EXPECT_EQ(cell->nameLabel->text(), "Leo");
    // Releasing the held completions delivers Maya's photo while the tile already shows Leo.
    Cloud::testing::releaseAllCompletions();
    Cloud::testing::holdCompletions(false);
    // The tile asked for the photo at its shown size; one more ask, queued behind it, says when it is here.
    bool arrived = false;
    // A second request for Maya's photo, at 1×1, is queued behind the tile's request; when it
    // completes, the tile's download has finished too.
    first->image({ 1, 1 }, [&](CG::ImagePtr photo) { arrived = photo != nullptr; });
    NS::RunLoop::main().runUntil([&] { return arrived; });
    NS::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(arrived) << "the photo did arrive";
    EXPECT_TRUE(showsInitials(*cell));
    // Still Leo's initials: Leo Brandt gives "LB".
    EXPECT_EQ(cell->initialsLabel->text(), "LB");
}

TEST_F(StudentTileTest, ALayoutPassHidesTheCheckMark)
{
    auto cell = tile();
    EXPECT_TRUE(cell->checkImageView->isHidden());
    EXPECT_TRUE(cell->checkImageView->image()) << "the check mark's picture comes from the nib";
    // Even a check mark shown by hand is hidden again by the next layout pass of an unticked cell.
    cell->checkImageView->setHidden(false);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_TRUE(cell->checkImageView->isHidden());
    EXPECT_DOUBLE_EQ(cell->countView->layer()->cornerRadius(), cell->countView->frame().height() / 2);
    EXPECT_DOUBLE_EQ(cell->layer()->cornerRadius(), 4);
    EXPECT_EQ(cell->backgroundColor(), CG::Color::rgb255(250, 250, 250, 0.77));
}

// A big photo is decoded only as large as the tile shows it (its picture view's pixels), not whole.
TEST_F(StudentTileTest, AsksForThePhotoAtTheSizeItIsShown)
{
    auto teacher = signUp();
    auto student = Student::create();
    student->setObject(std::string("Maya"), "firstName");
    student->setObject(std::string("Okafor"), "lastName");
    // An 800 by 800 image in four channels, every byte 200: 800 × 800 × 4 = 2,560,000 bytes before
    // JPEG encoding.
    auto big = CG::Image::createWithPixels(800, 800, std::vector<std::uint8_t>(800 * 800 * 4, 200));
    student->setObject(Cloud::File::fileWithData(*big->JPEGRepresentation(0.9)), "studentImage");
    ASSERT_TRUE(student->save());
    auto cell = tile();
    cell->withStudentData(student);
    waitUntil([&] { return showsPhoto(*cell); });
    const auto shown = cell->pictureImageView->bounds().size;
    const double scale = UI::Screen::mainScreen().scale();
    const auto& image = *cell->pictureImageView->image();
    // The decoded width must be at least the shown width in pixels, less 1 for rounding, smaller
    // than 800 and at most twice the shown width. For example, a 60-point view on a scale-2 screen
    // allows 119 to 240 pixels.
    EXPECT_GE(image.pixelWidth(), shown.width * scale - 1);
    EXPECT_LT(image.pixelWidth(), 800);
    EXPECT_LE(image.pixelWidth(), 2 * shown.width * scale) << "decoded near the shown size";
}
