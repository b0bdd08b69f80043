/*
 * Tests the app delegate's start-up and termination against a temporary home holding a
 * configuration file. A RecordingSetup is handed to each delegate before launch, so every client
 * set-up call is logged and still carried out for real. launch() repeats the platform's entry
 * without running the main loop, so tests drive the run loop themselves. The shared application
 * and appearance proxies are reset around each test, and TearDown clears the media sources,
 * because all of these are process-wide. Termination tests also check the local data store that is
 * built only when the app terminates.
 */
#include "../platform/mail/MailTestSupport.h"
#include "support/TempHome.h"

#include "account/TKLoginViewController.h"
#include "app/AppDelegate.h"
#include "model/Moment.h"
#include "model/User.h"

#include <AV/Asset.h>
#include <AV/AssetExportSession.h>
#include <AV/AudioInput.h>
#include <AV/MovieWriter.h>
#include <Camera/VideoSource.h>
#include <Cloud/Client.h>
#include <Cloud/File.h>
#include <Cloud/Object.h>
#include <Cloud/Testing.h>
#include <Cloud/User.h>
#include <MF/Delivery.h>
#include <NS/Bundle.h>
#include <NS/Log.h>
#include <NS/RunLoop.h>
#include <NS/Settings.h>
#include <NS/UserDefaults.h>
#include <UI/AlertController.h>
#include <UI/Appearance.h>
#include <UI/CollectionView.h>
#include <UI/NavigationBar.h>
#include <UI/NavigationController.h>
#include <UI/SegmentedControl.h>
#include <UI/Toolbar.h>
#include <UI/Window.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// Records the client set-up calls in order, then makes them for real.
class RecordingSetup : public AppDelegate::ClientSetup {
public:
    // Each override records its call first and then forwards it to the base class, so the client
    // really is configured and later backend calls in the same test work.
    void enableLocalDatastore() override
    {
        calls.push_back("enableLocalDatastore");
        ClientSetup::enableLocalDatastore();
    }
    void registerSubclass(const std::string& className, const std::function<void()>& registration) override
    {
        calls.push_back("registerSubclass " + className);
        ClientSetup::registerSubclass(className, registration);
    }
    void setApplicationId(const std::string& applicationId, const std::string& clientKey) override
    {
        calls.push_back("setApplicationId " + applicationId + " " + clientKey);
        ClientSetup::setApplicationId(applicationId, clientKey);
    }
    void trackAppOpenedWithLaunchOptions(const std::optional<NS::UserInfo>& launchOptions) override
    {
        // Records only whether options were passed; their values are kept in trackedOptions for
        // inspection.
        calls.push_back(std::string("trackAppOpened ") + (launchOptions ? "options" : "nil"));
        trackedOptions = launchOptions;
        ClientSetup::trackAppOpenedWithLaunchOptions(launchOptions);
    }
    std::vector<std::string> calls;
    std::optional<NS::UserInfo> trackedOptions;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Writes the default configuration into the temporary home; tests that need other settings
        // write it again.
        home.writeConfig();
        UI::Application::sharedApplication().reset();
        UI::resetAppearanceProxies();
    }
    void TearDown() override
    {
        // Waits for background work so that nothing from this test is still running when the
        // shared state is reset.
        NS::waitForBackgroundIdle();
        UI::Application::sharedApplication().reset();
        UI::resetAppearanceProxies();
        // Empty strings clear the process-wide source settings that start-up may have set.
        AV::AudioInput::setMicrophoneSource("");
        Camera::VideoSource::setCameraSource("");
    }

    // Launches as the platform does: a window whose root is the main interface's, then the delegate's start-up.
    void launch()
    {
        UI::MainOptions options;
        // The root returns mainRoot so tests can compare the window's root with it. runMainLoop is
        // false, so main returns once start-up is done.
        options.initialViewController = [this] { return mainRoot; };
        options.runMainLoop = false;
        UI::Application::main(
            0, nullptr, [this] { return delegate; }, options);
    }

    // Members are initialised in declaration order: home first, then delegate, then the lambda
    // that hands the recorder to delegate. Moving setup above delegate would use delegate before
    // it exists.
    keepsake::testing::TempHome home;
    std::shared_ptr<AppDelegate> delegate = AppDelegate::create();
    std::shared_ptr<RecordingSetup> setup = [this] {
        auto recorder = std::make_shared<RecordingSetup>();
        delegate->setClientSetup(recorder);
        return recorder;
    }();
    std::shared_ptr<UI::ViewController> mainRoot = UI::NavigationController::create();
};

