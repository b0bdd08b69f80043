#pragma once

#include <Cloud/Cloud.h>
#include <Cloud/Testing.h>
#include <NS/RunLoop.h>
#include <support/TempHome.h>

#include <gtest/gtest.h>

#include <csignal>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace cloudtest {

inline constexpr char StudentClass[] = "Student";
inline constexpr char MomentClass[] = "Moment";

// A record class of the application, as the client sees one.
template <const char* Name> class TestRecord : public Cloud::Object {
public:
    static std::string cloudClassName() { return Name; }
    static std::shared_ptr<TestRecord> create() { return std::shared_ptr<TestRecord>(new TestRecord()); }

protected:
    TestRecord()
        : Cloud::Object(Name)
    {
    }
};

using TestStudent = TestRecord<StudentClass>;
using TestMoment = TestRecord<MomentClass>;

class TestUser : public Cloud::User {
public:
    static std::shared_ptr<TestUser> create() { return std::shared_ptr<TestUser>(new TestUser()); }
    bool hasFetchedStudents { false };
};

inline const std::string Password = "correct horse 42";

// A fresh home, a configured client and the three record classes registered, for each test.
class CloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = std::make_unique<keepsake::testing::TempHome>();
        Cloud::testing::clearFaults();
        Cloud::Client::enableLocalDatastore();
        Cloud::Client::registerSubclass<TestUser>();
        Cloud::Client::registerSubclass<TestStudent>();
        Cloud::Client::registerSubclass<TestMoment>();
        Cloud::Client::setApplicationId(std::string(40, 'A'), std::string(40, 'k'));
        // Reset mails as plain text (the application writes them with its mail formatter).
        Cloud::Client::setResetMailDelivery(
            [](const Cloud::Client::ResetMail& mail) {
                return "To: <" + mail.to + ">\r\nSubject: " + mail.subject + "\r\n\r\n" + mail.body;
            },
            {});
    }

    void TearDown() override
    {
        NS::waitForBackgroundIdle();
        Cloud::testing::clearFaults();
        Cloud::testing::reopenStores();
        m_home.reset();
    }

    // Waits (driving the main loop) until `done` holds.
    template <class Pred> static void settle(Pred done) { ASSERT_TRUE(NS::RunLoop::main().runUntil(done)); }

    // A saved student of each first name, in order.
    static Cloud::ObjectList saveStudents(std::initializer_list<const char*> firstNames)
    {
        Cloud::ObjectList students;
        for (auto name : firstNames) {
            auto student = TestStudent::create();
            student->setObject(name, "firstName");
            EXPECT_TRUE(student->save().succeeded);
            students.push_back(student);
        }
        return students;
    }

    std::shared_ptr<TestUser> signUp(const std::string& email, const std::string& password = Password)
    {
        auto user = TestUser::create();
        user->setUsername(email);
        user->setEmail(email);
        user->setPassword(password);
        user->setObject(std::vector<std::string> {}, "students");
        std::optional<NS::OptionalError> result;
        user->signUpInBackground([&](bool, const NS::OptionalError& error) { result = error; });
        settle([&] { return result.has_value(); });
        EXPECT_FALSE(result && *result) << (result && *result ? (*result)->description() : "");
        return user;
    }

    std::pair<std::shared_ptr<Cloud::User>, NS::OptionalError> logIn(
        const std::string& name, const std::string& password)
    {
        std::optional<std::pair<std::shared_ptr<Cloud::User>, NS::OptionalError>> result;
        Cloud::User::logInWithUsernameInBackground(name, password,
            [&](std::shared_ptr<Cloud::User> user, const NS::OptionalError& error) { result.emplace(user, error); });
        settle([&] { return result.has_value(); });
        return result.value_or(std::pair<std::shared_ptr<Cloud::User>, NS::OptionalError> {});
    }

    std::pair<std::optional<Cloud::ObjectList>, NS::OptionalError> find(
        const std::string& className, std::optional<std::vector<std::string>> ids, bool local)
    {
        auto query = Cloud::Query::queryWithClassName(className);
        if (ids)
            query->whereKeyContainedIn("objectId", *ids);
        if (local)
            query->fromLocalDatastore();
        std::optional<std::pair<std::optional<Cloud::ObjectList>, NS::OptionalError>> result;
        query->findObjectsInBackground([&](std::optional<Cloud::ObjectList> objects, const NS::OptionalError& error) {
            result.emplace(std::move(objects), error);
        });
        settle([&] { return result.has_value(); });
        return result.value_or(std::pair<std::optional<Cloud::ObjectList>, NS::OptionalError> {});
    }

    NS::OptionalError pinAll(Cloud::ObjectList objects)
    {
        std::optional<NS::OptionalError> result;
        Cloud::Object::pinAllInBackground(
            std::move(objects), [&](bool, const NS::OptionalError& error) { result = error; });
        settle([&] { return result.has_value(); });
        return result.value_or(NS::OptionalError {});
    }

    static std::vector<std::string> idsOf(const Cloud::ObjectList& objects)
    {
        std::vector<std::string> ids;
        for (auto& object : objects)
            ids.push_back(object->objectId().value_or("?"));
        return ids;
    }

    std::unique_ptr<keepsake::testing::TempHome> m_home;
};

// A child process tells its parent it finished one step: one byte through the pipe.
inline void acknowledge(int pipeFd)
{
    char ack = 'a';
    if (::write(pipeFd, &ack, 1) != 1)
        ::_exit(2);
}

// Forks a child that reports its steps through a pipe. In the child (0 returned) the parent's stores are
// forgotten and `pipeFds[1]` is the end to write; in the parent `pipeFds[0]` is the end to read. -1 when no child
// could be made.
inline pid_t forkReporting(int (&pipeFds)[2])
{
    if (::pipe(pipeFds) != 0)
        return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        Cloud::testing::forgetAfterFork();
        return 0;
    }
    ::close(pipeFds[1]);
    if (child < 0)
        ::close(pipeFds[0]);
    return child;
}

// Waits for `count` steps of the child, then kills it as a crash would and closes the pipe; its wait status.
inline int killAfter(pid_t child, int pipeFd, int count)
{
    for (int read = 0; read < count; ++read) {
        char ack;
        if (::read(pipeFd, &ack, 1) != 1) {
            ADD_FAILURE() << "the child stopped after " << read << " of " << count << " steps";
            break;
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFd);
    return status;
}

} // namespace cloudtest
