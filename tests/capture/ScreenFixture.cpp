/*
 * Implements the shared screen fixture. SetUp puts the main run loop on a manual clock, makes
 * animations finish at once, clears the shared MomentSingleton and signs up a teacher. openApp
 * then builds the window, navigation controller and driver, so `top`, `settle`, `driver` and
 * `push` work only after it has run. The read helpers look straight into the backend store through
 * Cloud::testing to check what a screen saved. TearDown undoes SetUp in the opposite order and
 * puts back the system clock only after the base teardown has run.
 */
#include "ScreenFixture.h"

#include <AV/AssetExportSession.h>
#include <CA/Animation.h>
#include <Cloud/File.h>
#include <Cloud/Query.h>
#include <Cloud/Testing.h>
#include <UI/Storyboard.h>

#include <chrono>

void ScreenTest::SetUp()
{
    // The base fixture comes first; the clock, animation setting and cleared state are in place
    // before `signUp` creates the teacher.
    MomentMediaTest::SetUp();
    m_clock = std::make_shared<NS::ManualClock>();
    NS::RunLoop::main().setClock(m_clock);
    // With animations completing at once, `settle` can finish pushes, pops and alerts without
    // moving the manual clock.
    CA::AnimationSettings::setCompletesImmediately(true);
    state.clear();
    m_teacher = signUp();
}

void ScreenTest::TearDown()
{
    // `m_window` stays null when a test never calls openApp, so the detach is skipped.
    if (m_window)
        m_window->setRootViewController(nullptr);
    m_driver.reset();
    m_navigation.reset();
    m_window.reset();
    state.clear();
    // Detaching the root and releasing driver, navigation and window can queue work on the main
    // loop; running it here, while the manual clock is still set, keeps it from leaking into the
    // next test.
    NS::RunLoop::main().runUntilIdle();
    CA::AnimationSettings::setCompletesImmediately(false);
    MomentMediaTest::TearDown();
    // The system clock goes back only after the base teardown, so any time-based work in that
    // teardown still sees the manual clock.
    NS::RunLoop::main().setClock(std::make_shared<NS::SystemClock>());
}

// The ASSERT returns only from this helper, so a calling test carries on after a timeout; the
// header gives the real-time limit.
void ScreenTest::waitUntil(const std::function<bool()>& done) { ASSERT_TRUE(NS::RunLoop::main().runUntil(done)); }

void ScreenTest::waitForExports()
{
    waitUntil([] { return AV::AssetExportSession::Testing::pendingExportCount() == 0; });
}

void ScreenTest::openApp()
{
    m_window = UI::Window::create();
    auto root = UI::Storyboard::storyboardWithName("Main").value()->instantiateInitialViewController().value();
    // The storyboard's initial controller must be a navigation controller; if not, the ASSERT
    // leaves `m_window` set but no driver.
    m_navigation = std::dynamic_pointer_cast<UI::NavigationController>(root);
    ASSERT_TRUE(m_navigation);
    m_window->setRootViewController(root);
    m_window->makeKeyAndVisible();
    m_driver = std::make_unique<Testing::Driver>(m_window);
    settle();
}

std::shared_ptr<UI::ViewController> ScreenTest::instantiate(const std::string& identifier) const
{
    return UI::Storyboard::instantiateViewController("Main", identifier).value();
}

std::shared_ptr<UI::AlertController> ScreenTest::alert() const
{
    // Null without a window, and null when the topmost controller is anything other than an alert.
    return m_window ? std::dynamic_pointer_cast<UI::AlertController>(m_window->topmostViewController()) : nullptr;
}

std::string ScreenTest::alertText() const
{
    auto shown = alert();
    // A missing title or message becomes empty, so an alert with only the title "Saved" reads
    // "Saved / ".
    return shown ? shown->title().value_or("") + " / " + shown->message().value_or("") : std::string();
}

void ScreenTest::advance(double seconds)
{
    // Seconds become whole milliseconds by truncation: 0.1 gives 100 ms and 0.0004 gives 0 ms.
    // Each advance then settles, so timers that came due run before the caller goes on.
    m_clock->advance(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    settle();
}

std::vector<std::shared_ptr<Student>> ScreenTest::addChildren(const std::vector<std::string>& firstNames)
{
    std::vector<std::shared_ptr<Student>> children;
    for (auto& name : firstNames) {
        auto child = Student::create();
        // Every child gets the same last name, so the tiles' initials differ only by first name.
        child->setObject(name, "firstName");
        child->setObject("Okafor", "lastName");
        // A failed save is only an expectation; the child is still added to the teacher and
        // returned.
        EXPECT_TRUE(child->save());
        m_teacher->addStudent(child);
        children.push_back(child);
    }
    return children;
}

std::optional<nlohmann::json> ScreenTest::storedRecord(const std::string& className, const std::string& objectId)
{
    for (auto& row : Cloud::testing::backendRecords(className))
        if (row.value("id", "") == objectId)
            return row;
    return std::nullopt;
}

std::vector<std::string> ScreenTest::storedIds(
    const std::string& className, const std::string& objectId, const std::string& key)
{
    // A missing record, a missing key and a non-array value all give an empty list. The elements
    // must be strings, or `get` throws.
    auto row = storedRecord(className, objectId);
    std::vector<std::string> ids;
    if (!row)
        return ids;
    auto& data = (*row)["data"];
    if (data.contains(key) && data[key].is_array())
        for (auto& id : data[key])
            ids.push_back(id.get<std::string>());
    return ids;
}

std::shared_ptr<Moment> ScreenTest::momentById(const std::string& id)
{
    auto query = Cloud::Query::queryWithClassName("Moment");
    query->whereKeyEqualTo("objectId", id);
    // An absent result counts as no match; the function returns null when nothing is found or the
    // first match is not a Moment.
    auto found = query->findObjects().first.value_or(Cloud::ObjectList {});
    return found.empty() ? nullptr : std::dynamic_pointer_cast<Moment>(found[0]);
}

std::optional<NS::Data> ScreenTest::storedFile(const nlohmann::json& value)
{
    // Only a JSON object with a string `name` counts as a file value; anything else gives nothing.
    if (!value.is_object() || !value.contains("name") || !value["name"].is_string())
        return std::nullopt;
    // The name is turned into a file URL and then into a local path; when no path comes back, the
    // result is nothing.
    auto path = Cloud::File::pathForURL("keepsake-file://files/" + value["name"].get<std::string>());
    return path ? NS::Data::dataWithContentsOfFile(*path) : std::nullopt;
}
