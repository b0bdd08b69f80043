// Entry point. Until the screens exist it prepares the installation, starts the main loop, says where the
// data lives and exits.
#include <NS/Foundation.h>

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    NS::RunLoop::main().bindToCurrentThread();
    bool initOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--init") == 0)
            initOnly = true;
    }
    try {
        if (NS::Settings::initializeInstallation())
            NS::print("Keepsake: wrote a new keepsake.conf with a fresh application id and client key");
        if (initOnly)
            return 0;
        NS::Settings::shared().token40("app_id");
        NS::Settings::shared().token40("client_key");
    } catch (const NS::SettingsError& error) {
        std::cerr << "keepsake: " << error.what() << "\n";
        return 2;
    }
    NS::print("Keepsake data folder:", NS::keepsakeHome());
    NS::dispatchMain([] { NS::RunLoop::main().stop(); });
    NS::RunLoop::main().run();
    return 0;
}
