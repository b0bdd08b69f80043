/*
 * Starts, drives and stops the whole program inside one test process. SetUp installs a manual
 * clock and fresh stores with no faults; launch writes the config, starts the application without
 * its own main loop and wraps the key window in a driver; settle pumps background work and the
 * main loop until both are idle. quit and TearDown undo this, so each test begins from a reset
 * application, keyboard, appearance and notification center.
 */
#include "AccountFixture.h"

#include "model/User.h"

#include <Cloud/Client.h>
#include <NS/NotificationCenter.h>
#include <NS/RunLoop.h>
#include <NS/Settings.h>
#include <UI/Appearance.h>
#include <UI/Application.h>
#include <UI/Keyboard.h>
#include <UI/Label.h>
#include <UI/Window.h>

void AccountTest::SetUp()
{
    // Time moves only when a test says so: the camera's preview must not run in real time under a slow build.
    NS::RunLoop::main().setClock(std::make_shared<NS::ManualClock>());
    // Reopened stores and cleared faults keep one test's cached data and injected failures out of
    // the next.
    Cloud::testing::reopenStores();
    Cloud::testing::clearFaults();
}

void AccountTest::TearDown()
{
    // quit runs while the manual clock is still set; the clock is removed last.
    quit();
    Cloud::testing::clearFaults();
    Cloud::testing::reopenStores();
    NS::RunLoop::main().setClock(nullptr);
}

void AccountTest::launch(const std::string& configLines)
{
    m_home.writeConfig(configLines);
    UI::Keyboard::reset();
    UI::MainOptions options;
    options.runMainLoop = false;
    // With runMainLoop off, main returns after start-up and the test pumps the loop itself; a
    // nonzero result or no key window fails the test and returns from launch.
    ASSERT_EQ(UI::Application::main(0, nullptr, "AppDelegate", options), 0);
    auto window = UI::Application::sharedApplication().keyWindow();
    ASSERT_TRUE(window);
    m_driver = std::make_unique<Testing::Driver>(window);
    settle();
}

void AccountTest::quit()
{
    NS::waitForBackgroundIdle();
    // The main loop is drained only after a launch, when a driver exists.
    if (m_driver)
        NS::RunLoop::main().runUntilIdle();
    m_driver.reset();
    UI::Application::sharedApplication().reset();
    UI::resetAppearanceProxies();
    UI::Keyboard::reset();
    NS::RunLoop::main().reset();
    NS::NotificationCenter::defaultCenter().removeAll();
    // A relaunch reads everything again from disk, as a new process would.
    Cloud::testing::reopenStores();
}

void AccountTest::settle()
{
    // At most 50 rounds; a round ends the loop only when it ran nothing and a second drain after
    // the driver's layout also runs nothing, so work queued by layout gets another round.
    for (int round = 0; round < 50; ++round) {
        NS::waitForBackgroundIdle();
        bool ran = NS::RunLoop::main().runUntilIdle() > 0;
        m_driver->settle();
        NS::waitForBackgroundIdle();
        if (!ran && NS::RunLoop::main().runUntilIdle() == 0)
            break;
    }
}

std::shared_ptr<UI::ViewController> AccountTest::topController() const
{
    auto controller = m_driver->window().rootViewController();
    while (controller && controller->presentedViewController())
        controller = controller->presentedViewController();
    return controller;
}

std::shared_ptr<UI::AlertController> AccountTest::alert() const { return NS::as<UI::AlertController>(topController()); }

std::string AccountTest::alertText() const
{
    auto shown = alert();
    if (!shown)
        return "";
    // Title and message joined by " / ", each empty when absent: a title "Oops" with no message
    // gives "Oops / ".
    return shown->title().value_or("") + " / " + shown->message().value_or("");
}

std::shared_ptr<UI::TextField> AccountTest::field(const std::string& outlet) const
{
    return NS::as<UI::TextField>(m_driver->findByOutlet(outlet));
}

void AccountTest::typeInto(const std::string& outlet, const std::string& text)
{
    ASSERT_TRUE(m_driver->tap(outlet)) << outlet;
    ASSERT_TRUE(m_driver->type(text)) << outlet;
}

void AccountTest::createAccount(const std::string& email, const std::string& password)
{
    // The client as start-up sets it up, for an account made before the program starts.
    m_home.writeConfig();
    Cloud::Client::enableLocalDatastore();
    Cloud::Client::registerSubclass<User>();
    auto& settings = NS::Settings::shared();
    // value() throws when either token is absent from the written config.
    Cloud::Client::setApplicationId(settings.token40("app_id").value(), settings.token40("client_key").value());
    std::optional<bool> done;
    User::registerPassword(email, password, "Ann", "Lee", [&](bool succeeded) { done = succeeded; });
    // runUntil pumps the main loop until the completion has set `done`; the account is then logged
    // out so the launched program starts with no teacher signed in.
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return done.has_value(); }));
    ASSERT_TRUE(*done);
    User::logout();
}
