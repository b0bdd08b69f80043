/*
 * Lists the moment categories in a multi-select table, keeps the ticked titles in
 * selectedCategories, and on Done saves the shared moment with the shared state's students and
 * these categories. Each appearance clears the categories in the shared state, so only Done puts
 * them back. Row count and title lookup both come from Moment::momentCategories, so a row's index
 * and its title stay in step.
 */
#include "capture/TKTagCategoryViewController.h"

#include "capture/CategoriesTableViewCell.h"
#include "capture/MomentSaving.h"
#include "model/Moment.h"
#include "model/MomentSingleton.h"
#include "ui/common/Array+RemoveObject.h"
#include "ui/common/UIViewController+Helpers.h"

#include <UI/ClassRegistry.h>
#include <UI/NavigationController.h>
#include <UI/Nib.h>

#include <algorithm>

namespace {

UI::ClassRegistration<TKTagCategoryViewController> registration("TKTagCategoryViewController", [](auto& c) {
    c.inherits("ViewController")
        .outlet("tableView", &TKTagCategoryViewController::tableView)
        .action("doneButtonPressed:", &TKTagCategoryViewController::doneButtonPressed);
});

const char* const cellIdentifier = "CategoriesTableViewCell";

}

void TKTagCategoryViewController::viewDidLoad()
{
    UI::ViewController::viewDidLoad();
    // The nib and identifier must match the cell type cellForRowAtIndexPath casts to; multiple
    // selection lets several rows stay ticked.
    tableView->registerNib(UI::Nib::nibWithNibName("CategoriesTableViewCell"), cellIdentifier);
    tableView->setAllowsMultipleSelection(true);
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(false);
    setTitle("Tag Category");
    addStatusBarStyle(*this);
}

void TKTagCategoryViewController::viewWillAppear(bool animated)
{
    UI::ViewController::viewWillAppear(animated);
    // Backing out and returning leaves no categories in the shared state, while selectedCategories
    // keeps this screen's ticks.
    MomentSingleton::sharedInstance().setCategories(std::nullopt);
}

int TKTagCategoryViewController::numberOfRowsInSection(UI::TableView&, int)
{
    return static_cast<int>(Moment::momentCategories().size());
}

std::shared_ptr<UI::TableViewCell> TKTagCategoryViewController::cellForRowAtIndexPath(
    UI::TableView& table, const NS::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<CategoriesTableViewCell>(
        table.dequeueReusableCellWithIdentifier(cellIdentifier, indexPath));
    auto title = categoryForIndexPath(indexPath);
    cell->categoryLabel->setText(title);
    // A row that comes back on screen shows its true tick.
    bool ticked = std::find(selectedCategories.begin(), selectedCategories.end(), title) != selectedCategories.end();
    cell->checkBox->setHidden(!ticked);
    return cell;
}

std::string TKTagCategoryViewController::categoryForIndexPath(const NS::IndexPath& indexPath)
{
    const auto& categories = Moment::momentCategories();
    int row = indexPath.row;
    // A row outside the list, e.g. a row equal to the count, gives an empty title.
    if (row < 0 || row >= static_cast<int>(categories.size()))
        return {};
    return categories[static_cast<std::size_t>(row)];
}

void TKTagCategoryViewController::didSelectRowAtIndexPath(UI::TableView& table, const NS::IndexPath& indexPath)
{
    auto title = categoryForIndexPath(indexPath);
    // The cell is null when the row is off screen; the list is still updated.
    if (auto cell = std::dynamic_pointer_cast<CategoriesTableViewCell>(table.cellForRowAtIndexPath(indexPath)))
        cell->checkBox->setHidden(false);
    // A category is ticked once, however the selection came about.
    if (std::find(selectedCategories.begin(), selectedCategories.end(), title) == selectedCategories.end())
        selectedCategories.push_back(title);
}

void TKTagCategoryViewController::didDeselectRowAtIndexPath(UI::TableView& table, const NS::IndexPath& indexPath)
{
    if (auto cell = std::dynamic_pointer_cast<CategoriesTableViewCell>(table.cellForRowAtIndexPath(indexPath)))
        cell->checkBox->setHidden(true);
    // Removal is by title, so the order of the other ticks is kept.
    removeObject(selectedCategories, categoryForIndexPath(indexPath));
}

void TKTagCategoryViewController::doneButtonPressed(NS::Object*)
{
    if (m_saving)
        return;
    m_saving = true;
    auto& state = MomentSingleton::sharedInstance();
    // An empty selection is stored as no categories rather than an empty list.
    state.setCategories(selectedCategories.empty() ? std::nullopt : std::optional(selectedCategories));
    bool isImage = state.mediaType() == 0;
    if (!saveSharedMoment(isImage, state.students(), state.categories())) {
        presentAlertWithTitle(*this, "Save failed.",
            "There was an error connecting to the server, and changes couldn't be saved. To save changes, try again.");
        m_saving = false;
        return;
    }
    auto navigation = navigationController();
    // Without a navigation controller the alert shows here and m_saving stays set, so Done does
    // nothing further.
    if (!navigation) {
        presentAlertWithTitle(*this, "Moment Saved", "We successfully saved your moment!");
        return;
    }
    // Keep the navigation controller alive across the pop, which may release this screen.
    auto keep = std::static_pointer_cast<UI::ViewController>(navigation->self<UI::ViewController>());
    navigation->popToRootViewControllerAnimated(false);
    auto visible = navigation->visibleViewController();
    // The alert goes on the screen visible after the pop, or on the navigation controller when
    // none is; m_saving stays set as this screen is leaving.
    presentAlertWithTitle(visible ? *visible : *keep, "Moment Saved", "We successfully saved your moment!");
}
