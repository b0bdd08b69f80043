/*
 * Prepares one benchmark process: gives it its own data folder, starts the application's pieces on
 * the main run loop, and then signs up a teacher, blocking until the sign-up answers.
 */
#include "app_fixture.h"

#include "app/AppDelegate.h"
#include "model/Class.h"
#include "model/Moment.h"
#include "model/Student.h"
#include "model/User.h"

#include <CA/Animation.h>
#include <Cloud/Cloud.h>
#include <NS/RunLoop.h>
#include <NS/Settings.h>
#include <UI/Application.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace bench {

std::string startWithSignedUpTeacher(const std::string& name, char idLetter)
{
    // The process id in the name keeps two runs at once from sharing stores.
    auto folder
        = (std::filesystem::temp_directory_path() / ("keepsake-" + name + "-bench-" + std::to_string(::getpid())))
              .string();
    std::filesystem::create_directories(folder);
    NS::setKeepsakeHomeForTesting(folder);
    NS::RunLoop::main().bindToCurrentThread();
    CA::AnimationSettings::setCompletesImmediately(true);
    UI::Application::sharedApplication().setDelegate(AppDelegate::create());
    Cloud::Client::enableLocalDatastore();
    Cloud::Client::registerSubclass<User>();
    Cloud::Client::registerSubclass<Student>();
    Cloud::Client::registerSubclass<Moment>();
    Cloud::Client::registerSubclass<Class>();
    // The id is 40 copies of `idLetter` and the key is its lowercase; 'C' gives forty 'C' and
    // forty 'c'.
    Cloud::Client::setApplicationId(std::string(40, idLetter), std::string(40, char(std::tolower(idLetter))));
    bool done = false;
    User::registerPassword("bench@example.org", "bench password", "Bench", "Teacher", [&](bool) { done = true; });
    // Waits at most 300 seconds, and the sign-up's success flag is ignored, so this returns even
    // if it failed or timed out.
    NS::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(300));
    return folder;
}

} // namespace bench
