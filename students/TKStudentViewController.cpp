/*
 * Drives the moment list screen of one child, or of the teacher's untagged moments when `student`
 * is null. viewDidLoad asks the model for the list, and listArrived stores it in `moments`, fills
 * `momentsToShow` through applyFilter with "All", reloads the table and refreshes the header. The
 * table reads only `momentsToShow` and the picker reads `categoriesToShow`; a picked category
 * refilters `moments` into `momentsToShow`. The header view is kept in `header` when the table
 * asks for it, so updateStudentHeader can refresh it whether the list or the header comes first. A
 * tapped row's cell is the segue's sender, and prepareForSegue takes the moment from that cell.
 */
#include "students/TKStudentViewController.h"

#include "capture/TKMediaViewController.h"
#include "model/MomentCategories.h"
#include "model/MomentSingleton.h"
#include "model/User.h"
#include "students/MomentTableViewCell.h"
#include "students/TKMomentViewController.h"
#include "ui/common/UIViewController+Helpers.h"

#include <NS/UserDefaults.h>
#include <UI/ClassRegistry.h>
#include <UI/Nib.h>

#include <algorithm>

namespace {

// Makes the class known by name so it can be built from the storyboard, with its two outlets and
// the camera action connected under these names.
UI::ClassRegistration<TKStudentViewController> registration("TKStudentViewController", [](auto& builder) {
    builder.inherits("ViewController")
        .outlet("momentTableView", &TKStudentViewController::momentTableView)
        .outlet("nameLabel", &TKStudentViewController::nameLabel)
        .action("cameraButtonPressed:", &TKStudentViewController::cameraButtonPressed);
});

// The picker title that means no filter; applyFilter compares against it by value, so a category
// really named "All" would never be filtered for.
const std::string allCategories = "All";

} // namespace

// Starts from the whole list that momentCategories() returns; viewDidLoad may add "All" to it.
TKStudentViewController::TKStudentViewController()
    : categoriesToShow(momentCategories())
{
}

void TKStudentViewController::viewDidLoad()
{
    UI::ViewController::viewDidLoad();
    addStatusBarStyle(*this);
    // Both nibs are registered before any data can arrive, so the first dequeue in
    // cellForRowAtIndexPath and viewForHeaderInSection finds them.
    momentTableView->registerNib(UI::Nib::nibWithNibName("MomentTableViewCell"), "MomentTableViewCell");
    momentTableView->registerNibForHeaderFooterViewReuseIdentifier(
        UI::Nib::nibWithNibName("StudentHeaderView"), "StudentHeaderView");
    configureTableView();
    // "All" is added only when the list holds exactly seven names, and it becomes the fourth of
    // eight; with any other count the picker offers no "All", and once the list is eight long a
    // repeat of this method adds nothing more.
    if (categoriesToShow.size() == 7)
        categoriesToShow.insert(categoriesToShow.begin() + 3, allCategories);

    auto self = this->self<TKStudentViewController>();
    // Both lists come back through this one callback, so listArrived handles a child's moments and
    // the untagged ones alike.
    auto callback = [self](std::vector<std::shared_ptr<Moment>> list) { self->listArrived(std::move(list)); };
    if (student) {
        auto name = student->objectForKey("firstName");
        auto* text = name ? name->stringValue() : nullptr;
        // A missing first name, or one that is not a string, leaves the title empty.
        nameLabel->setTitle(text ? std::optional<std::string>(*text) : std::nullopt);
        student->moments(callback);
    } else {
        nameLabel->setTitle("Untagged");
        // Reached only while a teacher is signed in; without one there is nothing to list.
        if (auto user = User::currentUser())
            user->untaggedMoments(callback);
    }
}

// Every arrival resets the filter to "All", whatever the picker shows, and the header count then
// uses the full list, not a filtered one.
void TKStudentViewController::listArrived(std::vector<std::shared_ptr<Moment>> list)
{
    moments = std::move(list);
    m_listArrived = true;
    applyFilter(allCategories);
    momentTableView->reloadData();
    updateStudentHeader();
}

