#pragma once

#include "model/Student.h"
#include "students/TKStudentProfileViewController.h"

#include <UI/CollectionViewController.h>
#include <UI/NavigationItem.h>
#include <UI/Outlet.h>

#include <memory>
#include <vector>

// The roster: every child of the signed-in teacher as a tile, sorted by first name, without moment counts. A
// tile opens the child's profile for editing; the add button opens an empty profile. The settings screen makes
// it in code and pushes it; it lays its grid out itself, whatever layout it was made with.
class TKManageStudentsViewController : public UI::CollectionViewController {
public:
    // initWithCollectionViewLayout:
    static std::shared_ptr<TKManageStudentsViewController> create(
        std::shared_ptr<UI::CollectionViewLayout> layout = nullptr)
    {
        return std::shared_ptr<TKManageStudentsViewController>(new TKManageStudentsViewController(std::move(layout)));
    }

    std::vector<std::shared_ptr<Student>> students;
    UI::Outlet<UI::NavigationItem> backbutton;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInCollectionView(UI::CollectionView&) override { return 1; }
    int numberOfItemsInSection(UI::CollectionView&, int section) override;
    std::shared_ptr<UI::CollectionViewCell> cellForItemAtIndexPath(UI::CollectionView&, const NS::IndexPath&) override;
    void didSelectItemAtIndexPath(UI::CollectionView&, const NS::IndexPath&) override;

    // addStudentPressed:
    void addStudentPressed(NS::Object* sender);

protected:
    explicit TKManageStudentsViewController(std::shared_ptr<UI::CollectionViewLayout> layout)
        : UI::CollectionViewController(std::move(layout))
    {
    }

private:
    // A new instance of the profile form's scene, in its initial (add) state.
    static std::shared_ptr<TKStudentProfileViewController> profileForm();
};
