/*
 * Tests loading a CoreData model from a JSON .momd file and setting up SQLite persistent stores. A
 * parameterised suite writes each model text, or no file at all, to a temporary folder, then
 * checks whether it loads and how many entities it has, or that it is refused with a
 * PersistentStoreErrorDomain error. StoreTest gives each test its own temporary folder and builds
 * coordinators from a minimal model named "M". The store tests cover owner-only file modes,
 * keeping the store identifier across reopenings, and refusals that leave every file as it was.
 * They also check that a context with no changes writes nothing.
 */
#include "support/TempHome.h"

#include <CoreData/CoreData.h>
#include <NS/Bundle.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// The temporary ofstream is destroyed at the end of the statement, so the file is flushed and
// closed before the path is returned.
std::string writeFile(const std::string& folder, const std::string& name, const std::string& contents)
{
    auto path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

struct ModelCase {
    const char* label;
    // entityCount is checked only for readable cases.
    const char* contents; // null: no file
    bool readable;
    std::size_t entityCount;
};

class ModelFiles : public ::testing::TestWithParam<ModelCase> { };

TEST_P(ModelFiles, ReadOrRefuse)
{
    auto folder = keepsake::testing::makeTempDir();
    const auto& param = GetParam();
    // With no contents, the path points at a file that does not exist, which exercises the
    // missing-file refusal.
    auto path = param.contents ? writeFile(folder, "model.momd", param.contents) : folder + "/absent.momd";
    NS::OptionalError error;
    auto model = CoreData::ManagedObjectModel::createWithContentsOfURL(NS::URL::fileURLWithPath(path), error);
    // Exactly one of model and error must be set.
    EXPECT_EQ(model != nullptr, param.readable);
    EXPECT_EQ(error.has_value(), !param.readable);
    if (model) {
        EXPECT_EQ(model->entities().size(), param.entityCount);
    }
    if (error) {
        EXPECT_EQ(error->domain, CoreData::PersistentStoreErrorDomain);
    }
}

// The two readable cases hold 0 and 2 entities. The refusals are: a missing file, text that is not
// JSON, no "entities" key, a top-level array, a repeated entity name, a non-text attribute and an
// entity without a name. The last argument names each instance after its label.
INSTANTIATE_TEST_SUITE_P(Models, ModelFiles,
    ::testing::Values(ModelCase { "empty", R"({"entities": []})", true, 0 },
        ModelCase { "named",
            R"({"name": "M", "entities": [{"name": "Note", "attributes": ["text", "date"]}, {"name": "Tag"}]})", true,
            2 },
        ModelCase { "missing", nullptr, false, 0 }, ModelCase { "notJson", "\x89PNG garbage", false, 0 },
        ModelCase { "noEntities", R"({"name": "M"})", false, 0 }, ModelCase { "array", R"([1, 2])", false, 0 },
        ModelCase { "twice", R"({"entities": [{"name": "A"}, {"name": "A"}]})", false, 0 },
        ModelCase { "badAttribute", R"({"entities": [{"name": "A", "attributes": [3]}]})", false, 0 },
        ModelCase { "unnamedEntity", R"({"entities": [{"attributes": []}]})", false, 0 }),
    [](const auto& test) { return std::string(test.param.label); });

TEST(ShippedModel, IsReadable)
{
    // The shipped model is looked up as a bundle resource and loaded through the overload without
    // an error argument.
    auto url = NS::Bundle::mainBundle().URLForResource("Keepsake1_0", "momd");
    ASSERT_TRUE(url);
    EXPECT_TRUE(CoreData::ManagedObjectModel::createWithContentsOfURL(*url));
}

class StoreTest : public ::testing::Test {
protected:
    // Each call writes the model file anew and builds a fresh coordinator. The model name "M"
    // shows up later as the store's "model" metadata.
    std::shared_ptr<CoreData::PersistentStoreCoordinator> coordinator()
    {
        auto model = CoreData::ManagedObjectModel::createWithContentsOfURL(
            NS::URL::fileURLWithPath(writeFile(folder, "m.momd", R"({"name": "M", "entities": []})")));
        return CoreData::PersistentStoreCoordinator::create(model);
    }
    NS::URL storeURL() const { return NS::URL::fileURLWithPath(folder + "/store.sqlite"); }
    // This is initialised per fixture instance, so every test gets a separate folder.
    std::string folder = keepsake::testing::makeTempDir();
};

TEST_F(StoreTest, NoModelNoCoordinator) { EXPECT_EQ(CoreData::PersistentStoreCoordinator::create(nullptr), nullptr); }

TEST_F(StoreTest, CreatesOwnerOnlyFileAndKeepsItsIdentifier)
{
    std::string identifier;
    {
        auto result = coordinator()->addPersistentStoreWithType(
            CoreData::SQLiteStoreType, std::nullopt, storeURL(), std::nullopt);
        ASSERT_TRUE(result.store) << result.error->description();
        identifier = result.store->identifier();
        // The identifier is 32 characters long and must survive reopening unchanged.
        EXPECT_EQ(identifier.size(), 32u);
        EXPECT_EQ(result.store->metadata().at("model"), "M");
        struct stat info { };
        ASSERT_EQ(::stat(storeURL().path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    auto again
        = coordinator()->addPersistentStoreWithType(CoreData::SQLiteStoreType, std::nullopt, storeURL(), std::nullopt);
    ASSERT_TRUE(again.store);
    EXPECT_EQ(again.store->identifier(), identifier);
}

TEST_F(StoreTest, TightensLooseModeOfExistingStore)
{
    ASSERT_TRUE(coordinator()
                    ->addPersistentStoreWithType(CoreData::SQLiteStoreType, std::nullopt, storeURL(), std::nullopt)
                    .store);
    ::chmod(storeURL().path().c_str(), 0644);
    ASSERT_TRUE(coordinator()
                    ->addPersistentStoreWithType(CoreData::SQLiteStoreType, std::nullopt, storeURL(), std::nullopt)
                    .store);
    struct stat info { };
    ASSERT_EQ(::stat(storeURL().path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, RefusalsLeaveFilesAlone)
{
    // The foreign file is 4096 bytes of 'x', so its exact contents can be compared after the
    // refusal.
    const std::string foreign(4096, 'x');
    writeFile(folder, "foreign.sqlite", foreign);
    // The link points at a file that does not exist, and opening through it must not create that
    // target.
    std::filesystem::create_symlink(folder + "/elsewhere.sqlite", folder + "/link.sqlite");
    struct Case {
        const char* type;
        NS::URL url;
        CoreData::PersistentStoreErrorCode code;
    } cases[] = {
        { CoreData::SQLiteStoreType, NS::URL::fileURLWithPath(folder + "/foreign.sqlite"),
            CoreData::PersistentStoreErrorCode::NotAStore },
        { "Binary", storeURL(), CoreData::PersistentStoreErrorCode::UnsupportedStoreType },
        { CoreData::SQLiteStoreType, *NS::URL::URLWithString("https://example.invalid/s.sqlite"),
            CoreData::PersistentStoreErrorCode::InvalidStoreURL },
        { CoreData::SQLiteStoreType, NS::URL::fileURLWithPath(folder + "/missing/dir/s.sqlite"),
            CoreData::PersistentStoreErrorCode::CannotOpenStore },
        { CoreData::SQLiteStoreType, NS::URL::fileURLWithPath(folder + "/link.sqlite"),
            CoreData::PersistentStoreErrorCode::CannotOpenStore },
    };
    auto coordinator = this->coordinator();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.absoluteString());
        auto result = coordinator->addPersistentStoreWithType(c.type, std::nullopt, c.url, std::nullopt);
        EXPECT_FALSE(result.store);
        ASSERT_TRUE(result.error);
        // Error codes are carried as long, so the enum is cast before comparing.
        EXPECT_EQ(result.error->code, static_cast<long>(c.code));
    }
    // After all five refusals the coordinator holds no store.
    EXPECT_TRUE(coordinator->persistentStores().empty());
    EXPECT_EQ(readFile(folder + "/foreign.sqlite"), foreign);
    EXPECT_FALSE(std::filesystem::exists(folder + "/elsewhere.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(storeURL().path()));
}

// A store that was set up and has lost its content (emptied, its table gone) is reported, not set up afresh
// with a new identifier over what it held.
TEST_F(StoreTest, StoreThatLostItsContentIsReportedNotRecreated)
{
    ASSERT_TRUE(coordinator()
                    ->addPersistentStoreWithType(CoreData::SQLiteStoreType, std::nullopt, storeURL(), std::nullopt)
                    .store);
    // Truncating leaves the store file at zero bytes.
    std::ofstream(storeURL().path(), std::ios::trunc).close();
    auto result
        = coordinator()->addPersistentStoreWithType(CoreData::SQLiteStoreType, std::nullopt, storeURL(), std::nullopt);
    EXPECT_FALSE(result.store);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, static_cast<long>(CoreData::PersistentStoreErrorCode::NotAStore));
    // The empty file is left as it was, showing that no new store was written over it.
    EXPECT_EQ(readFile(storeURL().path()), "");
}

TEST_F(StoreTest, ContextWithoutChangesSavesNothing)
{
    auto coordinator = this->coordinator();
    auto store
        = coordinator->addPersistentStoreWithType(CoreData::SQLiteStoreType, std::nullopt, storeURL(), std::nullopt)
              .store;
    ASSERT_TRUE(store);
    // The store bytes are captured before the context exists, so any write made by save would show
    // up.
    auto before = readFile(storeURL().path());
    auto context = CoreData::ManagedObjectContext::create(CoreData::ManagedObjectContextConcurrencyType::MainQueue);
    context->setPersistentStoreCoordinator(coordinator);
    EXPECT_EQ(context->concurrencyType(), CoreData::ManagedObjectContextConcurrencyType::MainQueue);
    EXPECT_FALSE(context->hasChanges());
    // With no changes, save returns a value that tests false and leaves the store file
    // byte-for-byte unchanged.
    EXPECT_FALSE(context->save());
    EXPECT_EQ(readFile(storeURL().path()), before);
}

}