void TKStudentViewController::applyFilter(const std::string& category)
{
    momentsToShow.clear();
    for (auto& moment : moments) {
        // "All" reads no record's categories: a record's values are decoded only when a row shows it.
        if (category == allCategories) {
            momentsToShow.push_back(moment);
            continue;
        }
        // Only here, for a named category, are a moment's tagged categories read; the match is
        // exact, case included.
        auto categories = moment->categoriesTagged();
        if (std::find(categories.begin(), categories.end(), category) != categories.end())
            momentsToShow.push_back(moment);
    }
    // Newest first; a moment without a creation date (never saved) goes last. Each moment's date is read once,
    // not at every comparison.
    std::vector<std::pair<std::optional<NS::Date>, std::shared_ptr<Moment>>> dated;
    dated.reserve(momentsToShow.size());
    for (auto& moment : momentsToShow)
        dated.emplace_back(moment->getDate(), std::move(moment));
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        const auto& dateA = a.first;
        const auto& dateB = b.first;
        // With one date missing, the dated moment comes first; with both missing neither is less,
        // so stable_sort keeps their filter order. Dates Mon, none, Wed sort to Wed, Mon, none.
        if (!dateA || !dateB)
            return dateA.has_value() && !dateB.has_value();
        return *dateB < *dateA;
    });
    for (std::size_t i = 0; i < dated.size(); ++i)
        momentsToShow[i] = std::move(dated[i].second);
}

void TKStudentViewController::configureTableView()
{
    momentTableView->setBackgroundColor(CG::Color::clearColor());
    momentTableView->setSeparatorStyle(UI::TableViewCellSeparatorStyle::SingleLine);
    momentTableView->setSeparatorColor(CG::Color::rgb255(106, 117, 128, 0.5));
}

void TKStudentViewController::updateStudentHeader()
{
    // Without a child there is no header section; before the table has asked for the header there
    // is nothing to update, and viewForHeaderInSection calls this again once it exists.
    if (!student || !header)
        return;
    // Once the list is here, the badge counts it: asking again would load every moment a second time.
    if (m_listArrived)
        header->initWithStudentAndCount(student, moments.size());
    else
        header->initWithStudent(student, true);
}

// With a child, section 0 carries only the header and section 1 the moments under the picker;
// without one, a single section of moments with no header.
int TKStudentViewController::numberOfSectionsInTableView(UI::TableView&) { return student ? 2 : 1; }

int TKStudentViewController::numberOfRowsInSection(UI::TableView&, int section)
{
    if (student && section == 0)
        return 0;
    return static_cast<int>(momentsToShow.size());
}

double TKStudentViewController::heightForHeaderInSection(UI::TableView&, int section)
{
    if (!student)
        return 0.0;
    // 150 points for the child's header and 50 for the picker, the same height as the picker's
    // frame below.
    return section == 0 ? 150.0 : 50.0;
}

std::shared_ptr<UI::View> TKStudentViewController::viewForHeaderInSection(UI::TableView&, int section)
{
    if (!student)
        return nullptr;
    if (section == 0) {
        // The dequeued header is kept so a later updateStudentHeader reaches it; a view of another
        // class leaves `header` null and the header section empty.
        header = std::dynamic_pointer_cast<StudentHeaderView>(
            momentTableView->dequeueReusableHeaderFooterViewWithIdentifier("StudentHeaderView"));
        if (header)
            header->photoButton->addTarget(self(), "cameraButtonPressed:", UI::ControlEvents::TouchUpInside);
        updateStudentHeader();
        return header;
    }
    // The picker is built once and reused for every later request, so its width is the table's
    // width at the first request.
    if (!pickerView) {
        pickerView = Picker::HorizontalPickerView::create({ 0, 0, momentTableView->frame().width(), 50 });
        auto self = this->self<TKStudentViewController>();
        pickerView->setDelegate(std::static_pointer_cast<Picker::HorizontalPickerViewDelegate>(self));
        pickerView->setDataSource(std::static_pointer_cast<Picker::HorizontalPickerViewDataSource>(self));
        // A font that cannot be found leaves the picker's own font in place.
        if (auto font = CG::Font::fontWithName("HelveticaNeue-Light", 20))
            pickerView->setFont(*font);
        pickerView->setBackgroundColor(CG::Color::whiteColor());
        if (auto font = CG::Font::fontWithName("HelveticaNeue-Bold", 20))
            pickerView->setSelectedFont(*font);
        pickerView->setStyle(Picker::HorizontalPickerViewStyle::Wheel);
        pickerView->setFadesEdges(true);
        pickerView->layer()->setShadowColor(CG::Color::lightGrayColor());
        pickerView->reloadData();
    }
    return pickerView;
}

std::shared_ptr<UI::TableViewCell> TKStudentViewController::cellForRowAtIndexPath(
    UI::TableView&, const NS::IndexPath& indexPath)
{
    auto cell = momentTableView->dequeueReusableCellWithIdentifier("MomentTableViewCell", indexPath);
    if (auto row = std::dynamic_pointer_cast<MomentTableViewCell>(cell)) {
        auto index = static_cast<std::size_t>(indexPath.row);
        // A row past the end of `momentsToShow` gets the cell unfilled; a cell of another class is
        // returned as dequeued.
        if (index < momentsToShow.size())
            row->withMoment(momentsToShow[index]);
    }
    cell->setSelectionStyle(UI::TableViewCellSelectionStyle::None);
    return cell;
}

