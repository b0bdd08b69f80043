#pragma once

#include <CoreData/CoreData.h>
#include <NS/NotificationCenter.h>
#include <NS/URL.h>
#include <UI/Application.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The application's delegate: sets up the backend client, chooses the first screen, sets the look of the bars
// and grids, hands out the window and the Documents folder, and saves the template data store at termination.
class AppDelegate : public UI::ApplicationDelegate {
public:
    static std::shared_ptr<AppDelegate> create() { return std::shared_ptr<AppDelegate>(new AppDelegate); }

    // The backend client's set-up calls, in the order start-up makes them. The default forwards to the client;
    // tests put a recorder in its place.
    class ClientSetup {
    public:
        virtual ~ClientSetup() = default;
        virtual void enableLocalDatastore();
        // `registration` registers the record class `className` with the client.
        virtual void registerSubclass(const std::string& className, const std::function<void()>& registration);
        // Also opens the stores: damage found there is said on the console and kept in `storeDamage`.
        virtual void setApplicationId(const std::string& applicationId, const std::string& clientKey);
        virtual void trackAppOpenedWithLaunchOptions(const std::optional<NS::UserInfo>& launchOptions);
        NS::OptionalError storeDamage;
    };
    void setClientSetup(std::shared_ptr<ClientSetup> setup) { m_clientSetup = std::move(setup); }

    // application:didFinishLaunchingWithOptions: — false when a backend setting is missing or malformed (the
    // client is not touched and launchError() names the setting, never its value) or the storyboard "Main" or
    // its login scene cannot be loaded. A damaged store is told on the first screen.
    bool didFinishLaunchingWithOptions(UI::Application&, const UI::LaunchOptions&) override;
    // Why the last launch stopped; empty after a launch that went on.
    const NS::OptionalError& launchError() const { return m_launchError; }

    // Hands the media layer the backend client's checked mapping of its own file URLs (a start-up step of its own).
    static void installMediaURLResolver();
    // Hands the media and camera layers their sources from the settings "microphone_source" and
    // "camera_source" (each layer checks what it is given when it opens it; a step of its own).
    static void installMediaSources();
    // Password-reset mails are written by the mail formatter, from the configured sender ("mail_from"), and go
    // out as e-mails to parents do (a step of its own).
    static void installResetMailDelivery();

    void initSegmentedControlAppearance();
    void initNavBarAppearance();
    void initToolBarAppearance();
    void initCollectionViewAppearance();

    void applicationWillTerminate(UI::Application&) override;

    // The Documents folder, computed on the first read and kept; writing replaces the kept value.
    const NS::URL& applicationDocumentsDirectory();
    void setApplicationDocumentsDirectory(NS::URL url) { m_applicationDocumentsDirectory = std::move(url); }

    // The template data store, each part built on its first read and kept (absent when it cannot be built).
    std::shared_ptr<CoreData::ManagedObjectModel> managedObjectModel();
    void setManagedObjectModel(std::shared_ptr<CoreData::ManagedObjectModel>);
    std::shared_ptr<CoreData::PersistentStoreCoordinator> persistentStoreCoordinator();
    void setPersistentStoreCoordinator(std::shared_ptr<CoreData::PersistentStoreCoordinator>);
    std::shared_ptr<CoreData::ManagedObjectContext> managedObjectContext();
    void setManagedObjectContext(std::shared_ptr<CoreData::ManagedObjectContext>);
    // Saves the context when it has changes.
    void saveContext();

    // The shared application's delegate as an AppDelegate; null when there is none.
    static std::shared_ptr<AppDelegate> shared();

protected:
    AppDelegate();

private:
    std::shared_ptr<ClientSetup> m_clientSetup;
    std::optional<NS::URL> m_applicationDocumentsDirectory;
    std::optional<std::shared_ptr<CoreData::ManagedObjectModel>> m_managedObjectModel;
    std::optional<std::shared_ptr<CoreData::PersistentStoreCoordinator>> m_persistentStoreCoordinator;
    std::optional<std::shared_ptr<CoreData::ManagedObjectContext>> m_managedObjectContext;
    NS::OptionalError m_modelError;
    NS::OptionalError m_launchError;
};
