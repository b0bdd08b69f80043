#include "CloudTestSupport.h"

#include <NS/Log.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>

#include <string>

using namespace cloudtest;

namespace {

class RobustnessTest : public CloudTest {
protected:
    static bool readsAsObject(const std::string& text)
    {
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        return !parsed.is_discarded() && parsed.is_object();
    }

    // Records with escapes, numbers and marks put in at random places: a fixed draw, so each run sees the same.
    static std::vector<std::string> generatedTexts()
    {
        const std::vector<std::string> records { R"({"a":[0,-1,12.5,-0.25e+3,true,null,{}],"b":{"c":[[]]}})",
            R"({"a":"\t\u00e9\uD83D\uDE42","n":1234567890123})" };
        const std::vector<std::string> pieces { "\\ud800", "\\uDC00", "\\uD83D", "\\uDE42", "1e999", "1e-999", "9e308",
            std::string(320, '9'), "e", "-", ".", "0", "\"", "\\", "\xEF\xBB\xBF", "\xED\xA0\x80", "\xC3" };
        std::mt19937 draw(20240611);
        std::vector<std::string> texts;
        for (int i = 0; i < 120; ++i) {
            auto text = records[draw() % records.size()];
            for (int edit = 0; edit < 2; ++edit)
                text.insert(draw() % (text.size() + 1), pieces[draw() % pieces.size()]);
            texts.push_back(text);
        }
        return texts;
    }

    static std::string nested(int levels)
    {
        return R"({"firstName":"Deep","tags":)" + std::string(static_cast<std::size_t>(levels), '[')
            + std::string(static_cast<std::size_t>(levels), ']') + "}";
    }
};

// A queued save that no longer parses is set aside (reported once by its request id, never its content); the
// saves behind it go on, and a blocking save of the same record is not held up by it.
TEST_F(RobustnessTest, UnreadableQueuedSaveIsSetAsideAndTheQueueGoesOn)
{
    signUp("queue@example.org");
    auto student = TestStudent::create();
    student->setObject("Ada", "firstName");
    ASSERT_TRUE(student->save().succeeded);
    auto other = TestStudent::create();
    other->setObject("Grace", "firstName");
    ASSERT_TRUE(other->save().succeeded);

    Cloud::testing::setReachable(false);
    std::vector<std::optional<NS::OptionalError>> results(3);
    student->setObject("Secret-Note-4410", "notes");
    student->saveEventually([&](bool, const NS::OptionalError& error) { results[0] = error; });
    other->setObject("second", "notes");
    other->saveEventually([&](bool, const NS::OptionalError& error) { results[1] = error; });
    other->setObject("third", "lastName");
    other->saveEventually([&](bool, const NS::OptionalError& error) { results[2] = error; });
    NS::waitForBackgroundIdle();
    ASSERT_EQ(Cloud::testing::queuedSaveCount(), 3u);

    for (auto damaged : { std::string(R"({"notes":"Secret-Note-4410)"), nested(30000) }) {
        SCOPED_TRACE(damaged.size());
        Cloud::testing::overwriteQueuedChanges(0, damaged);
        NS::LogCapture capture;
        if (damaged.size() > 100) {
            // The first damaged row is already aside: this one is a new save of the record.
            student->setObject("again", "notes");
            student->saveEventually();
            NS::waitForBackgroundIdle();
            Cloud::testing::overwriteQueuedChanges(Cloud::testing::queuedSaveCount() - 1, damaged);
        }
        Cloud::testing::setReachable(true);
        NS::waitForBackgroundIdle();
        EXPECT_EQ(Cloud::testing::queuedSaveCount(), 0u);
        EXPECT_FALSE(capture.contains("Secret-Note-4410"));
        EXPECT_TRUE(capture.contains("kept aside"));
        Cloud::testing::setReachable(false);
    }
    Cloud::testing::setReachable(true);
    EXPECT_EQ(Cloud::testing::setAsideSaveCount(), 2u) << "kept for inspection";
    settle([&] { return results[0] && results[1] && results[2]; });
    EXPECT_TRUE(Cloud::isError(*results[0], Cloud::ErrorCode::StoreCorrupt));
    EXPECT_FALSE(*results[1]);
    EXPECT_FALSE(*results[2]);
    auto rows = Cloud::testing::backendRecords("Student");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["data"]["notes"], "second");
    EXPECT_EQ(rows[1]["data"]["lastName"], "third");

    // A blocking save of the record whose queued save was set aside goes through.
    student->setObject("now", "notes");
    EXPECT_TRUE(student->save().succeeded);
    EXPECT_EQ(Cloud::testing::backendRecords("Student")[0]["data"]["notes"], "now");
}

// A stored record nested far deeper than any value may be is left out of every find (backend and pinned) and
// reported like any unreadable record; its neighbours still load, and nothing overflows the stack.
TEST_F(RobustnessTest, DeeplyNestedStoredRecordIsLeftOut)
{
    signUp("deep@example.org");
    auto students = saveStudents({ "Ada", "Grace" });
    ASSERT_FALSE(pinAll(students));
    auto deepId = *students[0]->objectId();
    for (int levels : { 30000, 40 }) {
        SCOPED_TRACE(levels);
        Cloud::testing::overwriteBackendRecord(deepId, nested(levels));
        Cloud::testing::overwritePinnedRecord(deepId, nested(levels));
        Cloud::testing::reopenStores(); // nothing cached: the stored text is read again
        for (bool local : { false, true }) {
            NS::LogCapture capture;
            auto [found, error] = find("Student", std::nullopt, local);
            ASSERT_FALSE(error);
            EXPECT_EQ(idsOf(*found), std::vector<std::string> { *students[1]->objectId() }) << "local " << local;
            EXPECT_TRUE(capture.contains("cannot be read"));
        }
    }
    // A record nested as deep as values may be still loads.
    Cloud::testing::overwriteBackendRecord(deepId, nested(17));
    Cloud::testing::reopenStores();
    EXPECT_EQ(find("Student", std::nullopt, false).first->size(), 2u);
}

// A stored text is handed on only when it reads as one JSON object, as the client would parse it: anything else
// is left out of both finds (backend and pinned) and reported, and its neighbour still loads.
TEST_F(RobustnessTest, OnlyStoredTextThatReadsAsOneObjectIsHandedOn)
{
    signUp("texts@example.org");
    auto students = saveStudents({ "Ada", "Grace" });
    ASSERT_FALSE(pinAll(students));
    auto id = *students[0]->objectId();
    struct Case {
        std::string text;
        bool readable;
    };
    std::vector<Case> cases {
        { "{}", true },
        { " \t\r\n{ \"a\" : [ ] }\n", true },
        { R"({"a":[0,-1,12.5,-0.25e+3,1E-2,true,false,null,{}],"b":{"c":[[]]}})", true },
        { R"({"a":"\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE42"})", true },
        { "{\"name\":\"Zo\xC3\xA9 \xF0\x9F\x99\x82\"}", true },
        { "", false },
        { "[]", false },
        { R"("text")", false },
        { "{", false },
        { R"({"a":1,})", false },
        { R"({"a" 1})", false },
        { R"({"a":1 "b":2})", false },
        { R"({a:1})", false },
        { R"({"a":[1,2})", false },
        { R"({"a":01})", false },
        { R"({"a":1.})", false },
        { R"({"a":.5})", false },
        { R"({"a":-})", false },
        { R"({"a":1e})", false },
        { R"({"a":+1})", false },
        { R"({"a":tru})", false },
        { R"({"a":NaN})", false },
        { R"({"a":"\x"})", false },
        { R"({"a":"\u12"})", false },
        { "{\"a\":\"tab\there\"}", false },
        { "{\"a\":\"caf\xC3\"}", false },
        { "{\"a\":\"\xED\xA0\x80\"}", false },
        { R"({"a":1} {})", false },
        { R"({"a":1}x)", false },
        { R"({"a":"open)", false },
        // What the parser alone settles: whole surrogate pairs only, numbers that fit a finite double, a
        // byte-order mark before the object.
        { R"({"a":"\ud800"})", false },
        { R"({"a":"\udc00x"})", false },
        { R"({"a":"\uD83D\u0041"})", false },
        { R"({"\uDE42":1})", false },
        { R"({"a":1e999})", false },
        { R"({"a":-12.5E+400})", false },
        { "{\"a\":" + std::string(400, '7') + "}", false },
        { R"({"a":1e308,"b":1e-999,"c":12345678901234567890123})", true },
        { "\xEF\xBB\xBF{\"a\":1}", true },
    };
    for (auto& c : generatedTexts())
        cases.push_back({ c, readsAsObject(c) });
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readsAsObject(c.text), c.readable) << "the client's own parser agrees";
        Cloud::testing::overwriteBackendRecord(id, c.text);
        Cloud::testing::overwritePinnedRecord(id, c.text);
        for (bool local : { false, true }) {
            NS::LogCapture capture;
            auto [found, error] = find("Student", idsOf(students), local);
            ASSERT_FALSE(error);
            auto expected = c.readable ? idsOf(students) : std::vector<std::string> { *students[1]->objectId() };
            EXPECT_EQ(idsOf(*found), expected) << "local " << local;
            EXPECT_EQ(capture.contains("cannot be read"), !c.readable) << "local " << local;
        }
    }
}

