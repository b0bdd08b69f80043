/*
 * Gives each record test a fresh home, the embedded backend with no injected faults, and the four
 * registered record classes. It also provides helpers that sign a teacher up, wait on the main
 * loop, build photos and look up moments. TearDown drains the main loop so completions still
 * pending never reach the next test.
 */
#include "RecordFixture.h"

#include "model/Class.h"
#include "model/Moment.h"
#include "model/Student.h"

#include <NS/Settings.h>

void RecordTest::SetUp()
{
    m_home.writeConfig();
    Cloud::testing::reopenStores();
    Cloud::testing::clearFaults();
    Cloud::Client::enableLocalDatastore();
    Cloud::Client::registerSubclass<User>();
    Cloud::Client::registerSubclass<Student>();
    Cloud::Client::registerSubclass<Moment>();
    Cloud::Client::registerSubclass<Class>();
    auto& settings = NS::Settings::shared();
    Cloud::Client::setApplicationId(settings.token40("app_id").value(), settings.token40("client_key").value());
}

void RecordTest::TearDown()
{
    Cloud::testing::clearFaults();
    NS::RunLoop::main().runUntilIdle();
}

std::shared_ptr<User> RecordTest::signUp(const std::string& email)
{
    Answer<bool> signedUp;
    User::registerPassword(email, "correct horse battery", "Ada", "Lovelace", signedUp.callback());
    // Sign-up completes asynchronously, so the main loop must run until the callback has fired at
    // least once.
    waitUntil([&] { return signedUp.calls > 0; });
    EXPECT_EQ(signedUp.value, true);
    auto user = User::currentUser();
    EXPECT_TRUE(user);
    return user;
}

void RecordTest::waitUntil(const std::function<bool()>& done) { ASSERT_TRUE(NS::RunLoop::main().runUntil(done)); }

CG::ImagePtr RecordTest::photo(std::uint8_t shade)
{
    // Four bytes per pixel, all set to shade: 8 × 8 × 4 = 256 bytes.
    std::vector<std::uint8_t> pixels(8 * 8 * 4, shade);
    return CG::Image::createWithPixels(8, 8, std::move(pixels));
}

std::shared_ptr<Moment> RecordTest::momentById(const std::string& id)
{
    auto query = Cloud::Query::queryWithClassName("Moment");
    query->whereKeyEqualTo("objectId", id);
    // A failed find gives an empty list, so the result is null rather than an error.
    auto found = query->findObjects().first.value_or(Cloud::ObjectList {});
    return found.empty() ? nullptr : std::dynamic_pointer_cast<Moment>(found[0]);
}

std::shared_ptr<Moment> RecordTest::lastUntagged(const User& user)
{
    // The last id is the one most recently appended to the list.
    return momentById(user.idListForKey("untaggedMoments").value().back());
}
