/*
 * Lists the signed-in teacher's students in a grid that allows many ticks, and hands the ticked
 * ones to the category screen. viewWillAppear asks the user record for the students. Its callback
 * stores them and calls refresh, which reloads the grid on the main thread and applies the ticks
 * again through restoreSelection. A new layout does the same. The select and deselect callbacks
 * keep selectedStudents in step with the grid, matching children with sameStudent rather than by
 * pointer. prepareForSegue writes the list into MomentSingleton only for the category screen.
 */
#include "capture/TKTagStudentViewController.h"

#include "capture/StudentCollectionViewCell.h"
#include "capture/TKTagCategoryViewController.h"
#include "model/MomentSingleton.h"
#include "model/Student.h"
#include "model/User.h"
#include "ui/common/UIViewController+Helpers.h"

#include <NS/RunLoop.h>
#include <UI/ClassRegistry.h>
#include <UI/NavigationBar.h>
#include <UI/NavigationController.h>
#include <UI/Nib.h>

#include <algorithm>

namespace {

// Registers the class under its name and exposes the two outlets by the names the interface
// description connects them with.
UI::ClassRegistration<TKTagStudentViewController> registration("TKTagStudentViewController", [](auto& c) {
    c.inherits("ViewController")
        .outlet("collectionView", &TKTagStudentViewController::collectionView)
        .outlet("tagCategoryButton", &TKTagStudentViewController::tagCategoryButton);
});

const char* const tileIdentifier = "StudentCollectionViewCell";

// Two distinct objects match only when both have an objectId and the ids are equal, so two unsaved
// students never match each other.
bool sameStudent(const Student& a, const Student& b)
{
    if (&a == &b)
        return true;
    auto idA = a.objectId(), idB = b.objectId();
    return idA && idB && *idA == *idB;
}

}

void TKTagStudentViewController::viewDidLoad()
{
    UI::ViewController::viewDidLoad();
    addStatusBarStyle(*this);
    collectionView->registerNib(UI::Nib::nibWithNibName("StudentCollectionViewCell"), tileIdentifier);
    collectionView->setAllowsMultipleSelection(true);
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(false);
    setTitle("Tag Student");
    if (auto navigation = navigationController())
        navigation->navigationBar()->setTintColor(CG::Color::rgb255(255, 37, 80));
}

void TKTagStudentViewController::viewWillLayoutSubviews()
{
    UI::ViewController::viewWillLayoutSubviews();
    // Three tiles and two gaps of 3 points fill a row. The layout only changes with the grid's width, so a
    // new one is installed only then (installing one reloads the grid).
    double width = collectionView->frame().width();
    // m_layoutWidth starts at -1, so the first pass always installs a layout. For a width of 375,
    // each tile is (375 - 6) / 3 = 123 points wide and 151 high.
    if (width == m_layoutWidth)
        return;
    m_layoutWidth = width;
    auto layout = UI::CollectionViewFlowLayout::create();
    layout->setItemSize({ (width - 6) / 3, 151 });
    layout->setMinimumInteritemSpacing(3);
    layout->setMinimumLineSpacing(3);
    collectionView->setCollectionViewLayout(layout);
    // The reload that a new layout brings drops the grid's selection.
    restoreSelection();
}

void TKTagStudentViewController::viewWillAppear(bool animated)
{
    UI::ViewController::viewWillAppear(animated);
    if (auto user = User::currentUser()) {
        // The new list replaces the earlier one whole. refresh moves the reload onto the main
        // thread, whatever thread this callback runs on.
        user->students([self = self<TKTagStudentViewController>()](std::vector<std::shared_ptr<Student>> list) {
            self->students = std::move(list);
            self->refresh();
        });
    }
    // Clears the shared pick each time the screen shows, so the category screen only sees what
    // prepareForSegue sets on the way out.
    MomentSingleton::sharedInstance().setStudents(std::nullopt);
}

void TKTagStudentViewController::refresh()
{
    NS::dispatchMain([self = self<TKTagStudentViewController>()] {
        // By the time the queued block runs the outlet may be unset, and then nothing is reloaded.
        if (!self->collectionView)
            return;
        self->collectionView->reloadData();
        self->restoreSelection();
    });
}

int TKTagStudentViewController::numberOfItemsInSection(UI::CollectionView&, int)
{
    return static_cast<int>(students.size());
}

std::shared_ptr<UI::CollectionViewCell> TKTagStudentViewController::cellForItemAtIndexPath(
    UI::CollectionView& grid, const NS::IndexPath& indexPath)
{
    auto tile = std::dynamic_pointer_cast<StudentCollectionViewCell>(
        grid.dequeueReusableCellWithReuseIdentifier(tileIdentifier, indexPath));
    auto& student = students.at(static_cast<std::size_t>(indexPath.item()));
    tile->withStudentData(student);
    // The check mark comes from selectedStudents, not from the tile, because a reused tile still
    // shows the state of the student it showed last.
    tile->countView->setHidden(true);
    tile->setChecked(isTicked(*student));
    return tile;
}

bool TKTagStudentViewController::isTicked(const Student& student) const
{
    // A linear scan, so restoreSelection costs students times ticked comparisons.
    return std::any_of(selectedStudents.begin(), selectedStudents.end(),
        [&](const std::shared_ptr<Student>& ticked) { return sameStudent(*ticked, student); });
}

void TKTagStudentViewController::restoreSelection()
{
    if (selectedStudents.empty())
        return;
    for (std::size_t i = 0; i < students.size(); ++i) {
        if (!isTicked(*students[i]))
            continue;
        auto indexPath = NS::IndexPath::indexPathForItem(static_cast<int>(i), 0);
        collectionView->selectItemAtIndexPath(indexPath);
        // Only tiles on screen are returned here. The others get their mark when
        // cellForItemAtIndexPath makes them.
        if (auto tile
            = std::dynamic_pointer_cast<StudentCollectionViewCell>(collectionView->cellForItemAtIndexPath(indexPath)))
            tile->setChecked(true);
    }
}

void TKTagStudentViewController::didSelectItemAtIndexPath(UI::CollectionView& grid, const NS::IndexPath& indexPath)
{
    auto tile = std::dynamic_pointer_cast<StudentCollectionViewCell>(grid.cellForItemAtIndexPath(indexPath));
    // A tile that is off screen, or one without a student, changes nothing.
    if (!tile || !tile->student)
        return;
    // The check keeps each child in the list at most once, even when the grid reports the same
    // item twice.
    if (!isTicked(*tile->student))
        selectedStudents.push_back(tile->student);
    tile->setChecked(true);
}

void TKTagStudentViewController::didDeselectItemAtIndexPath(UI::CollectionView& grid, const NS::IndexPath& indexPath)
{
    auto tile = std::dynamic_pointer_cast<StudentCollectionViewCell>(grid.cellForItemAtIndexPath(indexPath));
    if (!tile || !tile->student)
        return;
    auto& student = *tile->student;
    // Removes every entry that is the same child by objectId, not just the tile's own pointer.
    std::erase_if(
        selectedStudents, [&](const std::shared_ptr<Student>& ticked) { return sameStudent(*ticked, student); });
    tile->setChecked(false);
}

void TKTagStudentViewController::prepareForSegue(UI::StoryboardSegue& segue, NS::Object*)
{
    // Other segues leave the shared moment state as it is.
    if (!NS::isKindOf<TKTagCategoryViewController>(segue.destinationViewController()))
        return;
    // An empty pick is handed on as no list at all rather than an empty one.
    MomentSingleton::sharedInstance().setStudents(
        selectedStudents.empty() ? std::nullopt : std::optional(selectedStudents));
}
