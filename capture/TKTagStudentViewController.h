#pragma once

#include <NS/IndexPath.h>
#include <UI/Button.h>
#include <UI/CollectionView.h>
#include <UI/Outlet.h>
#include <UI/ViewController.h>

#include <memory>
#include <vector>

class Student;

// The teacher ticks the children a moment shows, in a three-column grid of student tiles, and goes on to the
// categories; the ticked children reach the tag-category screen through the shared moment state. The ticked
// children are the truth: the grid's selection and the tiles' check marks are set from them after every reload
// and whenever a tile comes on screen.
class TKTagStudentViewController : public UI::ViewController,
                                   public UI::CollectionViewDataSource,
                                   public UI::CollectionViewDelegate {
public:
    static std::shared_ptr<TKTagStudentViewController> create()
    {
        return std::shared_ptr<TKTagStudentViewController>(new TKTagStudentViewController);
    }

    UI::Outlet<UI::CollectionView> collectionView;
    UI::Outlet<UI::Button> tagCategoryButton;
    // The teacher's students, one grid item each.
    std::vector<std::shared_ptr<Student>> students;
    // The ticked students, in the order they were ticked; each child at most once.
    std::vector<std::shared_ptr<Student>> selectedStudents;

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    // Reloads the grid on a later turn of the main loop.
    void refresh();
    int numberOfSectionsInCollectionView(UI::CollectionView&) override { return 1; }
    int numberOfItemsInSection(UI::CollectionView&, int section) override;
    std::shared_ptr<UI::CollectionViewCell> cellForItemAtIndexPath(UI::CollectionView&, const NS::IndexPath&) override;
    void didSelectItemAtIndexPath(UI::CollectionView&, const NS::IndexPath&) override;
    void didDeselectItemAtIndexPath(UI::CollectionView&, const NS::IndexPath&) override;
    void prepareForSegue(UI::StoryboardSegue& segue, NS::Object* sender) override;

protected:
    TKTagStudentViewController() = default;

private:
    bool isTicked(const Student& student) const;
    // Selects the items of the ticked children again (a reload forgets the grid's selection).
    void restoreSelection();

    double m_layoutWidth { -1 };
};