// Text that is not UTF-8 is refused by the save with an error naming the key, before any file is uploaded;
// nothing is stored, nothing is queued, and the store is not called damaged.
TEST_F(RobustnessTest, TextThatIsNotUTF8IsRefusedNamingTheKey)
{
    signUp("text@example.org");
    const std::string bad = "caf\xC3"; // cut in the middle of a character
    struct Case {
        const char* name;
        Cloud::Value value;
    };
    for (auto c : { Case { "text", Cloud::Value(bad) },
             Case { "list", Cloud::Value(Cloud::Value::List { Cloud::Value("ok"), Cloud::Value("\xED\xA0\x80") }) },
             Case { "overlong", Cloud::Value(std::string("\xC0\xAF")) } }) {
        SCOPED_TRACE(c.name);
        for (bool eventually : { false, true }) {
            auto moment = TestMoment::create();
            moment->setObject(Cloud::File::fileWithName("voice.caf", NS::Data::fromString("caf bytes")), "voiceData");
            moment->setObject(c.value, "notes");
            NS::OptionalError error;
            if (eventually) {
                std::optional<NS::OptionalError> result;
                moment->saveEventually([&](bool, const NS::OptionalError& e) { result = e; });
                settle([&] { return result.has_value(); });
                error = *result;
            } else {
                error = moment->save().error;
            }
            ASSERT_TRUE(error);
            EXPECT_TRUE(Cloud::isError(error, Cloud::ErrorCode::InvalidValue)) << error->description();
            EXPECT_NE(error->localizedDescription.find("\"notes\""), std::string::npos) << error->localizedDescription;
            EXPECT_FALSE(moment->objectId());
            EXPECT_FALSE(moment->objectForKey("voiceData")->fileValue()->url()) << "no file uploaded";
        }
    }
    EXPECT_TRUE(Cloud::testing::backendRecords("Moment").empty());
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 0u);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(Cloud::testing::fileStorePath(), ec));

    auto fine = TestMoment::create();
    fine->setObject("café ✓", "notes");
    EXPECT_TRUE(fine->save().succeeded);
}

} // namespace
