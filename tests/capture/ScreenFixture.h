#pragma once

#include "../model/MomentMediaFixture.h"

#include "model/MomentSingleton.h"
#include "model/Student.h"

#include <NS/RunLoop.h>
#include <Testing/Driver.h>
#include <UI/AlertController.h>
#include <UI/NavigationController.h>
#include <UI/Window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The screens as a teacher meets them: a signed-up teacher, the storyboard "Main" in a key window, the main
// loop on a manual clock, animations completing at once, and a driver to tap, type and look.
class ScreenTest : public MomentMediaTest {
public:
    void SetUp() override;
    void TearDown() override;

    // Opens the storyboard's first screen (the camera inside its navigation controller).
    void openApp();
    UI::NavigationController& navigation() const { return *m_navigation; }
    std::shared_ptr<UI::ViewController> top() const { return m_navigation->topViewController(); }
    template <class T> std::shared_ptr<T> topAs() const { return std::dynamic_pointer_cast<T>(top()); }
    // Pushes the storyboard scene `identifier` onto the navigation stack, as its segue would.
    template <class T> std::shared_ptr<T> push(const std::string& identifier)
    {
        auto controller = std::dynamic_pointer_cast<T>(instantiate(identifier));
        m_navigation->pushViewController(controller, false);
        settle();
        return controller;
    }
    std::shared_ptr<UI::ViewController> instantiate(const std::string& identifier) const;

    // The alert on screen, if any.
    std::shared_ptr<UI::AlertController> alert() const;
    // "title / message" of the alert on screen, or "" when none.
    std::string alertText() const;

    // Movies are encoded and exported on other threads, which a busy machine (or the sanitizers) slows down:
    // these waits allow a minute of real time.
    static void waitUntil(const std::function<bool()>& done);
    static void waitForExports();

    void settle() { m_driver->settle(); }
    void advance(double seconds);
    Testing::Driver& driver() { return *m_driver; }

    // Saved children of the teacher, in the order given.
    std::vector<std::shared_ptr<Student>> addChildren(const std::vector<std::string>& firstNames);
    // The ids listed under `key` of the stored record (backend store).
    static std::vector<std::string> storedIds(
        const std::string& className, const std::string& objectId, const std::string& key);
    static std::shared_ptr<Moment> momentById(const std::string& id);
    // The bytes of a file value of a stored record (nothing when the value is no stored file).
    static std::optional<NS::Data> storedFile(const nlohmann::json& value);
    static std::optional<nlohmann::json> storedRecord(const std::string& className, const std::string& objectId);

    std::shared_ptr<User> m_teacher;
    std::shared_ptr<NS::ManualClock> m_clock;
    std::shared_ptr<UI::Window> m_window;
    std::shared_ptr<UI::NavigationController> m_navigation;
    std::unique_ptr<Testing::Driver> m_driver;
    MomentSingleton& state = MomentSingleton::sharedInstance();
};