TEST_F(StartupTest, ClientIsSetUpInOrder)
{
    launch();
    // The expected id and key are 40-character strings, matching the values in the configuration
    // written in SetUp.
    const std::string id(40, 'A'), key(40, 'k');
    // All subclasses are registered before the application id is set, and the app-opened event
    // comes last. It is recorded as "nil" because launch() passed no options.
    EXPECT_EQ(setup->calls,
        (std::vector<std::string> { "enableLocalDatastore", "registerSubclass User", "registerSubclass Student",
            "registerSubclass Moment", "registerSubclass Class", "setApplicationId " + id + " " + key,
            "trackAppOpened nil" }));
    EXPECT_TRUE(Cloud::Client::isLocalDatastoreEnabled());
    for (const char* name : { "Student", "Moment", "Class" })
        EXPECT_TRUE(Cloud::Client::isRegistered(name)) << name;
    EXPECT_TRUE(Cloud::Client::isConfigured());
    EXPECT_EQ(UI::Application::sharedApplication().statusBarStyle(), UI::StatusBarStyle::LightContent);
    EXPECT_EQ(AppDelegate::shared(), delegate);
}

// The app-opened event is sent with the options the application was launched with.
TEST_F(StartupTest, AppOpenedEventCarriesTheLaunchOptions)
{
    launch();
    NS::UserInfo options { { "url", std::string("keepsake://moment") } };
    // Calls the start-up method a second time, with options; trackedOptions keeps the latest
    // call's value.
    delegate->didFinishLaunchingWithOptions(UI::Application::sharedApplication(), options);
    ASSERT_TRUE(setup->trackedOptions);
    ASSERT_EQ(setup->trackedOptions->size(), 1u);
    EXPECT_EQ(std::any_cast<std::string>(setup->trackedOptions->at("url")), "keepsake://moment");
}

TEST_F(StartupTest, MediaOpensStoredFilesOnlyThroughTheClient)
{
    launch();
    // Signs up first so the record and its file can be saved to the backend.
    auto user = Cloud::User::user();
    user->setUsername("teacher@example.com");
    user->setEmail("teacher@example.com");
    user->setPassword("correct horse battery");
    bool signedUp = false;
    user->signUpInBackground([&](bool ok, const NS::OptionalError&) { signedUp = ok; });
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return signedUp; }));

    auto record = Cloud::Object::objectWithClassName("Moment");
    auto file = Cloud::File::fileWithName("video.mov", NS::Data::fromString("movie bytes"));
    record->setObject(file, "momentData");
    ASSERT_TRUE(record->save().succeeded);
    auto stored = NS::URL::URLWithString(file->url().value_or(""));
    ASSERT_TRUE(stored);

    // The stored file's URL must resolve, through the asset, to a local path holding the saved
    // bytes. A plain file URL outside the program's folders resolves to nothing.
    auto path = AV::Asset::assetWithURL(*stored)->localPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(NS::Data::dataWithContentsOfFile(*path), NS::Data::fromString("movie bytes"));
    auto outside = AV::Asset::assetWithURL(NS::URL::fileURLWithPath("/etc/passwd"))->localPath();
    EXPECT_FALSE(outside) << "a record must not reach a file outside the program's folders";
}

// The microphone and the camera take their sources from start-up, which reads the settings; the layers never
// read the settings themselves.
TEST_F(StartupTest, StartUpHandsTheMediaLayersTheirSources)
{
    // Both sources are set to "none". Opening succeeds before launch and fails after it, which
    // shows that start-up passed the settings on to the layers.
    home.writeConfig("microphone_source = none\ncamera_source = none\n");
    NS::OptionalError error;
    EXPECT_TRUE(AV::AudioInput::openMicrophone(44100, 2, error)) << "before start-up: the default source";
    EXPECT_TRUE(Camera::VideoSource::open(Camera::Quality::Low, Camera::Position::Rear, error));

    launch();
    EXPECT_EQ(AV::AudioInput::microphoneSource(), "none");
    EXPECT_EQ(Camera::VideoSource::cameraSource(), "none");
    EXPECT_FALSE(AV::AudioInput::openMicrophone(44100, 2, error));
    EXPECT_FALSE(Camera::VideoSource::open(Camera::Quality::Low, Camera::Position::Rear, error));
}

