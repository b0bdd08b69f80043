#include "app/AppDelegate.h"

#include "account/TKLoginViewController.h"
#include "model/Class.h"
#include "model/Moment.h"
#include "model/Student.h"
#include "model/User.h"
#include "ui/common/UIViewController+Helpers.h"

#include <AV/Asset.h>
#include <AV/AudioInput.h>
#include <Camera/VideoSource.h>
#include <Cloud/Client.h>
#include <Cloud/Error.h>
#include <Cloud/File.h>
#include <MF/Delivery.h>
#include <MF/Message.h>
#include <MF/Outbox.h>
#include <NS/Bundle.h>
#include <NS/FileManager.h>
#include <NS/Log.h>
#include <NS/RunLoop.h>
#include <NS/Settings.h>
#include <NS/UserDefaults.h>
#include <UI/Appearance.h>
#include <UI/ClassRegistry.h>
#include <UI/CollectionView.h>
#include <UI/NavigationBar.h>
#include <UI/SegmentedControl.h>
#include <UI/Storyboard.h>
#include <UI/Toolbar.h>
#include <UI/Window.h>

#include <ctime>

namespace {

UI::ClassRegistration<AppDelegate> registration("AppDelegate");

// The user info of an error as the log shows it: {key = value; …}.
std::string describeUserInfo(const NS::Error& error)
{
    std::string text = "{";
    auto add = [&text](const char* key, const std::string& value) {
        if (text.size() > 1)
            text += "; ";
        text += std::string(key) + " = " + value;
    };
    if (!error.localizedDescription.empty())
        add("NSLocalizedDescription", "\"" + error.localizedDescription + "\"");
    if (!error.localizedFailureReason.empty())
        add("NSLocalizedFailureReason", "\"" + error.localizedFailureReason + "\"");
    if (error.underlyingError)
        add("NSUnderlyingError", error.underlyingError->description());
    return text + "}";
}

void logUnresolved(const NS::Error& error)
{
    NS::NSLog("Unresolved error " + error.description() + ", " + describeUserInfo(error));
}

// The error reported when the store cannot be set up, wrapping what went wrong.
NS::Error savedDataError(const NS::Error& underlying)
{
    auto error = NS::Error::make("YOUR_ERROR_DOMAIN", 9999, "Failed to initialize the application's saved data",
        "There was an error creating or loading the application's saved data.");
    error.underlyingError = std::make_shared<NS::Error>(underlying);
    return error;
}

}

void AppDelegate::ClientSetup::enableLocalDatastore() { Cloud::Client::enableLocalDatastore(); }

void AppDelegate::ClientSetup::registerSubclass(const std::string&, const std::function<void()>& registration)
{
    registration();
}

void AppDelegate::ClientSetup::setApplicationId(const std::string& applicationId, const std::string& clientKey)
{
    Cloud::Client::setApplicationId(applicationId, clientKey);
    // A damaged store is said at once, and left as it is for whoever mends it.
    storeDamage.reset();
    if (auto error = Cloud::Client::openStores(); Cloud::isError(error, Cloud::ErrorCode::StoreCorrupt)) {
        NS::print("Keepsake: " + error->localizedDescription + " Its files are left as they are.");
        storeDamage = error;
    }
}

void AppDelegate::ClientSetup::trackAppOpenedWithLaunchOptions(const std::optional<NS::UserInfo>& launchOptions)
{
    Cloud::Client::trackAppOpenedWithLaunchOptions(launchOptions);
}

void AppDelegate::installMediaURLResolver()
{
    // Movies and thumbnails of stored moments are read through the client's checked mapping of its own file URLs,
    // so a URL in a record can never point the media layer at another file.
    AV::Asset::setURLResolver([](const NS::URL& url) { return Cloud::File::pathForURL(url); });
}

void AppDelegate::installMediaSources()
{
    const auto& settings = NS::Settings::shared();
    AV::AudioInput::setMicrophoneSource(settings.valueOr("microphone_source", ""));
    Camera::VideoSource::setCameraSource(settings.valueOr("camera_source", ""));
}

void AppDelegate::installResetMailDelivery()
{
    // A reset mail is written by the same formatter as every other mail, from the configured sender, into the
    // outbox, and goes with the mails waiting there. A mail the formatter cannot address to the account is not
    // written (the request fails rather than telling of a mail that can never leave).
    auto from = MF::MailSettings::current().mailFrom;
    if (from.empty())
        from = "keepsake@localhost";
    Cloud::Client::setResetMailDelivery(
        [from](const Cloud::Client::ResetMail& mail) {
            MF::Message message;
            message.from = from;
            message.to = { mail.to };
            message.subject = mail.subject;
            message.body = mail.body;
            auto text = MF::formatMessage(message, std::time(nullptr), MF::newMessageId(from));
            auto recipients = MF::messageRecipients(text);
            return recipients && recipients->size() == 1 ? text : std::string();
        },
        [](const std::string&) { MF::retryOutbox(); });
}

