// The archive of children (with its "Untagged" tile) and the roster grid: order, tiles, opening a child.
#include "BrowsingFixture.h"

#include "capture/StudentCollectionViewCell.h"
#include "students/TKArchiveViewController.h"
#include "students/TKManageStudentsViewController.h"
#include "students/TKStudentViewController.h"

#include <UI/Appearance.h>
#include <UI/CollectionViewFlowLayout.h>
#include <UI/SegmentedControl.h>

namespace {

// Adds to the browsing fixture a reader of the grid's tiles, shared by the archive and roster
// tests.
class GridTest : public BrowsingTest {
protected:
    // The names on the tiles, in grid order ("Untagged" for the untagged tile).
    static std::vector<std::string> tiles(UI::CollectionView& grid)
    {
        std::vector<std::string> names;
        // A grid with no section counts as having no tiles, so section 0 is never asked for in the
        // empty archive.
        for (int i = 0; i < (grid.numberOfSections() ? grid.numberOfItemsInSection(0) : 0); ++i) {
            auto tile = std::dynamic_pointer_cast<StudentCollectionViewCell>(
                grid.cellForItemAtIndexPath(NS::IndexPath::indexPathForItem(i, 0)));
            // A cell that is not a student cell reads "?"; a student cell without a student is the
            // untagged tile.
            names.push_back(!tile ? "?" : tile->student ? tile->student->displayName() : "Untagged");
        }
        return names;
    }
};

TEST_F(GridTest, TheArchiveSortsByNameOrCountWithTheUntaggedTileFirst)
{
    auto zoe = addStudent("zoe");
    auto ben = addStudent("Ben");
    auto amy = addStudent("Amy");
    // Moment counts become Amy 2, zoe 1 and Ben 0, which the sort by count relies on below.
    addMoment(zoe, {});
    addMoment(amy, {});
    addMoment(amy, {});
    // A number stored as the first name displays as an empty name, which is the "" tile below.
    auto anonymous = Student::create(); // written by another client: no first name
    anonymous->setObject(7, "firstName");
    ASSERT_TRUE(anonymous->save());
    user->addStudent(anonymous);
    // Relaunching makes the archive read every student from the stores instead of from memory.
    relaunch();

    auto navigation = std::dynamic_pointer_cast<UI::NavigationController>(scene("TKArchiveNavigationController"));
    ASSERT_TRUE(navigation);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    auto archive = std::dynamic_pointer_cast<TKArchiveViewController>(navigation->topViewController());
    ASSERT_TRUE(archive);
    // Waits for both the load of the four students and the grid's reload into one section.
    waitUntil([&] { return archive->students.size() == 4 && archive->archiveCollectionView->numberOfSections() == 1; });
    settle();
    auto& grid = *archive->archiveCollectionView.get();
    // In name order, the nameless child's empty name comes first.
    EXPECT_EQ(tiles(grid), (std::vector<std::string> { "", "Amy", "Ben", "zoe" }));
    auto layout = std::dynamic_pointer_cast<UI::CollectionViewFlowLayout>(grid.collectionViewLayout());
    ASSERT_TRUE(layout);
    // Three tiles to a row with 6 points between them: on a 375-point frame, each is (375 - 6) / 3
    // = 123 wide.
    EXPECT_DOUBLE_EQ(layout->itemSize().width, (grid.frame().width() - 6) / 3);
    EXPECT_DOUBLE_EQ(layout->itemSize().height, 148);

    // By number of moments, fewest first.
    archive->sortByControl->setSelectedSegmentIndex(1);
    // Setting the index sends no action by itself, so the value-changed event is sent by hand, as
    // a tap would send it.
    archive->sortByControl->sendActionsForControlEvents(UI::ControlEvents::ValueChanged);
    settle();
    auto byCount = tiles(grid);
    // Only the last two places are checked: the nameless child and Ben both have no moments, so
    // their order is left open.
    ASSERT_EQ(byCount.size(), 4u);
    EXPECT_EQ(byCount[3], "Amy");
    EXPECT_EQ(byCount[2], "zoe");

    // An untagged moment: its tile comes first, and opens the untagged list.
    addMoment(nullptr, { .notes = "nobody yet" });
    archive->sortByControl->setSelectedSegmentIndex(0);
    archive->viewWillAppear(false);
    waitUntil([&] { return grid.numberOfItemsInSection(0) == 5; });
    settle();
    EXPECT_EQ(tiles(grid), (std::vector<std::string> { "Untagged", "", "Amy", "Ben", "zoe" }));
    grid.selectItemAtIndexPath(NS::IndexPath::indexPathForItem(0, 0));
    // Selecting the item and calling the delegate together stand in for a tap on the tile.
    archive->didSelectItemAtIndexPath(grid, NS::IndexPath::indexPathForItem(0, 0));
    settle();
    auto untagged = std::dynamic_pointer_cast<TKStudentViewController>(navigation->topViewController());
    ASSERT_TRUE(untagged);
    // The untagged page has no student; its one moment is the untagged one just made.
    EXPECT_FALSE(untagged->student);
    waitUntil([&] { return untagged->momentsToShow.size() == 1; });
    // Goes back to the archive so the next selection pushes onto it.
    navigation->popViewControllerAnimated(false);
    settle();

    // A child's tile opens that child's page.
    archive->didSelectItemAtIndexPath(grid, NS::IndexPath::indexPathForItem(2, 0));
    settle();
    auto page = std::dynamic_pointer_cast<TKStudentViewController>(navigation->topViewController());
    ASSERT_TRUE(page && page->student);
    EXPECT_EQ(page->student->displayName(), "Amy");
    waitUntil([&] { return page->momentsToShow.size() == 2; });
}

// Under the app's look (every segment title white), the unselected sort segment, which sits on the screen's light
// grey, still reads: its title takes the control's tint; the selected one, on the tint, stays white.
TEST_F(GridTest, TheUnselectedSortSegmentReadsUnderTheAppsLook)
{
    // The app's look: both title states white, set through the appearance proxy.
    const UI::TextAttributes white { CG::Color::whiteColor(), std::nullopt };
    UI::Appearance<UI::SegmentedControl>::proxy().set(&UI::SegmentedControl::setNormalTitleTextAttributes, white);
    UI::Appearance<UI::SegmentedControl>::proxy().set(&UI::SegmentedControl::setSelectedTitleTextAttributes, white);
    auto archive = std::dynamic_pointer_cast<TKArchiveViewController>(scene("TKArchiveViewController"));
    if (archive)
        archive->view(); // loads it under the app's look
    UI::resetAppearanceProxies();
    ASSERT_TRUE(archive);
    auto& control = *archive->sortByControl.get();
    auto normal = control.titleTextAttributesForState(UI::ControlState::Normal);
    auto selected = control.titleTextAttributesForState(UI::ControlState::Selected);
    ASSERT_TRUE(normal && selected);
    EXPECT_EQ(normal->foregroundColor, control.tintColor());
    EXPECT_NE(normal->foregroundColor, CG::Color::whiteColor());
    EXPECT_EQ(selected->foregroundColor, CG::Color::whiteColor());
}

TEST_F(GridTest, TheArchiveWithoutChildrenShowsItsLabelAndNoTileAtAll)
{
    // Only an untagged moment: without children, the archive shows no section, not even the
    // untagged tile.
    addMoment(nullptr, {});
    auto navigation = std::dynamic_pointer_cast<UI::NavigationController>(scene("TKArchiveNavigationController"));
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    settle();
    auto archive = std::dynamic_pointer_cast<TKArchiveViewController>(navigation->topViewController());
    auto& grid = *archive->archiveCollectionView.get();
    EXPECT_EQ(grid.numberOfSections(), 0);
    auto label = std::dynamic_pointer_cast<UI::Label>(grid.backgroundView());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), TKArchiveViewController::emptyText);
    // A tile asked for outside the list gets no crash.
    EXPECT_TRUE(archive->cellForItemAtIndexPath(grid, NS::IndexPath::indexPathForItem(5, 0)));
}

