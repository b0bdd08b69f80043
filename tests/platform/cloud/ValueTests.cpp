/*
 * Checks that Cloud::Value keeps its kind and contents when stored on a record and read back, and
 * how values of different kinds compare. The main test puts every kind of value on one student
 * record and saves it, either at once or through the eventual-save queue. It then pins the record,
 * reopens the stores and reads the record back from the backend and from the device store,
 * checking every key. Smaller tests compare integers, bools, doubles and lists without any store,
 * and check how unsaved records and references to them behave.
 */
#include "CloudTestSupport.h"

#include <cmath>
#include <limits>

using namespace cloudtest;
using Cloud::Value;

namespace {

// One case: the key the value is stored under, the value written, and the kind expected back.
// Object values are checked by id and class, not by equality.
struct RoundTrip {
    const char* name;
    Value value;
    Value::Type type;
};

class ValueTest : public CloudTest { };

// Every kind of value comes back from the backend and from the device store with its kind and value, saved at
// once or eventually (queued as text and sent later).
TEST_F(ValueTest, KeepsKindAndValueThroughBothStores)
{
    // The whole round trip runs twice. Each pass reopens the stores and signs up under its own
    // address.
    for (bool eventually : { false, true }) {
        SCOPED_TRACE(eventually ? "saved eventually" : "saved at once");
        Cloud::testing::reopenStores();
        auto teacher = signUp(eventually ? "kinds-later@example.org" : "kinds@example.org");
        // The cases cover edges: quotes, backslashes, control characters and multi-byte characters
        // in text and in list items; empty text and an empty list; zero and false; a whole 1.0
        // that must stay a Double; infinity; the int64 maximum; a mixed list holding a nested
        // empty list; a date with millisecond precision; and a reference to the signed-up teacher.
        std::vector<RoundTrip> cases {
            { "text", Value("Ada"), Value::Type::String },
            { "escaped", Value("say \"hi\" \\ back\n\ttab \x01\x1f \u00e9\u2713 \xf0\x9f\x99\x82 </"),
                Value::Type::String },
            { "escapedIds", Value(std::vector<std::string> { "\"", "\\", "\n", "" }), Value::Type::List },
            { "emptyText", Value(""), Value::Type::String },
            { "one", Value(1), Value::Type::Integer },
            { "zero", Value(0), Value::Type::Integer },
            { "yes", Value(true), Value::Type::Bool },
            { "no", Value(false), Value::Type::Bool },
            { "wholeDouble", Value(1.0), Value::Type::Double },
            { "double", Value(-2.5), Value::Type::Double },
            { "infinite", Value(std::numeric_limits<double>::infinity()), Value::Type::Double },
            { "big", Value(std::numeric_limits<std::int64_t>::max()), Value::Type::Integer },
            { "ids", Value(std::vector<std::string> { "a1", "b2" }), Value::Type::List },
            { "emptyList", Value(std::vector<std::string> {}), Value::Type::List },
            { "mixed", Value(Value::List { Value(1), Value(true), Value("x"), Value(Value::List {}) }),
                Value::Type::List },
            { "date", Value(NS::Date::fromMillisecondsSince1970(1700000000123)), Value::Type::Date },
            { "teacher", Value(teacher), Value::Type::Object },
        };
        auto student = TestStudent::create();
        if (eventually) {
            student->setObject("unsent", "text");
            // A direct save first gives the record an id, so it can be pinned before anything is
            // queued.
            ASSERT_TRUE(student->save().succeeded);
            ASSERT_FALSE(pinAll({ student })); // the queued changes are merged into the pinned copy
            // Every case is queued in one eventual save, then "text" is changed to "Ada" and
            // queued again. The value read back for "text" must therefore be "Ada", from the later
            // save.
            for (auto& c : cases)
                student->setObject(c.value, c.name);
            student->setObject("unsent", "text");
            student->saveEventually();
            student->setObject("Ada", "text");
            student->saveEventually();
            // Background work must finish before draining, and the zero count shows every queued
            // save was sent before anything is read back.
            NS::waitForBackgroundIdle();
            Cloud::testing::drainEventualSaves();
            ASSERT_EQ(Cloud::testing::queuedSaveCount(), 0u);
        } else {
            for (auto& c : cases)
                student->setObject(c.value, c.name);
            ASSERT_TRUE(student->save().succeeded);
        }
        // The id exists here because a save succeeded in either branch.
        auto id = *student->objectId();
        // Pinning puts the record in the device store, so the local read further down has
        // something to find.
        ASSERT_FALSE(pinAll({ student }));
        // Dropping the only handle means the record can only come back through a store read.
        student.reset();

        for (bool local : { false, true }) {
            SCOPED_TRACE(local ? "device store" : "backend");
            Cloud::testing::reopenStores(); // nothing cached: every value is read back from the store
            auto [found, error] = find("Student", std::vector<std::string> { id }, local);
            ASSERT_FALSE(error);
            ASSERT_EQ(found->size(), 1u);
            auto record = (*found)[0];
            EXPECT_TRUE(std::dynamic_pointer_cast<TestStudent>(record)) << "a registered class comes back as itself";
            for (auto& c : cases) {
                SCOPED_TRACE(c.name);
                auto value = record->objectForKey(c.name);
                ASSERT_TRUE(value);
                EXPECT_EQ(value->type(), c.type);
                // A reference comes back as a different instance, so it is matched by object id
                // and by its registered user class.
                if (c.type == Value::Type::Object) {
                    EXPECT_EQ(value->objectValue()->objectId(), teacher->objectId());
                    EXPECT_TRUE(value->objectAs<TestUser>())
                        << "the user record comes back as the registered user class";
                } else {
                    // Value's equality also compares kinds, so an Integer read back as a Double
                    // would fail here.
                    EXPECT_TRUE(*value == c.value);
                }
            }
            // A key that was never set reads as empty, and a freshly loaded record has no pending
            // changes.
            EXPECT_FALSE(record->objectForKey("neverWritten"));
            EXPECT_FALSE(record->isDirty());
        }
    }
}

// Values of different kinds never compare equal, and an accessor for another kind returns empty.
// stringList succeeds only when every element is text. NaN is checked with isnan because NaN never
// equals itself.
TEST(ValueKinds, IntegerBoolAndDoubleStayDistinct)
{
    EXPECT_FALSE(Value(1) == Value(true));
    EXPECT_FALSE(Value(1) == Value(1.0));
    EXPECT_FALSE(Value(1).boolValue());
    EXPECT_FALSE(Value(true).integerValue());
    EXPECT_EQ(Value(std::vector<std::string> {}).stringList(), std::vector<std::string> {});
    EXPECT_FALSE(Value(Value::List { Value("a"), Value(1) }).stringList()) << "a list of texts only";
    EXPECT_TRUE(std::isnan(*Value(std::nan("")).doubleValue()));
}

// Copies of a value share its list; lists still compare by their elements, whoever made them.
TEST(ValueKinds, ListsCompareByTheirElements)
{
    Value list(Value::List { Value("a"), Value(1) });
    auto copy = list;
    EXPECT_EQ(copy.listValue(), list.listValue()) << "a copy shares the list";
    EXPECT_TRUE(copy == Value(Value::List { Value("a"), Value(1) }));
    EXPECT_FALSE(list == Value(Value::List { Value("a"), Value(true) }));
    EXPECT_FALSE(list == Value(Value::List { Value("a") }));
    // An empty list is not equal to an empty string.
    EXPECT_FALSE(Value(Value::List {}) == Value(std::string()));
    // A list built from strings equals a list built from text values.
    EXPECT_TRUE(Value(std::vector<std::string> { "x" }) == Value(Value::List { Value("x") }));
}

// A new record has no id, creation date or keys until something is set, and setting a key marks it
// dirty.
TEST_F(ValueTest, UnsavedRecordHasNoIdDateOrKeys)
{
    auto student = TestStudent::create();
    EXPECT_FALSE(student->objectId());
    EXPECT_FALSE(student->createdAt());
    EXPECT_TRUE(student->allKeys().empty());
    student->setObject("x", "firstName");
    EXPECT_TRUE(student->isDirtyForKey("firstName"));
}

// A save that references a record without an id fails with InvalidValue. The record stays without
// an id and its key stays dirty, so the save can be retried.
TEST_F(ValueTest, ReferenceToUnsavedRecordFailsTheSaveAndKeepsKeys)
{
    signUp("refs@example.org");
    auto moment = TestMoment::create();
    moment->setObject(TestStudent::create(), "student");
    auto outcome = moment->save();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(Cloud::isError(outcome.error, Cloud::ErrorCode::InvalidValue));
    EXPECT_FALSE(moment->objectId());
    EXPECT_TRUE(moment->isDirtyForKey("student"));
}

} // namespace
