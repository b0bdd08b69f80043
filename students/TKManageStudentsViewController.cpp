/*
 * Lists every child of the signed-in teacher as a tile sorted by first name, with each tile's
 * moment badge hidden. viewDidLoad sets up the grid, its grey backdrop and the add button; each
 * appearance fetches the list, sorts it and reloads. A tap pushes the profile form in edit mode
 * for that child, and the add button presents a fresh form modally. Both paths get the form from
 * profileForm, which makes a new instance from the Main storyboard.
 */
#include "students/TKManageStudentsViewController.h"

#include "capture/StudentCollectionViewCell.h"
#include "model/User.h"
#include "students/TKArchiveViewController.h"
#include "students/TKStudentProfileViewController.h"

#include <NS/Log.h>
#include <UI/ClassRegistry.h>
#include <UI/CollectionViewFlowLayout.h>
#include <UI/NavigationBar.h>
#include <UI/NavigationController.h>
#include <UI/Nib.h>
#include <UI/Screen.h>
#include <UI/Storyboard.h>

#include <algorithm>

namespace {

// backbutton and addStudentPressed: are the names the scene uses; the add button made in
// viewDidLoad targets the same action text.
UI::ClassRegistration<TKManageStudentsViewController> registration("TKManageStudentsViewController", [](auto& builder) {
    builder.inherits("ViewController")
        .outlet("backbutton", &TKManageStudentsViewController::backbutton)
        .action("addStudentPressed:", &TKManageStudentsViewController::addStudentPressed);
});

} // namespace

void TKManageStudentsViewController::viewDidLoad()
{
    UI::CollectionViewController::viewDidLoad();
    auto grid = collectionView();
    auto layout = UI::CollectionViewFlowLayout::create();
    // Three tiles and two 2-point gaps fill a row: on a 375-point grid each tile is (375 - 4) / 3
    // ≈ 123.7 points wide.
    layout->setItemSize({ (grid->frame().width() - 4) / 3, 148 });
    layout->setMinimumInteritemSpacing(2);
    layout->setMinimumLineSpacing(2);
    // The grid is the whole screen, behind the navigation bar: its first row starts below the bar.
    layout->setSectionInset({ UI::Screen::statusBarHeight + UI::NavigationBar::defaultHeight, 0, 0, 0 });
    // The same opaque grey goes on the navigation bar, the root view and the grid's backdrop
    // below.
    auto background = CG::Color::rgb255(232, 232, 232, 1.0);
    if (auto* navigation = navigationController())
        navigation->navigationBar()->setBackgroundColor(background);
    view()->setBackgroundColor(background);
    grid->setCollectionViewLayout(layout, false);
    grid->registerNib(UI::Nib::nibWithNibName("StudentCollectionViewCell"), "StudentCollectionViewCell");
    grid->setBackgroundColor(CG::Color::clearColor());
    // The grid is this screen's root view, so the clear colour above would show the window: the roster's grey
    // stays behind the tiles as the grid's background view.
    auto backdrop = UI::View::create(grid->bounds());
    backdrop->setBackgroundColor(background);
    grid->setBackgroundView(backdrop);
    auto add = UI::BarButtonItem::createWithImage(
        CG::Image::imageNamed("addStudent"), UI::BarButtonItemStyle::Plain, self(), "addStudentPressed:");
    add->setAccessibilityIdentifier("addStudent");
    navigationItem()->setRightBarButtonItem(add);
}

void TKManageStudentsViewController::viewWillAppear(bool)
{
    // The title is set on every appearance because didSelectItemAtIndexPath clears it before
    // pushing the form.
    setTitle("Manage Students");
    auto user = User::currentUser();
    if (!user)
        return;
    auto self = this->self<TKManageStudentsViewController>();
    // The list is sorted in the completion itself, before the reload; without a signed-in user the
    // old list stays shown.
    user->students([self](std::vector<std::shared_ptr<Student>> list) {
        self->students = std::move(list);
        std::sort(self->students.begin(), self->students.end(), firstNameBefore);
        self->collectionView()->reloadData();
    });
}

int TKManageStudentsViewController::numberOfItemsInSection(UI::CollectionView&, int)
{
    return static_cast<int>(students.size());
}

std::shared_ptr<UI::CollectionViewCell> TKManageStudentsViewController::cellForItemAtIndexPath(
    UI::CollectionView& grid, const NS::IndexPath& indexPath)
{
    auto cell = grid.dequeueReusableCellWithReuseIdentifier("StudentCollectionViewCell", indexPath);
    auto tile = std::dynamic_pointer_cast<StudentCollectionViewCell>(cell);
    auto index = static_cast<std::size_t>(indexPath.item());
    // Rows beyond the list, and cells of another class, come back unfilled.
    if (tile && index < students.size()) {
        tile->withStudentData(students[index]);
        // The badge is hidden on every tile that gets dressed, since this screen shows no counts.
        tile->countView->setHidden(true);
    }
    return cell;
}

std::shared_ptr<TKStudentProfileViewController> TKManageStudentsViewController::profileForm()
{
    auto scene = UI::Storyboard::instantiateViewController("Main", "TKStudentProfileViewController");
    // A scene that cannot be made is logged; the result is then null, and callers show nothing.
    if (!scene)
        NS::NSLog(scene.error()->localizedDescription);
    return std::dynamic_pointer_cast<TKStudentProfileViewController>(scene.valueOr(nullptr));
}

void TKManageStudentsViewController::didSelectItemAtIndexPath(UI::CollectionView&, const NS::IndexPath& indexPath)
{
    auto index = static_cast<std::size_t>(indexPath.item());
    if (index >= students.size())
        return;
    auto profile = profileForm();
    if (!profile)
        return;
    profile->student = students[index];
    // Edit mode on the tapped child, without the close button, since the form is pushed onto the
    // navigation stack rather than presented.
    profile->editMode = true;
    profile->showCloseButton = false;
    setTitle(std::nullopt);
    if (auto* navigation = navigationController())
        navigation->pushViewController(profile, true);
}

void TKManageStudentsViewController::addStudentPressed(NS::Object*)
{
    // Add mode, with its close button and no name callback: no confirmation follows.
    if (auto profile = profileForm())
        presentViewController(profile, true);
}
