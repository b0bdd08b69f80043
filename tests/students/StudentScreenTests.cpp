// One child's moments (or the untagged ones): order, category filter, header, opening a moment, the child's new
// photo, and rows that never show another moment's picture while scrolling fast.
#include "BrowsingFixture.h"

#include "capture/TKMediaViewController.h"
#include "model/MomentSingleton.h"
#include "students/MomentTableViewCell.h"
#include "students/TKMomentViewController.h"
#include "students/TKStudentViewController.h"

#include <NS/Log.h>
#include <NS/UserDefaults.h>
#include <UI/ImagePickerController.h>

namespace {

// Each test builds on BrowsingTest. It opens the student screen inside a navigation stack and
// reads its rows through the two helpers below.
class StudentScreenTest : public BrowsingTest {
protected:
    // The screen comes from the scene named "TKStudentViewController". Its student is set before
    // show, so the screen holds the child (or null for the untagged list) when it first appears.
    std::shared_ptr<TKStudentViewController> open(const std::shared_ptr<Student>& child)
    {
        auto screen = std::dynamic_pointer_cast<TKStudentViewController>(scene("TKStudentViewController"));
        EXPECT_TRUE(screen);
        screen->student = child;
        navigation = show(screen);
        return screen;
    }
    // The notes of the rows on screen, top to bottom.
    std::vector<std::string> rowNotes(TKStudentViewController& screen)
    {
        // Reads momentsToShow rather than the table's cells, so rows scrolled out of sight count
        // too and the order is the filtered list's own.
        std::vector<std::string> notes;
        for (auto& moment : screen.momentsToShow)
            notes.push_back(*moment->objectForKey("notes")->stringValue());
        return notes;
    }
    // Kept from open, so tests can check which screen is on top and pop back to the student
    // screen.
    std::shared_ptr<UI::NavigationController> navigation;
};

TEST_F(StudentScreenTest, ListsTheChildsMomentsNewestFirstFilteredByCategory)
{
    auto mia = addStudent("Mia");
    addMoment(mia, { .notes = "oldest", .categories = { "Arts", "Math & Science" } });
    addMoment(mia, { .notes = "middle" });
    addMoment(mia, { .notes = "newest", .categories = { "Motor Skills" } });
    // Ben's moment must never reach Mia's screen, so only three moments are expected below.
    addMoment(addStudent("Ben"), { .notes = "someone else's", .categories = { "Arts" } });
    // After relaunch the child is read back through loadStudents, not taken from the object
    // addStudent returned.
    relaunch();
    auto child = loadStudents().at(0);
    ASSERT_EQ(child->displayName(), "Mia");

    auto screen = open(child);
    waitUntil([&] { return screen->momentsToShow.size() == 3; });
    settle();
    auto& table = *screen->momentTableView.get();
    EXPECT_EQ(screen->nameLabel->title(), "Mia");
    // Eight categories, with "All" fourth (index 3), which is the item the picker starts on below.
    EXPECT_EQ(screen->categoriesToShow,
        (std::vector<std::string> { "Self Regulation", "Social & Emotional", "Language & Literacy", "All",
            "Math & Science", "Motor Skills", "Social Science", "Arts" }));
    ASSERT_TRUE(screen->pickerView);
    EXPECT_EQ(screen->pickerView->numberOfItems(), 8);
    EXPECT_EQ(screen->pickerView->selectedItem(), 3);
    EXPECT_EQ(screen->pickerView->titleOfItem(3), "All");
    // Section 0 is empty and carries the StudentHeaderView. Section 1 holds the rows under the
    // picker, so the picker stays with the list.
    EXPECT_EQ(table.headerViewForSection(1), screen->pickerView);
    EXPECT_EQ(rowNotes(*screen), (std::vector<std::string> { "newest", "middle", "oldest" }));
    EXPECT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
    EXPECT_EQ(table.numberOfRowsInSection(1), 3);
    EXPECT_TRUE(std::dynamic_pointer_cast<StudentHeaderView>(table.headerViewForSection(0)));
    EXPECT_EQ(screen->header, table.headerViewForSection(0));
    // The badge is awaited on its own, because it can fill in after the rows have arrived.
    waitUntil([&] { return screen->header->countLabel->text() == std::optional<std::string>("3"); });
    auto row = std::dynamic_pointer_cast<MomentTableViewCell>(
        table.cellForRowAtIndexPath(NS::IndexPath::indexPathForRow(0, 1)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->captionLabel->text(), "newest");
    EXPECT_EQ(row->selectionStyle(), UI::TableViewCellSelectionStyle::None);

    struct Case {
        std::string category;
        std::vector<std::string> notes;
    };
    // "oldest" has two categories, so it appears under both Arts and Math & Science. "middle" has
    // none, so only "All" lists it. Social Science matches nothing and gives zero rows.
    const Case cases[] = {
        { "Arts", { "oldest" } },
        { "Math & Science", { "oldest" } },
        { "Motor Skills", { "newest" } },
        { "Social Science", {} },
        { "All", { "newest", "middle", "oldest" } },
    };
    for (const auto& c : cases) {
        // Settled on by the teacher (items far from the middle are turned out of sight on the wheel).
        auto item = std::find(screen->categoriesToShow.begin(), screen->categoriesToShow.end(), c.category)
            - screen->categoriesToShow.begin();
        screen->pickerView->selectItem(int(item), false, true);
        settle();
        EXPECT_EQ(rowNotes(*screen), c.notes) << c.category;
        // The table's row count follows the filtered list, e.g. 0 for Social Science.
        EXPECT_EQ(table.numberOfRowsInSection(1), int(c.notes.size())) << c.category;
    }
}

TEST_F(StudentScreenTest, TheListArrivingShowsEveryMomentWhateverCategoryWasChosen)
{
    auto mia = addStudent("Mia");
    addMoment(mia, { .notes = "painting", .categories = { "Arts" } });
    addMoment(mia, { .notes = "counting", .categories = { "Math & Science" } });
    relaunch();
    auto child = loadStudents().at(0);
    // Backend answers wait from here on, so the picker can be moved before any moment has arrived.
    Cloud::testing::holdCompletions(true);
    auto screen = open(child);
    ASSERT_TRUE(screen->pickerView);
    screen->pickerView->selectItem(7, false, true); // "Arts", before the list is there
    EXPECT_TRUE(screen->momentsToShow.empty());
    Cloud::testing::holdCompletions(false);
    // The held answers are let through, and the list arrives after the category was chosen.
    Cloud::testing::releaseAllCompletions();
    waitUntil([&] { return screen->momentsToShow.size() == 2; });
    // Both moments show, newest first, even though "Arts" was picked earlier.
    EXPECT_EQ(rowNotes(*screen), (std::vector<std::string> { "counting", "painting" }));
    // The picker still shows "Arts" even though the list is unfiltered; the test pins this
    // mismatch.
    EXPECT_EQ(screen->pickerView->selectedItem(), 7);
}

TEST_F(StudentScreenTest, OpeningTheScreenLoadsTheChildsListOnce)
{
    // The screen and its header share one list request; once the list is there the badge counts it rather than
    // loading every moment again (each load of the list fetches it from the backend first and says so).
    auto mia = addStudent("Mia");
    addMoment(mia, { .notes = "painting" });
    addMoment(mia, { .notes = "counting" });
    relaunch();
    auto child = loadStudents().at(0);
    // Capture starts before open, so every fetch made by the screen and its header is logged.
    NS::LogCapture log;
    auto screen = open(child);
    waitUntil([&] { return screen->momentsToShow.size() == 2; });
    // Background and main run loop are drained in turn until both are idle. Main-thread work can
    // queue more background work, so a late second fetch would still be logged before counting.
    NS::waitForBackgroundIdle();
    while (NS::RunLoop::main().runUntilIdle() > 0)
        NS::waitForBackgroundIdle();
    EXPECT_EQ(screen->header->countLabel->text(), std::optional<std::string>("2"));
    const std::string out = log.out();
    std::size_t fetches = 0;
    // Counts each occurrence of the fetch line in the captured output.
    for (auto at = out.find("Fetching  moments"); at != std::string::npos; at = out.find("Fetching  moments", at + 1))
        ++fetches;
    EXPECT_EQ(fetches, 1u);
}

TEST_F(StudentScreenTest, WithoutAChildListsTheUntaggedMomentsPlainAndUnfiltered)
{
    // This untagged moment has a category, yet still shows, because the untagged screen has no
    // picker to filter by.
    addMoment(nullptr, { .notes = "first untagged", .categories = { "Arts" } });
    // A moment tagged to Mia must not appear among the untagged ones.
    addMoment(addStudent("Mia"), { .notes = "tagged" });
    addMoment(nullptr, { .notes = "second untagged" });
    relaunch();
    auto screen = open(nullptr);
    waitUntil([&] { return screen->momentsToShow.size() == 2; });
    settle();
    EXPECT_EQ(screen->nameLabel->title(), "Untagged");
    EXPECT_EQ(rowNotes(*screen), (std::vector<std::string> { "second untagged", "first untagged" }));
    auto& table = *screen->momentTableView.get();
    // Untagged: one section with no header view, no StudentHeaderView and no picker.
    EXPECT_EQ(table.numberOfSections(), 1);
    EXPECT_EQ(table.numberOfRowsInSection(0), 2);
    EXPECT_FALSE(table.headerViewForSection(0));
    EXPECT_FALSE(screen->header);
    EXPECT_FALSE(screen->pickerView);
}

TEST_F(StudentScreenTest, ARowOpensTheMomentFullScreenWithTheChild)
{
    auto mia = addStudent("Mia");
    addMoment(mia, { .notes = "older" });
    addMoment(mia, { .notes = "jumped over the rope" });
    relaunch();
    auto child = loadStudents().at(0);
    auto screen = open(child);
    waitUntil([&] { return screen->momentsToShow.size() == 2; });
    settle();
    // Rows are found by their caption text.
    ASSERT_TRUE(driver->tap("jumped over the rope"));
    auto moment = std::dynamic_pointer_cast<TKMomentViewController>(navigation->topViewController());
    ASSERT_TRUE(moment);
    // momentsToShow[0] is the newest moment, the one that was tapped.
    EXPECT_EQ(moment->moment, screen->momentsToShow[0]);
    EXPECT_EQ(moment->student, child);
    EXPECT_EQ(moment->captionLabel->text(), "jumped over the rope");

    // Back: the list is not loaded again, and shows as it was.
    navigation->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_EQ(rowNotes(*screen), (std::vector<std::string> { "jumped over the rope", "older" }));
}

TEST_F(StudentScreenTest, ThePhotoButtonTakesTheChildsNewPhoto)
{
    addStudent("Mia");
    relaunch();
    auto child = loadStudents().at(0);
    auto screen = open(child);
    waitUntil([&] { return screen->header != nullptr; });
    settle();

    // With isSimulator set, tapping the camera presents nothing.
    NS::UserDefaults::standardUserDefaults().setBool(true, "isSimulator");
    ASSERT_TRUE(driver->tap("camera"));
    EXPECT_FALSE(screen->presentedViewController());

    NS::UserDefaults::standardUserDefaults().setBool(false, "isSimulator");
    ASSERT_TRUE(driver->tap("camera"));
    auto picker = std::dynamic_pointer_cast<UI::ImagePickerController>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker, screen->imagePicker);
    EXPECT_EQ(picker->sourceType(), UI::ImagePickerControllerSourceType::Camera);
    // Builds the picture handed to the picker, so the screen's image can be compared with it by
    // identity.
    auto photo = picture(30, 160, 90, 64, 64);
    picker->pickImage(photo);
    settle();
    EXPECT_EQ(screen->image, photo);
    EXPECT_FALSE(screen->presentedViewController());
    // The child stops being dirty once it is stored. Record 0 is then Mia's, and it must hold the
    // photo field and keep her name.
    waitUntil([&] { return !child->isDirty(); });
    auto stored = Cloud::testing::backendRecords("Student").at(0);
    EXPECT_TRUE(stored.dump().find("studentImage") != std::string::npos);
    EXPECT_TRUE(stored.dump().find("\"Mia\"") != std::string::npos);
}

TEST_F(StudentScreenTest, FastScrollingNeverShowsAnotherMomentsPicture)
{
    auto mia = addStudent("Mia");
    // Each moment gets its own shade (0, 10, … 230), so one moment's picture can be told from
    // another's.
    for (int i = 0; i < 24; ++i)
        addMoment(mia, { .notes = "moment " + std::to_string(i), .shade = std::uint8_t(i * 10) });
    relaunch();
    auto child = loadStudents().at(0);
    auto screen = open(child);
    waitUntil([&] { return screen->momentsToShow.size() == 24; });
    settle();
    auto& table = *screen->momentTableView.get();

    // Scroll down and back while every download waits, then let them arrive newest request first.
    Cloud::testing::holdCompletions(true);
    // Scrolls down and back while downloads are held, so rows are reused for other moments before
    // any picture arrives.
    for (double y : { 300.0, 700.0, 1200.0, 1700.0, 900.0, 400.0, 1000.0 }) {
        table.setContentOffset({ 0, y });
        driver->settle();
    }
    waitUntil([] { return Cloud::testing::heldCompletionCount() > 0; });
    Cloud::testing::holdCompletions(false);
    // Releases from the last held index down to 0, e.g. with 3 held: 2, 1, 0. The newest request
    // therefore answers first.
    for (auto i = Cloud::testing::heldCompletionCount(); i-- > 0;)
        Cloud::testing::releaseCompletion(i);
    settle();

    auto visible = table.visibleCells();
    ASSERT_FALSE(visible.empty());
    // No more than 16 row objects exist for 24 moments, counting visible and reusable cells.
    EXPECT_LE(visible.size() + table.reusableCellCount(), 16u); // rows are reused, not made per moment
    for (auto& cell : visible) {
        auto row = std::dynamic_pointer_cast<MomentTableViewCell>(cell);
        ASSERT_TRUE(row && row->moment());
        auto index = table.indexPathForCell(*row);
        ASSERT_TRUE(index);
        // Each visible row must hold the moment at its own index path.
        EXPECT_EQ(row->moment(), screen->momentsToShow[std::size_t(index->row)]);
        waitUntil([&] { return row->momentImageView->image() != nullptr; });
        // The moment's own picture at the row's size (a moment asked for twice may hold another decoding of the
        // same bytes).
        auto kept = keptPicture(*row->moment(), row->thumbnailPixelSize());
        ASSERT_TRUE(kept);
        EXPECT_TRUE(row->momentImageView->image()->pixels() == kept->pixels())
            << row->captionLabel->text().value_or("");
    }
}

// "Edit Moment": an untagged row loads its moment into the shared compose state and opens the compose screen,
// which shows the stored photo or movie, the voice note and the typed note.
TEST_F(StudentScreenTest, AnUntaggedRowOpensTheComposeScreenWithItsMedia)
{
    // Three untagged moments cover the three cases: photo with a voice note, movie, and photo
    // alone.
    addMoment(nullptr, { .notes = "painted with voice", .voice = true });
    addMoment(nullptr, { .notes = "ran outside", .video = true });
    addMoment(nullptr, { .notes = "sang quietly" });
    relaunch();
    auto screen = open(nullptr);
    waitUntil([&] { return screen->momentsToShow.size() == 3; });
    settle();
    struct Case {
        const char* notes;
        bool video;
        bool voice;
    };
    const Case cases[] = {
        { "painted with voice", false, true },
        { "ran outside", true, false },
        { "sang quietly", false, false },
    };
    // The shared compose state is read after each tap, to see what the row loaded into it.
    auto& state = MomentSingleton::sharedInstance();
    for (const auto& c : cases) {
        ASSERT_TRUE(driver->tap(c.notes)) << c.notes;
        auto compose = std::dynamic_pointer_cast<TKMediaViewController>(navigation->topViewController());
        ASSERT_TRUE(compose) << c.notes;
        auto moment = *std::find_if(screen->momentsToShow.begin(), screen->momentsToShow.end(),
            [&](auto& m) { return m->objectForKey("notes") == Cloud::Value(c.notes); });
        EXPECT_EQ(state.moment(), moment) << c.notes;
        if (c.video)
            waitUntil([&] { return compose->videoPlayer != nullptr; });
        else
            waitUntil([&] { return compose->image != nullptr; });
        if (c.voice)
            waitUntil([&] { return compose->player != nullptr; });
        settle();
        // mediaType is 1 for a movie and 0 for a photo.
        EXPECT_EQ(state.mediaType(), c.video ? 1 : 0) << c.notes;
        EXPECT_EQ(compose->textView->text(), c.notes) << c.notes;
        if (c.video) {
            // For a movie the image view may be absent, but if present it must be hidden.
            EXPECT_TRUE(!compose->imageView || compose->imageView->isHidden()) << c.notes;
            EXPECT_EQ(compose->videoUrl, state.videoUrl()) << c.notes;
        } else {
            ASSERT_TRUE(compose->imageView && !compose->imageView->isHidden()) << c.notes;
            ASSERT_TRUE(moment->image()) << c.notes;
            EXPECT_EQ(compose->imageView->image(), state.image()) << c.notes;
        }
        EXPECT_EQ(compose->player != nullptr, c.voice) << c.notes;
        EXPECT_EQ(compose->audioViewContainer->isHidden(), !c.voice) << c.notes;
        // voiceFile is set to soundFileURL only when the moment has a voice note.
        EXPECT_EQ(state.voiceFile(), c.voice ? std::optional(MomentSingleton::soundFileURL()) : std::nullopt)
            << c.notes;
        EXPECT_TRUE(compose->saveButton->isEnabled()) << c.notes;
        // Popping back between cases lets the next tap land on the student screen again.
        navigation->popViewControllerAnimated(false);
        settle();
    }
}

// A moment opened for editing and left before its answers came: they arrive after the next moment was opened
// and change nothing of it (no voice note of the first is saved with the second).
TEST_F(StudentScreenTest, AnswersForAMomentLeftBeforeTheyCameStayOutOfTheNextOne)
{
    // The two shades keep the two photos' pixels apart, so the compose image can be traced to its
    // moment.
    addMoment(nullptr, { .notes = "with a voice note", .voice = true, .shade = 30 });
    addMoment(nullptr, { .notes = "without one", .shade = 200 });
    relaunch();
    auto screen = open(nullptr);
    waitUntil([&] { return screen->momentsToShow.size() == 2; });
    settle();
    auto& state = MomentSingleton::sharedInstance();
    // "without one" was added last, so it is first in the newest-first list.
    auto second = screen->momentsToShow[0];
    // The rows have shown their thumbnails; the compose screen asks for the whole photo.
    waitUntil([&] {
        settle();
        auto rows = screen->momentTableView->visibleCells();
        return rows.size() == 2 && std::all_of(rows.begin(), rows.end(), [](auto& cell) {
            auto row = std::dynamic_pointer_cast<MomentTableViewCell>(cell);
            return row && row->momentImageView->image();
        });
    });

    Cloud::testing::holdCompletions(true);
    ASSERT_TRUE(driver->tap("with a voice note"));
    // The first moment is left at once, before any of its answers came.
    navigation->popViewControllerAnimated(false);
    settle();
    ASSERT_TRUE(driver->tap("without one"));
    auto compose = std::dynamic_pointer_cast<TKMediaViewController>(navigation->topViewController());
    ASSERT_TRUE(compose);
    // The second moment's answers first, the first moment's voice note last.
    // Held: the first moment's voice note and whole photo, the second's whole photo.
    waitUntil([] { return Cloud::testing::heldCompletionCount() >= 1; });
    Cloud::testing::holdCompletions(false);
    // Releases from the last held down to the first, so the first moment's voice note arrives
    // last.
    for (auto i = Cloud::testing::heldCompletionCount(); i-- > 0;)
        Cloud::testing::releaseCompletion(i);
    waitUntil([&] { return compose->image != nullptr; });
    settle();

    EXPECT_EQ(state.moment(), second);
    // None of the first moment's voice note may reach the shared state or the open compose screen.
    EXPECT_FALSE(state.voiceData());
    EXPECT_FALSE(state.voiceFile());
    EXPECT_FALSE(compose->player);
    EXPECT_TRUE(compose->audioViewContainer->isHidden());
    EXPECT_EQ(compose->textView->text(), "without one");
    ASSERT_TRUE(second->image());
    EXPECT_TRUE(compose->imageView->image()->pixels() == second->image()->pixels());
}

TEST(StudentScreenDates, AStampEndingInZIsReadInUTC)
{
    // A default zone of +5 hours would shift the result if the Z were ignored. It is reset before
    // any assertion, so a failure cannot leave it set.
    NS::DateFormatter::setDefaultTimeZone(NS::TimeZone::fixed(5 * 3600));
    auto date = TKStudentViewController::dateFromString("2016-03-05T10:20:30.123Z");
    NS::DateFormatter::setDefaultTimeZone(NS::TimeZone::local());
    ASSERT_TRUE(date);
    // The UTC instant of the stamp, keeping its 123 milliseconds.
    EXPECT_EQ(date->millisecondsSince1970(), 1457173230123);
    // No stamp, or one without the T, fraction and Z, gives no date.
    EXPECT_FALSE(TKStudentViewController::dateFromString(std::nullopt));
    EXPECT_FALSE(TKStudentViewController::dateFromString("2016-03-05 10:20:30"));
}

} // namespace