// A mail left waiting in the outbox goes at start when SMTP is set.
TEST_F(StartupTest, StartUpSendsTheMailWaitingInTheOutbox)
{
    mail_testing::LocalSMTPServer server;
    // Points SMTP at the local server before launch, so start-up finds both the server and the
    // mail waiting in the outbox.
    home.writeConfig("smtp_url = " + server.url() + "\nmail_from = teacher@school.example\n");
    auto waiting = MF::writeToOutbox("To: parent@example.com\r\nSubject: Waiting\r\n\r\nHello\r\n");
    ASSERT_TRUE(waiting);
    launch();
    NS::waitForBackgroundIdle();
    server.finish();
    // The message arrives byte for byte as written, and its outbox file is removed once it is
    // sent.
    EXPECT_EQ(server.message, "To: parent@example.com\r\nSubject: Waiting\r\n\r\nHello\r\n");
    EXPECT_FALSE(std::filesystem::exists(*waiting));
}

TEST_F(StartupTest, FirstScreenFollowsLoggedInFlag)
{
    struct Case {
        const char* label;
        std::optional<bool> flag;
        bool login;
    } cases[]
        = { { "never written", std::nullopt, true }, { "logged out", false, true }, { "logged in", true, false } };
    // Each case gets a fresh home, reloaded user defaults, a new delegate and a new mainRoot, so
    // the flag from an earlier case cannot leak. The login screen is chosen when the flag is
    // absent or false.
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        keepsake::testing::TempHome fresh;
        fresh.writeConfig();
        if (c.flag)
            NS::UserDefaults::standardUserDefaults().setBool(*c.flag, "is_logged_in");
        NS::UserDefaults::reloadStandardUserDefaults();
        delegate = AppDelegate::create();
        delegate->setClientSetup(std::make_shared<RecordingSetup>());
        mainRoot = UI::NavigationController::create();
        launch();
        auto root = delegate->window()->rootViewController();
        if (c.login) {
            // The login screen itself, with no navigation controller around it.
            EXPECT_TRUE(NS::isKindOf<TKLoginViewController>(root));
            EXPECT_EQ(root->storyboardIdentifier(), "TKLoginViewController");
        } else {
            EXPECT_EQ(root, mainRoot);
        }
        // Lets background work finish before this case's home is replaced.
        NS::waitForBackgroundIdle();
    }
}

// A teacher who stays signed in finds the movie that the last run could not store made at the next start, from
// the recording kept for it, without signing in again.
TEST_F(StartupTest, TheSignedInTeachersUnfinishedMovieIsMadeAtStart)
{
    launch();
    bool signedUp = false;
    // The teacher is signed up and stays signed in, so the session survives the restart below.
    User::registerPassword(
        "ada@example.org", "correct horse battery", "Ada", "Lovelace", [&](bool succeeded) { signedUp = succeeded; });
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return signedUp; }));
    // The camera's take: a second of picture.
    auto take = delegate->applicationDocumentsDirectory().path() + "/recording.mov";
    std::filesystem::create_directories(std::filesystem::path(take).parent_path());
    // A one-second take: 10 frames of 32 by 24 at 10 frames per second, with no audio.
    AV::MovieWriter::Settings settings;
    settings.width = 32;
    settings.height = 24;
    settings.framesPerSecond = 10;
    settings.audio = false;
    NS::OptionalError error;
    auto writer = AV::MovieWriter::create(take, settings, error);
    ASSERT_TRUE(writer);
    for (int frame = 0; frame < 10; ++frame)
        writer->appendVideo(AV::VideoFrame::make(32, 24), frame);
    ASSERT_TRUE(writer->finish());
    // exportsDone holds once no export is pending. movieStored holds only when there is exactly
    // one Moment and it carries momentData.
    auto exportsDone = [] { return AV::AssetExportSession::Testing::pendingExportCount() == 0; };
    auto movieStored = [] {
        auto rows = Cloud::testing::backendRecords("Moment");
        return rows.size() == 1 && rows[0]["data"].contains("momentData");
    };
    // The upload is made to fail, so the export finishes but the stored Moment lacks its movie.
    Cloud::testing::failNext(Cloud::testing::Operation::Upload);
    ASSERT_TRUE(Moment::createMoment(
        false, std::nullopt, std::nullopt, std::nullopt, nullptr, NS::URL::fileURLWithPath(take), std::nullopt));
    ASSERT_TRUE(NS::RunLoop::main().runUntil(exportsDone));
    NS::waitForBackgroundIdle();
    ASSERT_FALSE(movieStored()) << "the upload failed";

    // The next start: the session is kept, and nobody signs in.
    UI::Application::sharedApplication().reset();
    // Reopens the stores to stand for a restart, then launches with a new delegate.
    Cloud::testing::reopenStores();
    delegate = AppDelegate::create();
    delegate->setClientSetup(std::make_shared<RecordingSetup>());
    launch();
    ASSERT_TRUE(User::currentUser());
    // Waits until the export and the upload both complete after the restart, with no further
    // sign-in.
    EXPECT_TRUE(NS::RunLoop::main().runUntil([&] { return exportsDone() && movieStored(); }));
}

