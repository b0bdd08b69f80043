#pragma once

#include <NS/IndexPath.h>
#include <UI/Outlet.h>
#include <UI/TableView.h>
#include <UI/ViewController.h>

#include <memory>
#include <string>
#include <vector>

// The last screen of a tagged moment: the seven developmental categories to tick, and Done, which stores the
// moment of the shared state with its children and categories, returns to the camera and says "Moment Saved".
// A save that fails is reported and the screen stays, with everything kept, so the teacher can try again.
class TKTagCategoryViewController : public UI::ViewController,
                                    public UI::TableViewDataSource,
                                    public UI::TableViewDelegate {
public:
    static std::shared_ptr<TKTagCategoryViewController> create()
    {
        return std::shared_ptr<TKTagCategoryViewController>(new TKTagCategoryViewController);
    }

    UI::Outlet<UI::TableView> tableView;
    // The titles of the ticked rows, in the order they were ticked.
    std::vector<std::string> selectedCategories;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int numberOfSectionsInTableView(UI::TableView&) override { return 1; }
    int numberOfRowsInSection(UI::TableView&, int section) override;
    std::shared_ptr<UI::TableViewCell> cellForRowAtIndexPath(UI::TableView&, const NS::IndexPath&) override;
    double heightForRowAtIndexPath(UI::TableView&, const NS::IndexPath&) override { return 60; }
    // The row's title; the empty text outside the seven rows.
    static std::string categoryForIndexPath(const NS::IndexPath& indexPath);
    // doneButtonPressed:
    void doneButtonPressed(NS::Object* sender);
    void didSelectRowAtIndexPath(UI::TableView&, const NS::IndexPath&) override;
    void didDeselectRowAtIndexPath(UI::TableView&, const NS::IndexPath&) override;

protected:
    TKTagCategoryViewController() = default;

private:
    // From the first Done until the screen is gone (or a failed save lets the teacher try again).
    bool m_saving { false };
};
