/*
 * Tests both tag screens pushed straight onto the navigation stack, without the camera road. It
 * covers the order in which categories are ticked, what Done saves, updates or reports on failure,
 * and how ticked children survive reloads and Back. Shared state flows one way: the student grid
 * hands its selection to MomentSingleton when moving to categories, and the category screen's Done
 * saves whatever that state holds. `openTagStudents` waits for the grid to fill and
 * `openTagCategory` only pushes. `tile` and `row` return null when there is no such cell.
 * `tickedNames` reads the screen's selection, and `handedOn` reads what reached the shared state.
 */
#include "ScreenFixture.h"

#include "capture/CategoriesTableViewCell.h"
#include "capture/StudentCollectionViewCell.h"
#include "capture/TKTagCategoryViewController.h"
#include "capture/TKTagStudentViewController.h"
#include "model/Moment.h"

#include <Cloud/Testing.h>
#include <UI/TableView.h>

using Cloud::testing::Operation;

namespace {

class TagScreensTest : public ScreenTest {
protected:
    // Set only by `openTagCategory`.
    std::shared_ptr<TKTagCategoryViewController> categories;
    // Set only by `openTagStudents`.
    std::shared_ptr<TKTagStudentViewController> students;

    void openTagStudents()
    {
        openApp();
        students = push<TKTagStudentViewController>("TKTagStudentViewController");
        // The grid loads its children asynchronously, so the helper waits for them before any tile
        // is looked up.
        waitUntil([&] { return !students->students.empty(); });
        settle();
    }
    void openTagCategory()
    {
        openApp();
        categories = push<TKTagCategoryViewController>("TKTagCategoryViewController");
    }
    std::shared_ptr<StudentCollectionViewCell> tile(int item) const
    {
        // Null when the grid has no cell at that item or the cell is of another type.
        return std::dynamic_pointer_cast<StudentCollectionViewCell>(
            students->collectionView->cellForItemAtIndexPath(NS::IndexPath::indexPathForItem(item, 0)));
    }
    std::shared_ptr<CategoriesTableViewCell> row(int index) const
    {
        return std::dynamic_pointer_cast<CategoriesTableViewCell>(
            categories->tableView->cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(index, 0)));
    }
    std::vector<std::string> tickedNames() const
    {
        std::vector<std::string> names;
        for (auto& s : students->selectedStudents)
            names.push_back(s->displayName());
        return names;
    }
    std::vector<std::string> handedOn() const
    {
        std::vector<std::string> names;
        // An unset student list in the shared state reads as empty.
        for (auto& s : state.students().value_or(MomentSingleton::StudentList {}))
            names.push_back(s->displayName());
        return names;
    }
};

}

TEST_F(TagScreensTest, CategoriesAreHandedOnInTheOrderTheyWereTicked)
{
    openTagCategory();
    EXPECT_EQ(categories->title(), "Tag Category");
    // Rows 7 and -1 both give "", so valid category rows run from 0 to 6, with Arts at row 6.
    EXPECT_EQ(TKTagCategoryViewController::categoryForIndexPath(NS::IndexPath::indexPathForRow(7, 0)), "");
    EXPECT_EQ(TKTagCategoryViewController::categoryForIndexPath(NS::IndexPath::indexPathForRow(-1, 0)), "");
    ASSERT_TRUE(row(6));
    EXPECT_EQ(row(6)->categoryLabel->text(), "Arts");
    ASSERT_TRUE(driver().tap("Arts"));
    ASSERT_TRUE(driver().tap("Self Regulation"));
    ASSERT_TRUE(driver().tap("Motor Skills"));
    // The second tap unticks Motor Skills, so it drops out and the other two keep the order they
    // were ticked in.
    ASSERT_TRUE(driver().tap("Motor Skills")); // ticked and unticked again
    EXPECT_EQ(categories->selectedCategories, (std::vector<std::string> { "Arts", "Self Regulation" }));
    EXPECT_FALSE(row(6)->checkBox->isHidden());
    EXPECT_TRUE(row(4)->checkBox->isHidden());
    // A row laid out or made again shows its true tick.
    categories->tableView->reloadData();
    settle();
    EXPECT_FALSE(row(6)->checkBox->isHidden());
    // After the reload, rows 0 and 6 show ticks and row 1 does not.
    EXPECT_FALSE(row(0)->checkBox->isHidden());
    EXPECT_TRUE(row(1)->checkBox->isHidden());
    // A row selected a second time (as the table may, selecting again after a reload) is listed once.
    categories->didSelectRowAtIndexPath(*categories->tableView, NS::IndexPath::indexPathForRow(6, 0));
    EXPECT_EQ(categories->selectedCategories, (std::vector<std::string> { "Arts", "Self Regulation" }));
}

