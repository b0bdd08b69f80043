/*
 * Checks the process-wide default NS::NotificationCenter: delivery to member-function and block
 * observers, removal by observer, name or token, filtering by the posting object, and the types
 * held in a notification's user info. Observer records the name of each delivery in order, and
 * Poster serves only as an object to match. The fixture empties the center after each test so that
 * no registration reaches into the next one.
 */
#include <NS/NotificationCenter.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

class Observer : public NS::Object {
public:
    // addObserver is handed the shared_ptr this returns, and the first test resets that pointer to
    // end the observer's life.
    static std::shared_ptr<Observer> create() { return std::shared_ptr<Observer>(new Observer); }
    void received(const NS::Notification& n) { names.push_back(n.name); }
    std::vector<std::string> names;
};

// Has no behaviour of its own; two instances give the filter test a matching object and a
// non-matching one.
class Poster : public NS::Object {
public:
    static std::shared_ptr<Poster> create() { return std::shared_ptr<Poster>(new Poster); }
};

struct NotificationCenterTest : ::testing::Test {
    NS::NotificationCenter& center = NS::NotificationCenter::defaultCenter();
    void TearDown() override { center.removeAll(); }
};

TEST_F(NotificationCenterTest, ADestroyedObserverIsSkipped)
{
    auto observer = Observer::create();
    int blockCalls = 0;
    center.addObserver(observer, &Observer::received, "ping");
    // This block is registered under the observer too, so it must stop firing once the observer is
    // gone, not only the member function.
    center.addObserver(observer, "ping", nullptr, [&](const NS::Notification&) { ++blockCalls; });
    center.postNotificationName("ping");
    EXPECT_EQ(observer->names.size(), 1u);
    EXPECT_EQ(blockCalls, 1);

    observer.reset();
    center.postNotificationName("ping"); // must not touch the dead observer
    EXPECT_EQ(blockCalls, 1);
    // A count of zero shows that both entries were dropped, not merely skipped while posting.
    EXPECT_EQ(center.observationCount(), 0u);
}

TEST_F(NotificationCenterTest, RemovalStopsDelivery)
{
    auto a = Observer::create(), b = Observer::create();
    center.addObserver(a, &Observer::received, "one");
    center.addObserver(a, &Observer::received, "two");
    center.addObserver(b, &Observer::received, "one");

    // Only a's "one" entry goes: a keeps "two" and b keeps "one", which gives the two vectors
    // checked below.
    center.removeObserver(a.get(), "one");
    center.postNotificationName("one");
    center.postNotificationName("two");
    EXPECT_EQ(a->names, std::vector<std::string> { "two" });
    EXPECT_EQ(b->names, std::vector<std::string> { "one" });

    center.removeObserver(a.get());
    center.removeObserver(a.get()); // removing what is not there is harmless
    center.postNotificationName("two");
    EXPECT_EQ(a->names.size(), 1u);

    // The returned token owns the observation, so resetting it ends delivery and the second
    // "three" post adds nothing.
    auto token
        = center.addObserverForName("three", nullptr, [&](const NS::Notification&) { b->names.push_back("block"); });
    center.postNotificationName("three");
    token.reset();
    center.postNotificationName("three");
    EXPECT_EQ(b->names, (std::vector<std::string> { "one", "block" }));
}

TEST_F(NotificationCenterTest, ObjectFilterIsByIdentityAndPostingIsOnThePostersThread)
{
    auto observer = Observer::create();
    auto mine = Poster::create(), other = Poster::create();
    std::thread::id deliveredOn;
    center.addObserver(observer, "end", mine, [&](const NS::Notification& n) {
        deliveredOn = std::this_thread::get_id();
        observer->names.push_back(n.object == mine ? "mine" : "other");
    });
    // This post comes from `other`, so the filter drops it and only the thread's post adds an
    // entry.
    center.postNotificationName("end", other);
    std::thread poster([&] { center.postNotificationName("end", mine, { { "key", 5 } }); });
    auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(observer->names, std::vector<std::string> { "mine" });
    // The block ran on the thread that posted, so delivery happens inside postNotificationName.
    EXPECT_EQ(deliveredOn, posterId);
}

TEST(Notification, UserInfoOfTheWrongTypeReadsAsAbsent)
{
    NS::Notification n { "k", nullptr, { { "frame", 3.5 } } };
    EXPECT_EQ(n.info<double>("frame"), 3.5);
    // A stored double read as int comes back empty rather than converted.
    EXPECT_FALSE(n.info<int>("frame"));
    EXPECT_FALSE(n.info<double>("missing"));
}

} // namespace