TEST_F(StartupTest, BrokenBackendSettingStopsBeforeTheClientAndHidesItsValue)
{
    struct Case {
        const char* lines;
        const char* named;
        const char* secret;
    } cases[] = {
        { "client_key = kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk\n", "app_id", nullptr },
        { "app_id = short-Secret99\nclient_key = kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk\n", "app_id",
            "short-Secret99" },
        { "app_id = AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\nclient_key = Secret!!Secret!!Secret!!Secret!!Secret!!\n",
            "client_key", "Secret!!Secret!!Secret!!Secret!!Secret!!" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.named);
        // Overwrites the configuration with only these lines, then reloads the settings.
        std::ofstream(home.path() + "/keepsake.conf") << c.lines;
        NS::Settings::reload();
        auto recorder = std::make_shared<RecordingSetup>();
        auto fresh = AppDelegate::create();
        fresh->setClientSetup(recorder);
        // The window is set directly because start-up is called here without Application::main.
        fresh->setWindow(UI::Window::create());
        EXPECT_FALSE(fresh->didFinishLaunchingWithOptions(UI::Application::sharedApplication(), std::nullopt))
            << "start-up went on";
        ASSERT_TRUE(fresh->launchError());
        EXPECT_EQ(fresh->launchError()->domain, NS::SettingsErrorDomain);
        const auto& message = fresh->launchError()->localizedDescription;
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        if (c.secret) {
            EXPECT_EQ(message.find(c.secret), std::string::npos) << message;
        }
        // An empty call list shows that start-up stopped before any client set-up.
        EXPECT_TRUE(recorder->calls.empty());
    }
}

TEST_F(StartupTest, NewViewsPickUpTheAppearance)
{
    // This bar is created before launch; it gets no background image later, so appearance reaches
    // only views created after start-up.
    auto before = UI::NavigationBar::create();
    launch();
    auto bar = UI::NavigationBar::create();
    auto background = bar->backgroundImageForBarMetrics(UI::BarMetrics::Default);
    ASSERT_TRUE(background);
    EXPECT_FALSE(background->hasBitmap());
    ASSERT_TRUE(bar->shadowImage());
    EXPECT_FALSE(bar->shadowImage()->hasBitmap());
    EXPECT_EQ(bar->tintColor(), CG::Color::rgba(1.0, 0.1450980392156863, 0.3137254901960784, 1.0));
    EXPECT_EQ(bar->backgroundColor(), CG::Color::clearColor());
    EXPECT_FALSE(before->backgroundImageForBarMetrics(UI::BarMetrics::Default)); // made before: untouched

    auto segments = UI::SegmentedControl::create({ "Name", "Date" });
    // Titles are white in both the normal and the selected state.
    for (unsigned state : { UI::ControlState::Normal, UI::ControlState::Selected }) {
        auto attributes = segments->titleTextAttributesForState(state);
        ASSERT_TRUE(attributes) << state;
        EXPECT_EQ(attributes->foregroundColor, CG::Color::whiteColor());
    }
    EXPECT_EQ(UI::Toolbar::create()->backgroundColor(), CG::Color::clearColor());
    EXPECT_EQ(UI::CollectionView::create()->backgroundColor(),
        CG::Color::rgba(0.9411764705882353, 0.9411764705882353, 0.9411764705882353, 1));

    // A view's own setting still wins.
    bar->setTintColor(CG::Color::blackColor());
    EXPECT_EQ(bar->tintColor(), CG::Color::blackColor());
}