void TKStudentViewController::didSelectRowAtIndexPath(UI::TableView&, const NS::IndexPath& indexPath)
{
    auto cell = momentTableView->cellForRowAtIndexPath(indexPath);
    // The cell goes as the sender because prepareForSegue reads the moment from it; which segue
    // runs depends only on whether a child is shown.
    performSegueWithIdentifier(student ? "toMomentViewController" : "Edit Moment", cell.get());
}

void TKStudentViewController::prepareForSegue(UI::StoryboardSegue& segue, NS::Object* sender)
{
    auto* cell = dynamic_cast<MomentTableViewCell*>(sender);
    // Without a cell that carries a moment, or for a segue without an identifier, the destination
    // is given nothing.
    if (!cell || !cell->moment() || !segue.identifier())
        return;
    if (*segue.identifier() == "toMomentViewController") {
        if (auto destination = std::dynamic_pointer_cast<TKMomentViewController>(segue.destinationViewController())) {
            // The full-screen view gets the child as well as the moment.
            destination->moment = cell->moment();
            destination->student = student;
        }
    } else if (*segue.identifier() == "Edit Moment") {
        // A destination of another class stops here, before the shared compose state is touched.
        auto destination = std::dynamic_pointer_cast<TKMediaViewController>(segue.destinationViewController());
        if (!destination)
            return;
        // The compose screen emptied the shared state when it was made; each callback keeps it until it ran.
        MomentSingleton::sharedInstance().loadMoment(
            cell->moment(), [destination] { destination->updateWithImage(); },
            [destination] { destination->updateWithVideoData(); },
            [destination] { destination->updateWithVoiceData(); });
    }
}

int TKStudentViewController::numberOfItemsInPickerView(Picker::HorizontalPickerView&)
{
    // Counts the names as viewDidLoad left them, "All" included when it was added.
    return static_cast<int>(categoriesToShow.size());
}

std::optional<std::string> TKStudentViewController::titleForItem(Picker::HorizontalPickerView&, int item)
{
    // An index outside the list gives no title.
    if (item < 0 || item >= static_cast<int>(categoriesToShow.size()))
        return std::nullopt;
    return categoriesToShow[static_cast<std::size_t>(item)];
}

CG::ImagePtr TKStudentViewController::imageForItem(Picker::HorizontalPickerView&, int item)
{
    // Shown only for an item without a title; every item here has one, and no picture is drawn for them.
    if (item < 0 || item >= static_cast<int>(categoriesToShow.size()))
        return nullptr;
    return CG::Image::imageNamed(categoriesToShow[static_cast<std::size_t>(item)]);
}

void TKStudentViewController::didSelectItem(Picker::HorizontalPickerView&, int item)
{
    // An index outside the list changes nothing, keeping the current filter and rows.
    if (item < 0 || item >= static_cast<int>(categoriesToShow.size()))
        return;
    applyFilter(categoriesToShow[static_cast<std::size_t>(item)]);
    momentTableView->reloadData();
}

void TKStudentViewController::cameraButtonPressed(NS::Object*)
{
    // With the "isSimulator" default true the button does nothing; otherwise a new picker is made
    // on each press, replacing any earlier one.
    if (NS::UserDefaults::standardUserDefaults().boolForKey("isSimulator"))
        return;
    // The last photo is dropped first, so `image` holds only a photo picked from this picker.
    image = nullptr;
    imagePicker = UI::ImagePickerController::create();
    imagePicker->setDelegate(std::dynamic_pointer_cast<UI::ImagePickerControllerDelegate>(self()));
    imagePicker->setSourceType(UI::ImagePickerControllerSourceType::Camera);
    presentViewController(imagePicker, true);
}

void TKStudentViewController::didFinishPickingImage(
    UI::ImagePickerController&, const CG::ImagePtr& picked, const std::map<std::string, std::string>&)
{
    image = picked;
    // Only the fifth argument, the photo, carries a value; without a child the photo stays only in
    // `image`.
    if (student)
        student->updateStudentInfo(std::nullopt, std::nullopt, std::nullopt, std::nullopt, picked);
    if (imagePicker)
        imagePicker->dismissViewControllerAnimated(true);
}

std::optional<NS::Date> TKStudentViewController::dateFromString(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    // The stamp ends in "Z": it is a UTC time, whatever the device's zone.
    NS::DateFormatter formatter;
    // The quotes make the dashes, the "T", the colons and the "Z" literal, so text without the
    // milliseconds or the final "Z" does not match.
    formatter.setDateFormat("yyyy'-'MM'-'dd'T'HH':'mm':'ss.SSS'Z'");
    formatter.setTimeZone(NS::TimeZone::utc());
    return formatter.dateFromString(*text);
}
