/*
 * Shows the teacher's children as a three-column grid, led by an Untagged tile while untagged
 * moments exist. Each appearance fetches the child list from the signed-in user, and refresh sorts
 * it and reloads the grid in one main-loop block. During a reload numberOfItemsInSection fixes
 * m_offset, which cellForItemAtIndexPath then uses to map rows to children. A tap runs the
 * storyboard segue, whose prepareForSegue hands the tapped tile's child to the child's page; the
 * add button presents the profile form and confirms an added child with an alert.
 */
#include "students/TKArchiveViewController.h"

#include "capture/StudentCollectionViewCell.h"
#include "model/User.h"
#include "students/TKStudentProfileViewController.h"
#include "students/TKStudentViewController.h"
#include "ui/common/UIViewController+Helpers.h"

#include <NS/Log.h>
#include <NS/RunLoop.h>
#include <UI/ClassRegistry.h>
#include <UI/CollectionViewFlowLayout.h>
#include <UI/Label.h>
#include <UI/NavigationBar.h>
#include <UI/NavigationController.h>
#include <UI/Nib.h>
#include <UI/Screen.h>
#include <UI/Storyboard.h>

#include <algorithm>
#include <string>

namespace {

// The outlet and action texts are the names the storyboard scene uses; each action text is routed
// to the member function beside it.
UI::ClassRegistration<TKArchiveViewController> registration("TKArchiveViewController", [](auto& builder) {
    builder.inherits("ViewController")
        .outlet("archiveCollectionView", &TKArchiveViewController::archiveCollectionView)
        .outlet("sortByControl", &TKArchiveViewController::sortByControl)
        .action("sortByControl:", &TKArchiveViewController::sortByControlChanged)
        .action("cameraButtonPressed:", &TKArchiveViewController::cameraButtonPressed)
        .action("addStudentButtonPressed:", &TKArchiveViewController::addStudentButtonPressed);
});

// Gives the first name only when the "firstName" value exists and is text; a missing key and a
// non-text value both give nullopt, so both sort first.
std::optional<std::string> firstName(const Student& student)
{
    auto value = student.objectForKey("firstName");
    auto* text = value ? value->stringValue() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

} // namespace

bool firstNameBefore(const std::shared_ptr<Student>& a, const std::shared_ptr<Student>& b)
{
    // Absent is less than every text (optional's own order).
    return firstName(*a) < firstName(*b);
}

void TKArchiveViewController::viewDidLoad()
{
    UI::ViewController::viewDidLoad();
    sortByControl->setBackgroundColor(CG::Color::clearColor());
    // The unselected segment's title sits on the screen's light grey, not on the tint: it reads in the tint
    // colour (the app's appearance makes every segment title white, which vanishes there).
    auto normal = sortByControl->titleTextAttributesForState(UI::ControlState::Normal).value_or(UI::TextAttributes {});
    normal.foregroundColor = sortByControl->tintColor();
    sortByControl->setNormalTitleTextAttributes(normal);
    addStatusBarStyle(*this);
    // The root view is a light grey at 90% opacity; the grid itself is made clear, so this grey
    // shows between and behind the tiles.
    view()->setBackgroundColor(CG::Color::rgb255(240, 240, 240, 0.9));
    // The identifier registered here is the one cellForItemAtIndexPath dequeues with; the two
    // texts have to stay equal.
    archiveCollectionView->registerNib(
        UI::Nib::nibWithNibName("StudentCollectionViewCell"), "StudentCollectionViewCell");
    archiveCollectionView->setBackgroundColor(CG::Color::clearColor());
}

void TKArchiveViewController::viewWillLayoutSubviews()
{
    UI::ViewController::viewWillLayoutSubviews();
    // A fresh flow layout is set on each layout pass, so the tile width follows the grid's current
    // width. Three tiles and two 3-point gaps fill a row: on a 375-point grid, (375 - 6) / 3 =
    // 123, and 3 × 123 + 6 = 375.
    auto layout = UI::CollectionViewFlowLayout::create();
    layout->setItemSize({ (archiveCollectionView->frame().width() - 6) / 3, 148 });
    layout->setMinimumInteritemSpacing(3);
    layout->setMinimumLineSpacing(3);
    archiveCollectionView->setCollectionViewLayout(layout, false);
}

void TKArchiveViewController::viewWillAppear(bool animated)
{
    UI::ViewController::viewWillAppear(animated);
    auto user = User::currentUser();
    if (!user)
        return;
    // The block holds the screen through `self` until the list arrives; with no signed-in user the
    // previous list and grid stay as they were.
    auto self = this->self<TKArchiveViewController>();
    // Each arrival replaces the whole list unsorted, and refresh orders it.
    user->students([self](std::vector<std::shared_ptr<Student>> list) {
        self->students = std::move(list);
        self->refresh();
    });
}

void TKArchiveViewController::sortByControlChanged(NS::Object*) { refresh(); }

void TKArchiveViewController::refresh()
{
    // One block: both sorts and the reload, so the grid never shows a list it was not counted for.
    auto self = this->self<TKArchiveViewController>();
    NS::dispatchMain([self] {
        // Name order comes first, then a stable sort by moment count when the second segment is
        // chosen, so children with equal counts keep their name order: Cy(3), Ann(3), Bo(1)
        // becomes Bo(1), Ann(3), Cy(3).
        std::sort(self->students.begin(), self->students.end(), firstNameBefore);
        if (self->sortByControl->selectedSegmentIndex() == 1) {
            std::stable_sort(self->students.begin(), self->students.end(),
                [](const auto& a, const auto& b) { return a->numberOfMoments() < b->numberOfMoments(); });
        }
        self->archiveCollectionView->reloadData();
    });
}

int TKArchiveViewController::untaggedOffset() const
{
    auto user = User::currentUser();
    // Any positive untagged count gives the one extra tile; no signed-in user gives none.
    return user && user->getNumberUntaggedMoments() > 0 ? 1 : 0;
}

int TKArchiveViewController::numberOfSectionsInCollectionView(UI::CollectionView& collectionView)
{
    // With no children the grid is offered no section at all, not even for the Untagged tile, and
    // a centred label with emptyText fills its background instead.
    if (students.empty()) {
        auto frame = collectionView.frame();
        // The label starts six points short of the grid's size, and sizeToFit then shrinks it to
        // its text.
        auto label = UI::Label::create({ 0, 0, frame.width() - 6, frame.height() - 6 });
        label->setTextAlignment(CG::TextAlignment::Center);
        label->setText(std::string(emptyText));
        label->sizeToFit();
        collectionView.setBackgroundView(label);
        NS::print("BYE");
        return 0;
    }
    // A later non-empty list takes the empty label away again.
    collectionView.setBackgroundView(nullptr);
    NS::print("HI");
    return 1;
}

int TKArchiveViewController::numberOfItemsInSection(UI::CollectionView&, int)
{
    // The offset is taken once per reload, here, and the tiles of that reload use it.
    m_offset = untaggedOffset();
    // Example: two children and some untagged moments give 2 + 1 = 3 items.
    return static_cast<int>(students.size()) + m_offset;
}

std::shared_ptr<UI::CollectionViewCell> TKArchiveViewController::cellForItemAtIndexPath(
    UI::CollectionView& collectionView, const NS::IndexPath& indexPath)
{
    auto cell = collectionView.dequeueReusableCellWithReuseIdentifier("StudentCollectionViewCell", indexPath);
    auto tile = std::dynamic_pointer_cast<StudentCollectionViewCell>(cell);
    // A cell of another class is returned as it came, unfilled.
    if (!tile)
        return cell;
    int row = indexPath.item();
    // Row 0 is the Untagged tile only while the offset taken for this reload is 1.
    if (m_offset == 1 && row == 0) {
        NS::print("Untagged");
        tile->withUntaggedData();
        return tile;
    }
    NS::print("Offset: " + std::to_string(m_offset) + ", Row: " + std::to_string(row));
    // Later rows shift back by the offset: with offset 1, row 3 shows students[2]. The range check
    // leaves a tile unfilled rather than reading past the list.
    auto index = row - m_offset;
    if (index >= 0 && index < static_cast<int>(students.size()))
        tile->withStudentData(students[static_cast<std::size_t>(index)]);
    return tile;
}

void TKArchiveViewController::didSelectItemAtIndexPath(
    UI::CollectionView& collectionView, const NS::IndexPath& indexPath)
{
    auto cell = collectionView.cellForItemAtIndexPath(indexPath);
    // The tile itself is the segue's sender; prepareForSegue reads the child from it.
    performSegueWithIdentifier("toStudentViewController", cell.get());
}

void TKArchiveViewController::prepareForSegue(UI::StoryboardSegue& segue, NS::Object* sender)
{
    // Destinations of other segues are left untouched.
    if (segue.identifier() != std::optional<std::string>("toStudentViewController"))
        return;
    auto destination = std::dynamic_pointer_cast<TKStudentViewController>(segue.destinationViewController());
    auto* tile = dynamic_cast<StudentCollectionViewCell*>(sender);
    // The child's page receives a child only when the sender is a tile that holds one; otherwise
    // its student is not set here.
    if (destination && tile && tile->student)
        destination->student = tile->student;
}

void TKArchiveViewController::cameraButtonPressed(NS::Object*)
{
    // Outside a navigation controller the button does nothing.
    if (auto* navigation = navigationController())
        navigation->dismissViewControllerAnimated(true);
}

void TKArchiveViewController::addStudentButtonPressed(NS::Object*)
{
    auto scene = UI::Storyboard::instantiateViewController("Main", "TKStudentProfileViewController");
    // A scene that cannot be made is logged, and then nothing is presented.
    if (!scene)
        NS::NSLog(scene.error()->localizedDescription);
    auto profile = std::dynamic_pointer_cast<TKStudentProfileViewController>(scene.valueOr(nullptr));
    if (!profile)
        return;
    // Left in add mode; the name of a child added there is confirmed here once the form has closed.
    auto self = this->self<TKArchiveViewController>();
    // The form keeps this callback, and with it this screen through `self`; a nullopt name shows
    // no alert.
    profile->didDissmiss = [self](std::optional<std::string> name) {
        if (name)
            presentAlertWithTitle(*self, "Student Added", "Student " + *name + " successfully added!");
    };
    presentViewController(profile, true);
}

void TKArchiveViewController::addBlurEffect()
{
    auto* navigation = navigationController();
    if (!navigation)
        return;
    auto bounds = navigation->navigationBar()->bounds();
    // The blur spans the navigation bar plus the status bar above it, from the root view's
    // top-left corner, and resizes with the root view.
    navBlur = UI::VisualEffectView::create(UI::BlurEffect::effectWithStyle(UI::BlurEffectStyle::Light),
        { 0, 0, bounds.width(), bounds.height() + UI::Screen::statusBarHeight });
    navBlur->setAutoresizingMask(UI::AutoresizingMask::FlexibleWidth | UI::AutoresizingMask::FlexibleHeight);
    view()->addSubview(navBlur);
}