TEST_F(StartupTest, DocumentsFolderIsComputedOnce)
{
    auto first = delegate->applicationDocumentsDirectory();
    EXPECT_EQ(first, NS::URL::fileURLWithPath(home.path() + "/Documents"));
    keepsake::testing::TempHome elsewhere; // a second ask of the file manager would now answer differently
    EXPECT_EQ(delegate->applicationDocumentsDirectory(), first);
    auto replaced = NS::URL::fileURLWithPath(elsewhere.path());
    // The setter replaces the computed value.
    delegate->setApplicationDocumentsDirectory(replaced);
    EXPECT_EQ(delegate->applicationDocumentsDirectory(), replaced);
}

class TerminationTest : public StartupTest {
protected:
    // The path of the store file under Documents.
    std::string storePath() const { return home.path() + "/Documents/SingleViewCoreData.sqlite"; }
};

TEST_F(TerminationTest, BuildsTheStoreAndSavesNothing)
{
    // With the logged-in flag set, launch shows the main interface instead of the login screen.
    NS::UserDefaults::standardUserDefaults().setBool(true, "is_logged_in");
    launch();
    auto& application = UI::Application::sharedApplication();
    // A background and foreground cycle builds no store; the store file appears only at
    // termination.
    application.enterBackground();
    application.enterForeground();
    EXPECT_FALSE(std::filesystem::exists(storePath())); // nothing built before termination

    NS::LogCapture log;
    application.terminate();
    // Termination logs nothing at all.
    EXPECT_EQ(log.all(), "");
    ASSERT_TRUE(std::filesystem::exists(storePath()));
    struct stat info { };
    ASSERT_EQ(::stat(storePath().c_str(), &info), 0);
    // The store file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The context runs on the main queue, has no changes, and shares the delegate's coordinator,
    // which holds a single store built from the delegate's model.
    auto context = delegate->managedObjectContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->concurrencyType(), CoreData::ManagedObjectContextConcurrencyType::MainQueue);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(context->persistentStoreCoordinator(), delegate->persistentStoreCoordinator());
    ASSERT_EQ(delegate->persistentStoreCoordinator()->persistentStores().size(), 1u);
    EXPECT_EQ(delegate->persistentStoreCoordinator()->managedObjectModel(), delegate->managedObjectModel());
    EXPECT_EQ(delegate->managedObjectModel()->name(), "Keepsake1_0");
}

// Termination folds the stores' logs into their files; a store found damaged at the next start-up is said so
// on the console and left as it is.
TEST_F(TerminationTest, StoresCloseCleanlyAndDamageIsSaidAtStartUp)
{
    launch();
    auto user = Cloud::User::user();
    user->setUsername("close@example.com");
    user->setEmail("close@example.com");
    user->setPassword("correct horse battery");
    bool signedUp = false;
    user->signUpInBackground([&](bool ok, const NS::OptionalError&) { signedUp = ok; });
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return signedUp; }));
    std::string backend;
    // Finds the backend's file under the home's cloud folder, wherever it is nested.
    for (auto& entry : std::filesystem::recursive_directory_iterator(home.path() + "/cloud"))
        if (entry.path().filename() == "backend.sqlite")
            backend = entry.path().string();
    ASSERT_FALSE(backend.empty());

    UI::Application::sharedApplication().terminate();
    // After termination, the -wal file is absent or empty and the main file contains the new
    // username, so the log was folded back into the file.
    EXPECT_FALSE(std::filesystem::exists(backend + "-wal") && std::filesystem::file_size(backend + "-wal") > 0);
    EXPECT_NE(
        NS::Data::dataWithContentsOfFile(backend)->stringView().find("close@example.com"), std::string_view::npos);

    // Truncating the file to zero bytes damages it; the next launch uses a new delegate with the
    // log captured.
    std::filesystem::resize_file(backend, 0);
    UI::Application::sharedApplication().reset();
    delegate = AppDelegate::create();
    NS::LogCapture log;
    launch();
    EXPECT_NE(
        log.all().find(
            "Keepsake: A data store on this device is damaged and cannot be read. Its files are left as they are."),
        std::string::npos)
        << log.all();
    // And on the first screen, once it shows.
    auto window = delegate->window();
    ASSERT_TRUE(window);
    auto first = window->rootViewController();
    // Runs until idle so the alert, which waits for the first screen, gets presented.
    NS::RunLoop::main().runUntilIdle();
    auto alert = std::dynamic_pointer_cast<UI::AlertController>(window->topmostViewController());
    ASSERT_TRUE(alert) << "no alert on the first screen";
    EXPECT_EQ(alert->presentingViewController(), first.get());
    EXPECT_EQ(alert->title(), "Saved Data Cannot Be Read");
    EXPECT_NE(alert->message().value_or("").find(home.path()), std::string::npos);
    // The damaged file is still zero bytes, so start-up left it untouched.
    EXPECT_EQ(std::filesystem::file_size(backend), 0u);
}

