// One picture of each browsing screen in a representative state, compared with the committed references: the
// archive with its Untagged tile, the child's moments under the header and picker, a photo moment full screen
// with its voice note, and the roster grid.
#include "BrowsingFixture.h"

#include "capture/StudentCollectionViewCell.h"
#include "students/MomentTableViewCell.h"
#include "students/TKArchiveViewController.h"
#include "students/TKManageStudentsViewController.h"
#include "students/TKMomentViewController.h"
#include "students/TKStudentViewController.h"

namespace {

class BrowsingSnapshotTest : public BrowsingTest {
protected:
    // A child's photo that can be told from a plain fill: a round face of `r g b` on a pale ground.
    static CG::ImagePtr portrait(std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        const int size = 480;
        std::vector<std::uint8_t> pixels;
        pixels.reserve(std::size_t(size * size * 4));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                int dx = x - size / 2, dy = y - size / 2;
                bool face = dx * dx + dy * dy < 160 * 160;
                pixels.insert(pixels.end(),
                    { face ? r : std::uint8_t(240), face ? g : std::uint8_t(236), face ? b : std::uint8_t(226), 255 });
            }
        return CG::Image::createWithPixels(size, size, std::move(pixels));
    }
    // Every tile of the grid shows its child's photo, or its initials when the child has none.
    void waitForTiles(UI::CollectionView& grid)
    {
        waitUntil([&] {
            settle();
            auto cells = grid.visibleCells();
            return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](auto& cell) {
                auto tile = std::dynamic_pointer_cast<StudentCollectionViewCell>(cell);
                return !tile || !tile->student || !tile->student->objectForKey("studentImage")
                    || tile->pictureImageView->image();
            });
        });
        settle();
    }
};

TEST_F(BrowsingSnapshotTest, EachBrowsingScreenLooksAsCommitted)
{
    auto mia = addStudent("Mia", "Lee", portrait(230, 150, 90));
    auto ben = addStudent("Ben", "Ito");
    addStudent("Ava", "Cole", portrait(90, 160, 210));
    addMoment(mia, { .notes = "Painted the sky with big blue strokes", .categories = { "Arts" }, .shade = 190 });
    addMoment(mia,
        { .notes = "Built a tower of ten blocks", .categories = { "Math & Science" }, .voice = true, .shade = 60 });
    addMoment(ben, { .notes = "Ran around the yard" });
    addMoment(nullptr, { .notes = "Sorted the shells" });
    relaunch();

    // The archive, sorted by name, the Untagged tile first.
    auto archiveNavigation
        = std::dynamic_pointer_cast<UI::NavigationController>(scene("TKArchiveNavigationController"));
    ASSERT_TRUE(archiveNavigation);
    window->setRootViewController(archiveNavigation);
    window->makeKeyAndVisible();
    auto archive = std::dynamic_pointer_cast<TKArchiveViewController>(archiveNavigation->topViewController());
    ASSERT_TRUE(archive);
    waitUntil([&] { return archive->students.size() == 3; });
    waitForTiles(*archive->archiveCollectionView.get());
    expectSnapshot("archive.png");

    // The child's moments, newest first, under the header and the category picker.
    ASSERT_TRUE(driver->tap("Mia"));
    auto student = std::dynamic_pointer_cast<TKStudentViewController>(archiveNavigation->topViewController());
    ASSERT_TRUE(student);
    waitUntil([&] { return student->momentsToShow.size() == 2 && student->header; });
    waitUntil([&] {
        settle();
        // The last configuration's count and photo (each configuration starts from the stock background).
        auto background = std::dynamic_pointer_cast<UI::ImageView>(student->header->backgroundView());
        return student->header->countLabel->text() == std::optional<std::string>("2") && background
            && background->image() && background->image() != CG::Image::imageNamed("applicationBackground");
    });
    waitUntil([&] {
        settle();
        auto rows = student->momentTableView->visibleCells();
        return rows.size() == 2 && std::all_of(rows.begin(), rows.end(), [](auto& cell) {
            auto row = std::dynamic_pointer_cast<MomentTableViewCell>(cell);
            return row && row->momentImageView->image();
        });
    });
    settle();
    // A row shows the day its moment was made; the picture shows one fixed day.
    for (auto& cell : student->momentTableView->visibleCells())
        if (auto row = std::dynamic_pointer_cast<MomentTableViewCell>(cell))
            row->dateLabel->setText("Mar 05, 2016");
    settle();
    expectSnapshot("student.png");

    // A photo moment full screen, its voice note ready to play.
    ASSERT_TRUE(driver->tap("Built a tower of ten blocks"));
    auto moment = std::dynamic_pointer_cast<TKMomentViewController>(archiveNavigation->topViewController());
    ASSERT_TRUE(moment);
    waitUntil([&] {
        settle();
        return moment->imageView->image() != nullptr && moment->player != nullptr;
    });
    settle();
    expectSnapshot("moment.png");

    // The roster, as the settings screen pushes it.
    auto grid = TKManageStudentsViewController::create();
    show(grid);
    waitUntil([&] { return grid->students.size() == 3; });
    waitForTiles(*grid->collectionView());
    expectSnapshot("roster.png");
}

} // namespace