TEST_F(GridTest, TheRosterSortsByNameWithoutBadges)
{
    addStudent("zoe");
    addStudent("Ben");
    auto anonymous = Student::create();
    ASSERT_TRUE(anonymous->save());
    user->addStudent(anonymous);
    relaunch();

    // Made in code with a plain layout; the check below shows the roster ends up with a flow
    // layout anyway.
    auto roster = TKManageStudentsViewController::create(UI::CollectionViewLayout::create());
    // The roster is pushed over a plain root, as when it is reached from another screen.
    auto navigation = show(UI::ViewController::create());
    navigation->pushViewController(roster, false);
    waitUntil([&] { return roster->students.size() == 3; });
    settle();
    EXPECT_EQ(roster->title(), "Manage Students");
    auto grid = roster->collectionView();
    EXPECT_TRUE(std::dynamic_pointer_cast<UI::CollectionViewFlowLayout>(grid->collectionViewLayout()));
    EXPECT_EQ(tiles(*grid), (std::vector<std::string> { "", "Ben", "zoe" }));
    // Count badges are hidden on every visible roster tile.
    for (auto& cell : grid->visibleCells())
        EXPECT_TRUE(std::dynamic_pointer_cast<StudentCollectionViewCell>(cell)->countView->isHidden());
    EXPECT_TRUE(roster->navigationItem()->rightBarButtonItem());
}

} // namespace