// Quitting the program abandons the mail delivery under way: it ends while the server still holds the message,
// which stays in the outbox for the next start.
TEST_F(TerminationTest, QuittingAbandonsTheMailDeliveryUnderWay)
{
    // The server holds the first message, with a 60-second limit. waitUntilHeld makes sure
    // delivery is under way before terminating.
    mail_testing::LocalSMTPServer server({ .holdFirstMessage = true, .limit = std::chrono::seconds(60) });
    home.writeConfig("smtp_url = " + server.url() + "\nmail_from = teacher@school.example\n");
    auto waiting = MF::writeToOutbox("To: parent@example.com\r\nSubject: Waiting\r\n\r\nHello\r\n");
    ASSERT_TRUE(waiting);
    launch();
    ASSERT_TRUE(server.waitUntilHeld());
    UI::Application::sharedApplication().terminate();
    NS::waitForBackgroundIdle();
    // Still holding after termination means the delivery was abandoned, not waited for.
    EXPECT_TRUE(server.holding()) << "the delivery went on until the server let the message go";
    server.stop();
    EXPECT_TRUE(std::filesystem::exists(*waiting));
    // The message stays in the outbox and nothing reaches the sent folder.
    EXPECT_TRUE(std::filesystem::is_empty(MF::sentFolder()));
}

TEST_F(TerminationTest, CompletesWithoutModelOrStore)
{
    struct Case {
        const char* label;
        bool modelMissing;
        bool storeForeign;
        const char* underlying;
    } cases[] = {
        { "model missing", true, false, "Keepsake1_0.momd" },
        { "store file not a store", false, true, "not a store" },
    };
    // Saves the resource path so it can be restored after the model-missing case.
    const std::string resources = NS::Bundle::mainBundle().resourcePath();
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        keepsake::testing::TempHome fresh;
        // This delegate is never launched; saveContext alone triggers building the model and
        // store.
        auto started = AppDelegate::create();
        auto documents = started->applicationDocumentsDirectory().path();
        const std::string foreign = "notes I keep here";
        if (c.storeForeign)
            std::ofstream(documents + "/SingleViewCoreData.sqlite") << foreign;
        // Points resources at an empty folder so the model cannot be found.
        if (c.modelMissing)
            NS::Bundle::mainBundle().setResourcePath(keepsake::testing::makeTempDir());
        NS::LogCapture log;
        started->saveContext();
        // Restored straight after the call, so later cases and tests use the real resources.
        NS::Bundle::mainBundle().setResourcePath(resources);

        auto messages = log.logMessages();
        EXPECT_NE(messages.find("Unresolved error Error Domain=YOUR_ERROR_DOMAIN Code=9999 "
                                "\"Failed to initialize the application's saved data\""),
            std::string::npos)
            << messages;
        EXPECT_NE(
            messages.find(
                "NSLocalizedFailureReason = \"There was an error creating or loading the application's saved data.\""),
            std::string::npos);
        EXPECT_NE(messages.find(c.underlying), std::string::npos) << messages;
        // Exactly one newline: the failure is logged as a single message.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1);
        // A file that is not a store keeps its contents. When the model is missing, no store file
        // is created at all.
        if (c.storeForeign) {
            std::ifstream file(documents + "/SingleViewCoreData.sqlite");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), foreign);
        } else {
            EXPECT_FALSE(std::filesystem::exists(documents + "/SingleViewCoreData.sqlite"));
        }
        // Kept as computed: a second save neither reads the model again nor logs again.
        log.clear();
        // The second save comes after the log is cleared, so any new output would show here.
        started->saveContext();
        EXPECT_EQ(log.all(), "");
    }
}

}
