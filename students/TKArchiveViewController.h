#pragma once

#include "model/Moment.h"
#include "model/Student.h"

#include <UI/CollectionView.h>
#include <UI/Outlet.h>
#include <UI/SegmentedControl.h>
#include <UI/ViewController.h>
#include <UI/VisualEffectView.h>

#include <memory>
#include <optional>
#include <vector>

// The way into everything recorded: a grid of the teacher's children, preceded by an "Untagged" tile while
// there are moments saved without a child, sorted by first name or by number of moments. A tile opens the
// child's page (or the untagged moments); the bar buttons add a child and go back to the camera.
class TKArchiveViewController : public UI::ViewController,
                                public UI::CollectionViewDataSource,
                                public UI::CollectionViewDelegate {
public:
    static std::shared_ptr<TKArchiveViewController> create()
    {
        return std::shared_ptr<TKArchiveViewController>(new TKArchiveViewController);
    }

    UI::Outlet<UI::CollectionView> archiveCollectionView;
    UI::Outlet<UI::SegmentedControl> sortByControl;
    std::shared_ptr<UI::VisualEffectView> navBlur;
    std::optional<std::vector<std::shared_ptr<Moment>>> untaggedMoments;
    std::vector<std::shared_ptr<Student>> students;

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;

    // sortByControl: — sorts the list held and shows it again.
    void sortByControlChanged(NS::Object* sender);
    // Sorts and reloads on a later turn of the main loop, in one block.
    void refresh();

    int numberOfSectionsInCollectionView(UI::CollectionView&) override;
    int numberOfItemsInSection(UI::CollectionView&, int section) override;
    std::shared_ptr<UI::CollectionViewCell> cellForItemAtIndexPath(UI::CollectionView&, const NS::IndexPath&) override;
    void didSelectItemAtIndexPath(UI::CollectionView&, const NS::IndexPath&) override;
    void prepareForSegue(UI::StoryboardSegue& segue, NS::Object* sender) override;

    void cameraButtonPressed(NS::Object* sender);
    void addStudentButtonPressed(NS::Object* sender);
    void addBlurEffect();

    // "No Students Available!"
    static constexpr const char* emptyText = "No Students Available!";

protected:
    TKArchiveViewController() = default;

private:
    // 1 when the signed-in teacher has untagged moments, else 0; taken once per reload.
    int untaggedOffset() const;
    int m_offset { 0 };
};

// The first-name order both grids use: a child without a text first name goes first; texts compare byte by byte.
bool firstNameBefore(const std::shared_ptr<Student>& a, const std::shared_ptr<Student>& b);