// Done stores the moment of the shared state with its children and categories, goes back to the camera and
// says so there. Nothing ticked stores no categories and files the moment as untagged.
TEST_F(TagScreensTest, DoneSavesTheMomentOnceAndSaysSoOnTheCamera)
{
    auto children = addChildren({ "Maya", "Leo" });
    // `categories` is the value expected in the shared state after Done; nullopt means no
    // categories were stored.
    struct Case {
        const char* name;
        bool withChildren;
        std::vector<std::string> tap;
        std::optional<std::vector<std::string>> categories;
    } cases[] = {
        { "two children, two categories", true, { "Arts", "Math & Science" },
            std::vector<std::string> { "Arts", "Math & Science" } },
        { "nothing ticked", false, { "Arts", "Arts" }, std::nullopt },
    };
    for (auto& c : cases) {
        // Each round opens a fresh window and category screen, then fills the shared state the
        // screen will save from.
        openTagCategory();
        state.clear();
        state.setMediaType(0);
        state.setImage(photo(120));
        state.setNotes("Sorting shells");
        if (c.withChildren)
            state.setStudents(children);
        for (auto& title : c.tap)
            ASSERT_TRUE(driver().tap(title)) << c.name;
        // The row count is read before Done, because the first round's moment stays in the
        // backend.
        auto before = Cloud::testing::backendRecords("Moment").size();
        ASSERT_TRUE(driver().tap("done")) << c.name;
        categories->doneButtonPressed(nullptr); // a second press of a screen that is leaving does nothing
        settle();
        EXPECT_EQ(Cloud::testing::backendRecords("Moment").size(), before + 1) << c.name;
        EXPECT_EQ(state.categories(), c.categories) << c.name;
        // Only the camera is left on the navigation stack.
        EXPECT_EQ(navigation().viewControllers().size(), 1u) << c.name;
        EXPECT_EQ(alertText(), "Moment Saved / We successfully saved your moment!") << c.name;
        ASSERT_TRUE(alert()) << c.name;
        // The alert must be presented from a controller that is still in the window, not from the
        // screen that left.
        EXPECT_TRUE(alert()->presentingViewController() && alert()->presentingViewController()->isInWindowHierarchy())
            << c.name;
        EXPECT_TRUE(driver().answerAlert("Okay")) << c.name;
        auto rows = Cloud::testing::backendRecords("Moment");
        auto& stored = rows.back()["data"];
        EXPECT_EQ(stored["mediaType"], 0) << c.name;
        EXPECT_EQ(stored["notes"], "Sorting shells") << c.name;
        if (c.categories)
            EXPECT_EQ(stored["categoriesTagged"], nlohmann::json(*c.categories)) << c.name;
        else
            EXPECT_FALSE(stored.contains("categoriesTagged")) << c.name;
        EXPECT_EQ(stored.contains("studentsTagged"), c.withChildren) << c.name;
        // Detaching the root lets the next round's openApp start from a clean stack.
        m_window->setRootViewController(nullptr);
        settle();
    }
    // Across both rounds, the second case is the one untagged moment and the first case gave Maya
    // her one moment.
    EXPECT_EQ(m_teacher->getNumberUntaggedMoments(), 1);
    EXPECT_EQ(children[0]->numberOfMoments(), 1);
}

// A moment loaded for editing is updated, never created again.
TEST_F(TagScreensTest, DoneUpdatesTheMomentBeingEdited)
{
    auto children = addChildren({ "Maya" });
    // Creates an untagged moment first; its id is read as the last entry of the teacher's
    // `untaggedMoments`.
    ASSERT_TRUE(Moment::createMoment(
        true, std::nullopt, std::nullopt, std::string("first"), photo(), std::nullopt, std::nullopt));
    auto id = m_teacher->idListForKey("untaggedMoments")->back();
    auto moment = momentById(id);
    ASSERT_TRUE(moment);
    openTagCategory();
    bool loaded = false;
    state.loadMoment(moment, {}, {}, [&] { loaded = true; });
    waitUntil([&] { return loaded; });
    // The students are set after loading finishes, so the load cannot replace them.
    state.setStudents(children);
    ASSERT_TRUE(driver().tap("Social Science"));
    ASSERT_TRUE(driver().tap("done"));
    // Still one row: Done updated the loaded moment and did not create a second one.
    EXPECT_EQ(Cloud::testing::backendRecords("Moment").size(), 1u);
    EXPECT_EQ(storedIds("Moment", id, "categoriesTagged"), std::vector<std::string> { "Social Science" });
    // With a child tagged, the moment no longer counts as untagged.
    EXPECT_EQ(m_teacher->getNumberUntaggedMoments(), 0);
    EXPECT_EQ(children[0]->idListForKey("moments"), std::vector<std::string> { id });
}

