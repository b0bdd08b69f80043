// The program's entry point: prepares the installation, then hands control to the application's main loop
// with AppDelegate as the delegate class.
//
//   keepsake                          the application in a window
//   keepsake --init                   writes keepsake.conf (fresh application id and client key) and exits
//   keepsake --headless [--script F]  starts without a window, runs the driver script F, then terminates
//   keepsake --reset-password         sets a new password with the code of a reset mail
//   keepsake --help                   prints the usage
#include "app/AppDelegate.h"
#include "app/CloseControls.h"
#include "app/Installation.h"
#include "app/PasswordReset.h"

#include <Camera/ImagePickerCamera.h>
#include <NS/Foundation.h>
#include <Testing/ScriptRunner.h>
#include <UI/Application.h>

#if __has_include(<Host/WindowHost.h>)
#include <Host/WindowHost.h>
#define KEEPSAKE_HAS_WINDOW_HOST 1
#endif

#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

constexpr const char* usage
    = "usage: keepsake [--init] [--headless [--script FILE]] [--reset-password] [--help]\n"
      "  (no option)        opens the application in a desktop window\n"
      "  --init             writes keepsake.conf with a fresh application id and client key, then exits\n"
      "  --headless         starts without a window\n"
      "  --script FILE      with --headless: runs the driver steps of FILE, then exits with its result\n"
      "  --reset-password   asks for the e-mail address, the code of the reset mail and a new password (twice)\n"
      "                     and sets it; one line per answer when standard input is not a terminal\n"
      "  --help             prints this text\n";

struct Arguments {
    bool help { false };
    bool initOnly { false };
    bool headless { false };
    bool resetPassword { false };
    std::optional<std::string> script;
    std::string error;
};

Arguments parseArguments(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            arguments.help = true;
        } else if (std::strcmp(argv[i], "--init") == 0) {
            arguments.initOnly = true;
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            arguments.headless = true;
        } else if (std::strcmp(argv[i], "--reset-password") == 0) {
            arguments.resetPassword = true;
        } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            arguments.script = argv[++i];
        } else {
            arguments.error = std::string("unknown argument ") + argv[i];
        }
    }
    if (arguments.script && !arguments.headless)
        arguments.error = "--script needs --headless";
    return arguments;
}

// UIApplicationMain: the platform's application with one delegate made from its class name, and the window
// showing the initial scene of the storyboard "Main". Non-zero when either cannot be made.
int UIApplicationMain(int argc, char** argv, const std::string& delegateClassName, bool runMainLoop)
{
    UI::MainOptions options;
    options.runMainLoop = runMainLoop;
    return UI::Application::main(argc, argv, delegateClassName, options);
}

// The console line and exit status of a start-up that stopped: a settings error is named (status 2), another
// error of the launch is said as what could not start (status 1); without one the toolkit has said why.
int startupFailed()
{
    auto delegate = AppDelegate::shared();
    if (!delegate || !delegate->launchError())
        return 1;
    const auto& error = *delegate->launchError();
    if (error.domain != NS::SettingsErrorDomain) {
        std::cerr << "keepsake: cannot start: " << error.localizedDescription << "\n";
        return 1;
    }
    std::cerr << "keepsake: " << error.localizedDescription << "\n";
    return 2;
}

int runScript(const std::optional<std::string>& script)
{
    auto& application = UI::Application::sharedApplication();
    auto window = application.keyWindow();
    if (!window) {
        std::cerr << "keepsake: no window to drive\n";
        return 1;
    }
    Testing::Driver driver(window);
    driver.settle();
    int result = script ? Testing::ScriptRunner(driver).runFile(*script, std::cout) : 0;
    application.terminate();
    return result;
}

}

int main(int argc, char** argv)
{
    NS::RunLoop::main().bindToCurrentThread();
    auto arguments = parseArguments(argc, argv);
    if (arguments.help) {
        std::cout << usage;
        return 0;
    }
    if (!arguments.error.empty()) {
        std::cerr << "keepsake: " << arguments.error << "\n" << usage;
        return 64;
    }
#ifdef KEEPSAKE_HAS_WINDOW_HOST
    // Before anything else is said or done: without a display the window cannot open.
    if (!arguments.headless && !arguments.initOnly && !arguments.resetPassword) {
        std::string why;
        if (!Host::WindowHost::displayAvailable(why)) {
            std::cerr << "keepsake: no display to open a window on (" << why
                      << "); use --headless [--script FILE] to run without one\n";
            return 1;
        }
    }
#endif
    // One running program per data folder, whatever the mode: the lock is held until the program ends.
    if (auto inUse = claimDataFolder()) {
        std::cerr << "keepsake: " << (arguments.resetPassword ? "the password was not reset: " : "")
                  << inUse->localizedDescription << "\n";
        return 1;
    }
    try {
        auto installed = initializeInstallation();
        if (!installed) {
            std::cerr << "keepsake: " << installed.error()->localizedDescription << "\n";
            return 2;
        }
        if (*installed)
            NS::print("Keepsake: wrote a new keepsake.conf with a fresh application id and client key");
        if (arguments.initOnly)
            return 0;
        if (arguments.resetPassword)
            return runPasswordReset(readLineFromStandardInput, std::cout, std::cerr);
        // The image picker's camera: the capture device, else the configured camera_source.
        Camera::installImagePickerCamera();
#ifdef KEEPSAKE_HAS_WINDOW_HOST
        // The desktop window drives the main loop itself.
        if (UIApplicationMain(argc, argv, "AppDelegate", false) != 0)
            return startupFailed();
        if (!arguments.headless) {
            int result = Host::WindowHost::run(UI::Application::sharedApplication(), closeControlSelectors());
            UI::Application::sharedApplication().terminate();
            return result;
        }
#else
        if (UIApplicationMain(argc, argv, "AppDelegate", !arguments.headless) != 0)
            return startupFailed();
#endif
        if (arguments.headless)
            return runScript(arguments.script);
    } catch (const std::exception& error) {
        std::cerr << "keepsake: cannot start: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