AppDelegate::AppDelegate()
    : m_clientSetup(std::make_shared<ClientSetup>())
{
}

std::shared_ptr<AppDelegate> AppDelegate::shared()
{
    return NS::as<AppDelegate>(UI::Application::sharedApplication().delegate());
}

bool AppDelegate::didFinishLaunchingWithOptions(UI::Application& application, const UI::LaunchOptions& launchOptions)
{
    // Read (and check) both backend settings before the client is touched, so a broken installation stops here.
    const auto& settings = NS::Settings::shared();
    auto applicationId = settings.token40("app_id");
    auto clientKey = settings.token40("client_key");
    m_launchError = applicationId.error() ? applicationId.error() : clientKey.error();
    if (m_launchError)
        return false;

    m_clientSetup->enableLocalDatastore();
    // Student, Moment and Class also run their own once-only registration on first use.
    m_clientSetup->registerSubclass("User", [] { Cloud::Client::registerSubclass<User>(); });
    m_clientSetup->registerSubclass("Student", [] {
        Student::initialize();
        Cloud::Client::registerSubclass<Student>();
    });
    m_clientSetup->registerSubclass("Moment", [] {
        Moment::initialize();
        Cloud::Client::registerSubclass<Moment>();
    });
    m_clientSetup->registerSubclass("Class", [] {
        Class::initialize();
        Cloud::Client::registerSubclass<Class>();
    });
    m_clientSetup->setApplicationId(*applicationId, *clientKey);
    m_clientSetup->trackAppOpenedWithLaunchOptions(launchOptions);
    installMediaURLResolver();
    installMediaSources();
    installResetMailDelivery();
    // Mail that could not go before waits in the outbox; with SMTP set it goes now (also after a quit in this
    // process, as in tests that start the application again).
    MF::resumeDeliveries();
    MF::retryOutbox();
    // What earlier runs left in Documents goes; the signed-in teacher's unfinished movies are made now.
    Moment::removeLeftoverFiles();
    Moment::resumeUnfinishedMovies();

    bool isLoggedIn = NS::UserDefaults::standardUserDefaults().boolForKey("is_logged_in");
    auto storyboard = UI::Storyboard::storyboardWithName("Main");
    if (!storyboard) {
        m_launchError = storyboard.error();
        return false;
    }
    if (!isLoggedIn) {
        auto scene = (*storyboard)->instantiateViewControllerWithIdentifier("TKLoginViewController");
        if (!scene) {
            m_launchError = scene.error();
            return false;
        }
        auto login = NS::as<TKLoginViewController>(*scene);
        if (auto window = this->window(); window && login)
            window->setRootViewController(login);
    }

    // The teacher is told on the first screen once it shows, so a damaged store is never taken for a wrong
    // password.
    if (auto window = this->window(); m_clientSetup->storeDamage && window) {
        NS::dispatchMain([shown = std::weak_ptr<UI::Window>(window)] {
            if (auto root = shown.lock() ? shown.lock()->rootViewController() : nullptr)
                presentSavedDataDamagedAlert(*root);
        });
    }

    application.setStatusBarStyle(UI::StatusBarStyle::LightContent, false);

    initSegmentedControlAppearance();
    initNavBarAppearance();
    initToolBarAppearance();
    initCollectionViewAppearance();
    return true;
}

void AppDelegate::initSegmentedControlAppearance()
{
    UI::TextAttributes white { CG::Color::whiteColor(), std::nullopt };
    UI::Appearance<UI::SegmentedControl>::proxy().set(&UI::SegmentedControl::setNormalTitleTextAttributes, white);
    UI::Appearance<UI::SegmentedControl>::proxy().set(&UI::SegmentedControl::setSelectedTitleTextAttributes, white);
}

void AppDelegate::initNavBarAppearance()
{
    UI::Appearance<UI::NavigationBar>::proxy().set(
        &UI::NavigationBar::setBackgroundImage, CG::Image::create(), UI::BarMetrics::Default);
    UI::Appearance<UI::NavigationBar>::proxy().set(&UI::NavigationBar::setShadowImage, CG::Image::create());
    UI::Appearance<UI::NavigationBar>::proxy().set(
        &UI::NavigationBar::setTintColor, CG::Color::rgba(1.0, 37 / 255.0, 80 / 255.0, 1.0));
    UI::Appearance<UI::NavigationBar>::proxy().set(&UI::NavigationBar::setBackgroundColor, CG::Color::clearColor());
}

