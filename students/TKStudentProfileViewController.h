#pragma once

#include "model/Student.h"
#include "students/StudentHeaderView.h"

#include <CG/Image.h>
#include <NS/NotificationCenter.h>
#include <UI/ActivityIndicatorView.h>
#include <UI/AttributedString.h>
#include <UI/GestureRecognizer.h>
#include <UI/ImagePickerController.h>
#include <UI/NavigationBar.h>
#include <UI/NavigationItem.h>
#include <UI/Outlet.h>
#include <UI/TableView.h>
#include <UI/TextField.h>
#include <UI/ViewController.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The form on which a teacher adds a child to the roster, or edits or deletes one: four text rows (first name,
// last name, parent phone, parent e-mail) under a header with the child's round photo button. The scene
// "TKStudentProfileViewController" of storyboard "Main"; the presenting screen sets `editMode`, `student`,
// `showCloseButton` and `didDissmiss` before the view loads.
//
// Add mode: the first bar button adds the child and clears the form for the next one, the second adds it and
// closes the form. Edit mode: they read "Delete" and "Save". A press of any of them (or of the close button)
// is ignored while the request of an earlier press is still under way.
class TKStudentProfileViewController : public UI::ViewController,
                                       public UI::TableViewDataSource,
                                       public UI::TableViewDelegate,
                                       public UI::TextFieldDelegate,
                                       public UI::ImagePickerControllerDelegate,
                                       public UI::GestureRecognizerDelegate {
public:
    static std::shared_ptr<TKStudentProfileViewController> create()
    {
        return std::shared_ptr<TKStudentProfileViewController>(new TKStudentProfileViewController);
    }
    using DismissCallback = std::function<void(std::optional<std::string> name)>;
    static constexpr int kRows = 4;

    UI::Outlet<UI::TableView> tableView;
    std::shared_ptr<UI::ImagePickerController> imagePicker;
    UI::Outlet<UI::BarButtonItem> addAnotherDeleteButton;
    UI::Outlet<UI::BarButtonItem> doneSaveButton;
    UI::Outlet<UI::ActivityIndicatorView> activityIndicator;
    UI::Outlet<UI::NavigationBar> navBar;
    UI::Outlet<UI::NavigationItem> titleItem;
    CG::ImagePtr image;
    std::array<std::optional<std::string>, kRows> input;
    DismissCallback didDissmiss;
    bool editMode { false };
    std::shared_ptr<Student> student;
    bool showCloseButton { true };
    std::shared_ptr<StudentHeaderView> header;
    UI::Outlet<UI::NavigationItem> localNavigationItem;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Table data source and delegate.
    std::shared_ptr<UI::TableViewCell> cellForRowAtIndexPath(UI::TableView&, const NS::IndexPath&) override;
    double heightForHeaderInSection(UI::TableView&, int section) override;
    std::shared_ptr<UI::View> viewForHeaderInSection(UI::TableView&, int section) override;
    void didEndDisplayingCell(UI::TableView&, UI::TableViewCell&, const NS::IndexPath&) override;
    int numberOfRowsInSection(UI::TableView&, int section) override;

    // updateStudentHeader: — configures `header` for the child (or none) and connects its photo button.
    void updateStudentHeader(const std::shared_ptr<Student>& child);
    // stringForPlaceholder: — the text in black at alpha 0.3.
    static UI::AttributedString stringForPlaceholder(const std::string& text);

    // Actions.
    void addAnotherDeleteButtonPressed(NS::Object* sender);
    void doneSaveButtonPressed(NS::Object* sender);
    void updateInputCache();
    // True when a child was saved with the four entries (and the picked photo).
    bool createStudent();
    void resetFields();
    void updatePhotoButtonImage();
    void closeButtonPressed(NS::Object* sender);
    void photoButtonPressed(NS::Object* sender);
    // imagePickerController:didFinishPickingImage:editingInfo:
    void didFinishPickingImage(UI::ImagePickerController&, const CG::ImagePtr& picked,
        const std::map<std::string, std::string>& editingInfo) override;
    void viewWasTapped(NS::Object* sender);
    // gestureRecognizer:shouldReceiveTouch:
    bool shouldReceiveTouch(UI::GestureRecognizer&, const UI::Touch&) override;
    void keyboardWillBeShown(const NS::Notification&);
    void keyboardWillBeHidden(const NS::Notification&);
    void textFieldDidEndEditing(UI::TextField&) override;
    void considerEnablingButtons();
    bool textFieldShouldReturn(UI::TextField&) override;

    // Whether a press is being handled (its request has not ended yet).
    bool isBusy() const { return m_busy; }

protected:
    TKStudentProfileViewController() = default;

private:
    bool enablingRuleHolds() const;
    void deleteStudent();
    void saveChanges();
    std::shared_ptr<TKStudentProfileViewController> self()
    {
        return std::static_pointer_cast<TKStudentProfileViewController>(shared_from_this());
    }

    bool m_busy { false };
    // The last createStudent reached the backend and the child was not saved.
    bool m_addFailed { false };
};
