#pragma once

#include <NS/NotificationCenter.h>
#include <UI/AttributedString.h>
#include <UI/GestureRecognizer.h>
#include <UI/NavigationItem.h>
#include <UI/Outlet.h>
#include <UI/TableView.h>
#include <UI/ViewController.h>

#include <cstdint>
#include <memory>
#include <string>

// The settings screen, presented from the camera screen inside a navigation controller: three text rows
// ("Name", "Email", "Password"; nothing typed into them is kept) and two button rows, "Manage Students", which
// pushes the manage-students grid, and "Logout", which ends the session and puts the login screen back as the
// window's root. While the keyboard is up the table's bottom inset is the keyboard's height.
class TKSettingsViewController : public UI::ViewController,
                                 public UI::TableViewDelegate,
                                 public UI::TableViewDataSource,
                                 public UI::GestureRecognizerDelegate {
public:
    static std::shared_ptr<TKSettingsViewController> create()
    {
        return std::shared_ptr<TKSettingsViewController>(new TKSettingsViewController);
    }

    UI::Outlet<UI::TableView> tableView;
    UI::Outlet<UI::NavigationItem> titleBar;
    UI::Outlet<UI::BarButtonItem> closeButton;

    // Rows below this index are text rows; the others are button rows.
    std::int64_t NUM_INPUT_CELLS() const { return m_numInputCells; }

    void viewDidLoad() override;
    std::shared_ptr<UI::TableViewCell> cellForRowAtIndexPath(UI::TableView&, const NS::IndexPath&) override;
    // stringForPlaceholder: — the text in black at alpha 0.3.
    UI::AttributedString stringForPlaceholder(const std::string& text) const;
    int numberOfSectionsInTableView(UI::TableView&) override;
    int numberOfRowsInSection(UI::TableView&, int section) override;
    void manageStudentsButtonPressed();
    void logoutButtonPressed();
    // closeButtonPressed:
    void closeButtonPressed(NS::Object* sender);
    // viewWasTapped:
    void viewWasTapped(NS::Object* recognizer);
    // gestureRecognizer:shouldReceiveTouch: — not on text fields, so a tap on one starts editing it.
    bool shouldReceiveTouch(UI::GestureRecognizer&, const UI::Touch&) override;
    // keyboardWasShown: / keyboardWillBeHidden:
    void keyboardWasShown(const NS::Notification& notification);
    void keyboardWillBeHidden(const NS::Notification& notification);

protected:
    TKSettingsViewController() = default;

private:
    const std::int64_t m_numInputCells { 3 };
};