// A save that fails is reported and nothing is stored or linked; the screen stays with the shared state, and
// Done once the backend is back stores exactly one moment, linked once.
TEST_F(TagScreensTest, AFailedSaveIsReportedAndDoneAgainSavesOneMoment)
{
    auto children = addChildren({ "Maya" });
    openTagCategory();
    state.setMediaType(0);
    state.setImage(photo(60));
    state.setStudents(children);
    ASSERT_TRUE(driver().tap("Arts"));
    Cloud::testing::failNext(Operation::Save, "Moment");
    ASSERT_TRUE(driver().tap("done"));
    EXPECT_EQ(alertText(),
        "Save failed. / There was an error connecting to the server, and changes couldn't be saved. To save changes, "
        "try again.");
    // After the failure the category screen stays on top, and the students and image stay in the
    // shared state for the retry.
    EXPECT_EQ(top(), categories);
    EXPECT_TRUE(Cloud::testing::backendRecords("Moment").empty());
    EXPECT_EQ(children[0]->numberOfMoments(), 0);
    EXPECT_EQ(state.students()->size(), 1u);
    EXPECT_TRUE(state.image());
    ASSERT_TRUE(driver().answerAlert("Okay"));

    ASSERT_TRUE(driver().tap("done"));
    EXPECT_EQ(alertText(), "Moment Saved / We successfully saved your moment!");
    auto rows = Cloud::testing::backendRecords("Moment");
    ASSERT_EQ(rows.size(), 1u);
    // The retry links the single stored moment on the local child, and after draining it is linked
    // on the backend record too.
    EXPECT_EQ(children[0]->idListForKey("moments"), std::vector<std::string> { rows[0]["id"].get<std::string>() });
    Cloud::testing::drainEventualSaves();
    EXPECT_EQ(storedIds("Student", *children[0]->objectId(), "moments"),
        std::vector<std::string> { rows[0]["id"].get<std::string>() });
}

// The ticked children are the truth: ticking order, unticking, reloads and returning by Back all keep them,
// and each child is handed on once.
TEST_F(TagScreensTest, TickedChildrenSurviveReloadsAndAreHandedOnOnce)
{
    addChildren({ "Ada", "Ben", "Cleo" });
    openTagStudents();
    EXPECT_EQ(students->title(), "Tag Student");
    ASSERT_EQ(students->students.size(), 3u);
    ASSERT_TRUE(tile(0));
    EXPECT_TRUE(tile(0)->countView->isHidden());
    // Three tiles share the width less 6 points: (375 − 6) / 3 = 123.
    EXPECT_NEAR(tile(0)->frame().width(), (375.0 - 6) / 3, 1e-9);
    EXPECT_EQ(tile(0)->frame().height(), 151);

    ASSERT_TRUE(driver().tap("Ada"));
    ASSERT_TRUE(driver().tap("Ben"));
    ASSERT_TRUE(driver().tap("Ada"));
    // Ada was ticked and then unticked, so only Ben remains.
    EXPECT_EQ(tickedNames(), std::vector<std::string> { "Ben" });
    ASSERT_TRUE(driver().tap("Cleo"));
    ASSERT_TRUE(driver().tap("Ada"));
    // Ada ticked again goes to the end, after Ben and Cleo.
    EXPECT_EQ(tickedNames(), (std::vector<std::string> { "Ben", "Cleo", "Ada" }));

    // A reload (every appearance brings one) selects and ticks the same children again.
    students->refresh();
    settle();
    // A layout pass of a ticked tile keeps its check mark, unlike the unticked cell in the tile
    // tests.
    tile(1)->setNeedsLayout();
    settle();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(tile(i)->isChecked() && !tile(i)->checkImageView->isHidden()) << i;
    // The reload also selects the three ticked items in the collection view.
    EXPECT_EQ(students->collectionView->indexPathsForSelectedItems().size(), 3u);
    // Unticking after the reload takes the child out once; ticking again does not list it twice.
    ASSERT_TRUE(driver().tap("Ben"));
    EXPECT_TRUE(tile(1)->checkImageView->isHidden());
    ASSERT_TRUE(driver().tap("Ben"));
    // Unticking and ticking Ben again moves him to the end, and he is listed once.
    EXPECT_EQ(tickedNames(), (std::vector<std::string> { "Cleo", "Ada", "Ben" }));

    ASSERT_TRUE(driver().tap("tagCategory"));
    EXPECT_TRUE(topAs<TKTagCategoryViewController>());
    EXPECT_EQ(handedOn(), (std::vector<std::string> { "Cleo", "Ada", "Ben" }));
    // Back and on again without touching the grid hands on the same children.
    navigation().popViewControllerAnimated(false);
    settle();
    // Going back clears the handed-on students; the next push hands them on again from the grid's
    // own selection.
    EXPECT_FALSE(state.students());
    ASSERT_TRUE(driver().tap("tagCategory"));
    EXPECT_EQ(handedOn(), (std::vector<std::string> { "Cleo", "Ada", "Ben" }));
}

TEST_F(TagScreensTest, NothingTickedHandsOnNoChildren)
{
    addChildren({ "Ada" });
    openTagStudents();
    // With nothing ticked, moving on must leave the shared student list unset, even when it held
    // an empty list before.
    state.setStudents(MomentSingleton::StudentList {});
    ASSERT_TRUE(driver().tap("tagCategory"));
    EXPECT_FALSE(state.students());
}
