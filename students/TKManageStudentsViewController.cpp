#include "students/TKManageStudentsViewController.h"

#include "capture/StudentCollectionViewCell.h"
#include "model/User.h"
#include "students/TKArchiveViewController.h"

#include <UI/ClassRegistry.h>
#include <UI/CollectionViewFlowLayout.h>
#include <UI/NavigationBar.h>
#include <UI/NavigationController.h>
#include <UI/Nib.h>
#include <UI/Storyboard.h>

#include <algorithm>

namespace {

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
    layout->setItemSize({ (grid->frame().width() - 4) / 3, 148 });
    layout->setMinimumInteritemSpacing(2);
    layout->setMinimumLineSpacing(2);
    auto background = CG::Color::rgb255(232, 232, 232, 1.0);
    if (auto* navigation = navigationController())
        navigation->navigationBar()->setBackgroundColor(background);
    view()->setBackgroundColor(background);
    grid->setCollectionViewLayout(layout, false);
    grid->registerNib(UI::Nib::nibWithNibName("StudentCollectionViewCell"), "StudentCollectionViewCell");
    grid->setBackgroundColor(CG::Color::clearColor());
    auto add = UI::BarButtonItem::createWithImage(CG::Image::imageNamed("addStudent"), UI::BarButtonItemStyle::Plain, self(), "addStudentPressed:");
    add->setAccessibilityIdentifier("addStudent");
    navigationItem()->setRightBarButtonItem(add);
}

void TKManageStudentsViewController::viewWillAppear(bool)
{
    setTitle("Manage Students");
    auto user = User::currentUser();
    if (!user)
        return;
    auto self = this->self<TKManageStudentsViewController>();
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

std::shared_ptr<UI::CollectionViewCell> TKManageStudentsViewController::cellForItemAtIndexPath(UI::CollectionView& grid, const NS::IndexPath& indexPath)
{
    auto cell = grid.dequeueReusableCellWithReuseIdentifier("StudentCollectionViewCell", indexPath);
    auto tile = std::dynamic_pointer_cast<StudentCollectionViewCell>(cell);
    auto index = static_cast<std::size_t>(indexPath.item());
    if (tile && index < students.size()) {
        tile->withStudentData(students[index]);
        tile->countView->setHidden(true);
    }
    return cell;
}

std::shared_ptr<UI::ViewController> TKManageStudentsViewController::profileForm()
{
    try {
        return UI::Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("TKStudentProfileViewController");
    } catch (const UI::NibLoadingError&) {
        return nullptr;
    }
}

void TKManageStudentsViewController::didSelectItemAtIndexPath(UI::CollectionView&, const NS::IndexPath& indexPath)
{
    auto profile = profileForm();
    if (!profile || static_cast<std::size_t>(indexPath.item()) >= students.size())
        return;
    setTitle(std::nullopt);
    if (auto* navigation = navigationController())
        navigation->pushViewController(profile, true);
}

void TKManageStudentsViewController::addStudentPressed(NS::Object*)
{
    if (auto profile = profileForm())
        presentViewController(profile, true);
}
