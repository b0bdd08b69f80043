/*
 * Checks that Class::createClass makes Class records whose "teacher" is the user and lists their
 * ids under the user's "classes" key, logging one line each; with nobody signed up it saves and
 * prints nothing.
 */
#include "RecordFixture.h"

#include "model/Class.h"

TEST_F(RecordTest, CreateClassLinksItToTheTeacher)
{
    auto user = signUp();
    NS::LogCapture log;
    // Even with null, this call yields a class for the signed-up user: the wait below expects two
    // listed ids.
    Class::createClass(nullptr);
    Class::createClass(user);
    waitUntil([&] { return user->idListForKey("classes").value_or(std::vector<std::string> {}).size() == 2; });
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(log.out(), "Created Class\nCreated Class\n");
    EXPECT_FALSE(user->isDirty());

    auto query = Cloud::Query::queryWithClassName("Class");
    query->whereKeyContainedIn("objectId", user->idListForKey("classes").value());
    auto classes = query->findObjects().first.value();
    ASSERT_EQ(classes.size(), 2u);
    for (auto& theClass : classes) {
        EXPECT_TRUE(std::dynamic_pointer_cast<Class>(theClass));
        EXPECT_EQ(theClass->objectForKey("teacher")->objectValue(), user);
    }
}

TEST_F(RecordTest, CreateClassNeedsATeacher)
{
    NS::LogCapture log;
    Class::createClass();
    NS::RunLoop::main().runUntilIdle();
    // log.all() takes every output, so not even an error line is printed.
    EXPECT_EQ(log.all(), "");
    EXPECT_TRUE(Cloud::testing::backendRecords("Class").empty());
}
