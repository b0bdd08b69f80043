#pragma once

#include "model/Moment.h"
#include "model/Student.h"
#include "students/StudentHeaderView.h"

#include <CG/Image.h>
#include <NS/Date.h>
#include <Picker/HorizontalPickerView.h>
#include <UI/ImagePickerController.h>
#include <UI/NavigationItem.h>
#include <UI/Outlet.h>
#include <UI/TableView.h>
#include <UI/ViewController.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The moments of one child, newest first, under a header with the child's photo and moment count and a
// horizontal category picker that filters them. Without a child it lists the teacher's untagged moments: one
// plain list, newest first, never filtered. A tapped row opens the moment full screen (with a child) or loads
// the untagged moment into the shared compose state and opens the compose screen.
class TKStudentViewController : public UI::ViewController,
                                public UI::TableViewDataSource,
                                public UI::TableViewDelegate,
                                public UI::ImagePickerControllerDelegate,
                                public Picker::HorizontalPickerViewDataSource,
                                public Picker::HorizontalPickerViewDelegate {
public:
    static std::shared_ptr<TKStudentViewController> create()
    {
        return std::shared_ptr<TKStudentViewController>(new TKStudentViewController);
    }

    UI::Outlet<UI::TableView> momentTableView;
    UI::Outlet<UI::NavigationItem> nameLabel;
    std::shared_ptr<Picker::HorizontalPickerView> pickerView;
    std::shared_ptr<UI::ImagePickerController> imagePicker;
    CG::ImagePtr image;
    std::shared_ptr<Student> student;
    std::vector<std::shared_ptr<Moment>> moments;
    std::vector<std::shared_ptr<Moment>> momentsToShow;
    std::vector<std::string> categoriesToShow;
    std::shared_ptr<StudentHeaderView> header;

    void viewDidLoad() override;

    // Table data source and delegate.
    int numberOfSectionsInTableView(UI::TableView&) override;
    int numberOfRowsInSection(UI::TableView&, int section) override;
    double heightForHeaderInSection(UI::TableView&, int section) override;
    std::shared_ptr<UI::View> viewForHeaderInSection(UI::TableView&, int section) override;
    std::shared_ptr<UI::TableViewCell> cellForRowAtIndexPath(UI::TableView&, const NS::IndexPath&) override;
    void didSelectRowAtIndexPath(UI::TableView&, const NS::IndexPath&) override;
    void prepareForSegue(UI::StoryboardSegue& segue, NS::Object* sender) override;

    // The category picker's data source and delegate.
    int numberOfItemsInPickerView(Picker::HorizontalPickerView&) override;
    std::optional<std::string> titleForItem(Picker::HorizontalPickerView&, int item) override;
    CG::ImagePtr imageForItem(Picker::HorizontalPickerView&, int item) override;
    void didSelectItem(Picker::HorizontalPickerView&, int item) override;

    // applyFilter: — the loaded moments of that category ("All": every one), newest first.
    void applyFilter(const std::string& category);
    void configureTableView();
    void updateStudentHeader();

    // cameraButtonPressed: — opens the camera for a new photo of the child.
    void cameraButtonPressed(NS::Object* sender);
    // imagePickerController:didFinishPickingImage:editingInfo: — the photo becomes the child's photo.
    void didFinishPickingImage(UI::ImagePickerController&, const CG::ImagePtr& image,
        const std::map<std::string, std::string>& editingInfo) override;

    // dateFromString: — a stamp "yyyy-MM-ddTHH:mm:ss.SSSZ" read in UTC; nothing for anything else.
    static std::optional<NS::Date> dateFromString(const std::optional<std::string>& text);

protected:
    TKStudentViewController();

private:
    void listArrived(std::vector<std::shared_ptr<Moment>> list);
    // Whether `moments` holds the list this screen asked for: the header then counts it rather than asking again.
    bool m_listArrived { false };
};