void AppDelegate::initToolBarAppearance()
{
    UI::Appearance<UI::Toolbar>::proxy().set(&UI::Toolbar::setBackgroundColor, CG::Color::clearColor());
}

void AppDelegate::initCollectionViewAppearance()
{
    UI::Appearance<UI::CollectionView>::proxy().set(
        &UI::CollectionView::setBackgroundColor, CG::Color::rgba(240 / 255.0, 240 / 255.0, 240 / 255.0, 1.0));
}

void AppDelegate::applicationWillTerminate(UI::Application&)
{
    // Quitting never waits for mail: a delivery under way ends, its message stays in the outbox for the next start.
    MF::abandonDeliveries();
    saveContext();
    // Everything the client stored goes into the stores' main files before the program ends.
    Cloud::Client::closeStores();
}

const NS::URL& AppDelegate::applicationDocumentsDirectory()
{
    if (!m_applicationDocumentsDirectory) {
        auto urls = NS::FileManager::defaultManager().URLsForDirectory(
            NS::SearchPathDirectory::Document, NS::SearchPathDomainMask::User);
        m_applicationDocumentsDirectory = urls.back();
    }
    return *m_applicationDocumentsDirectory;
}

std::shared_ptr<CoreData::ManagedObjectModel> AppDelegate::managedObjectModel()
{
    if (!m_managedObjectModel) {
        std::shared_ptr<CoreData::ManagedObjectModel> model;
        if (auto url = NS::Bundle::mainBundle().URLForResource("Keepsake1_0", "momd"))
            model = CoreData::ManagedObjectModel::createWithContentsOfURL(*url, m_modelError);
        else
            m_modelError = NS::Error::make(CoreData::PersistentStoreErrorDomain,
                static_cast<long>(CoreData::PersistentStoreErrorCode::ModelUnreadable),
                "The model Keepsake1_0.momd is missing");
        m_managedObjectModel = model;
    }
    return *m_managedObjectModel;
}

void AppDelegate::setManagedObjectModel(std::shared_ptr<CoreData::ManagedObjectModel> model)
{
    m_managedObjectModel = std::move(model);
}

std::shared_ptr<CoreData::PersistentStoreCoordinator> AppDelegate::persistentStoreCoordinator()
{
    if (m_persistentStoreCoordinator)
        return *m_persistentStoreCoordinator;
    auto coordinator = CoreData::PersistentStoreCoordinator::create(managedObjectModel());
    m_persistentStoreCoordinator = coordinator;
    if (!coordinator) {
        // Without a model there is no store to open; say why and let the run go on.
        logUnresolved(savedDataError(m_modelError.value_or(NS::Error::make(CoreData::PersistentStoreErrorDomain,
            static_cast<long>(CoreData::PersistentStoreErrorCode::ModelUnreadable), "No model"))));
        return nullptr;
    }
    auto storeURL = applicationDocumentsDirectory().URLByAppendingPathComponent("SingleViewCoreData.sqlite");
    auto added
        = coordinator->addPersistentStoreWithType(CoreData::SQLiteStoreType, std::nullopt, storeURL, std::nullopt);
    if (added.error)
        logUnresolved(savedDataError(*added.error));
    return coordinator;
}

void AppDelegate::setPersistentStoreCoordinator(std::shared_ptr<CoreData::PersistentStoreCoordinator> coordinator)
{
    m_persistentStoreCoordinator = std::move(coordinator);
}

std::shared_ptr<CoreData::ManagedObjectContext> AppDelegate::managedObjectContext()
{
    if (!m_managedObjectContext) {
        auto coordinator = persistentStoreCoordinator();
        auto context = CoreData::ManagedObjectContext::create(CoreData::ManagedObjectContextConcurrencyType::MainQueue);
        context->setPersistentStoreCoordinator(coordinator);
        m_managedObjectContext = context;
    }
    return *m_managedObjectContext;
}

void AppDelegate::setManagedObjectContext(std::shared_ptr<CoreData::ManagedObjectContext> context)
{
    m_managedObjectContext = std::move(context);
}

void AppDelegate::saveContext()
{
    auto context = managedObjectContext();
    if (!context || !context->hasChanges())
        return;
    if (auto error = context->save())
        logUnresolved(*error);
}
