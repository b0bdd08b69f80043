/*
 * Tests ScriptRunner, which turns a line-based script into steps and runs them through a Driver.
 * parse returns the steps or leaves them empty and fills `error` with "line N: ..." text. run
 * performs steps in order and stops at the first failure, writing "script: line N: <step> failed
 * (<argument>)" and returning 1; a clean run returns 0. runFile and runScriptOnKeyWindow take the
 * script from a file path.
 */
#include "DriverFixture.h"

#include <Testing/ScriptRunner.h>
#include <UI/AlertController.h>

#include "support/TempHome.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using driver_testing::DriverTest;
using Testing::ScriptRunner;

TEST(ScriptParsing, StepsAndErrors)
{
    struct Case {
        const char* script;
        std::size_t steps;
        const char* error; // empty when it parses
    };
    // Comment lines, blank lines and a trailing \r are skipped, but lines are still counted; any
    // error leaves zero steps, even when earlier lines parsed.
    const Case cases[] = {
        { "tap \"Log In\"\n  # comment\n\ntype \"a \\\"b\\\"\\n\"\nwait\nwait 0.5\ndump\nsnapshot \"x.png\"\n", 6, "" },
        { "scroll table -120\nalert Okay\r\n", 2, "" },
        { "scroll picker 80 0\nexpect \"Saved\"\nabsent Saved\nalert-text \"Save failed.\"\n", 4, "" },
        { "scroll picker 80 far\n", 0, "line 1: scroll needs a distance in points" },
        { "scroll picker 1 2 3\n", 0, "line 1: wrong number of arguments for \"scroll\"" },
        { "expect\n", 0, "line 1: wrong number of arguments for \"expect\"" },
        { "wait\nalert-text a b\n", 0, "line 2: wrong number of arguments for \"alert-text\"" },
        { "tap \"Log In\n", 0, "line 1: unterminated quoted text" },
        { "wait\njump \"x\"\n", 0, "line 2: unknown step \"jump\"" },
        { "tap\n", 0, "line 1: wrong number of arguments for \"tap\"" },
        { "tap a b\n", 0, "line 1: wrong number of arguments for \"tap\"" },
        { "scroll table far\n", 0, "line 1: scroll needs a distance in points" },
        { "wait -1\n", 0, "line 1: wait takes a number of seconds" },
    };
    for (const auto& c : cases) {
        std::istringstream in(c.script);
        std::string error;
        auto steps = ScriptRunner::parse(in, error);
        EXPECT_EQ(error, c.error) << c.script;
        EXPECT_EQ(steps.size(), c.steps) << c.script;
    }
    // Within quotes, \" and \n are decoded into the argument text.
    std::istringstream in("type \"a \\\"b\\\"\\n\"");
    std::string error;
    auto steps = ScriptRunner::parse(in, error);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].arguments[0], "a \"b\"\n");
}

TEST_F(DriverTest, ScriptRunsStepsAndStopsAtTheFirstFailure)
{
    Testing::Driver driver(window);
    ScriptRunner runner(driver);
    auto folder = keepsake::testing::makeTempDir("script");
    std::istringstream script("tap Save\ntap \"field\"\ntype \"hi\"\nwait\nsnapshot \"" + folder
        + "/shot.png\"\ndump \"" + folder + "/tree.txt\"\ntap \"Missing\"\ntap Save\n");
    std::ostringstream out;
    EXPECT_EQ(runner.run(script, out), 1);
    EXPECT_EQ(out.str(), "script: line 7: tap failed (\"Missing\")\n");
    EXPECT_EQ(saves, 1); // the step after the failure did not run
    EXPECT_EQ(field->typed, "hi");
    // snapshot and dump both wrote to the paths given as their arguments.
    EXPECT_TRUE(std::filesystem::exists(folder + "/shot.png"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/tree.txt"));

    std::ostringstream missing;
    // A file that cannot be read makes the run fail with 1.
    EXPECT_EQ(runner.runFile(folder + "/none.txt", missing), 1);
    std::istringstream good("dump\n");
    std::ostringstream dumped;
    // Without a path, dump writes the tree to the output stream.
    EXPECT_EQ(runner.run(good, dumped), 0);
    EXPECT_NE(dumped.str().find("\"Moments\""), std::string::npos);

    // The same through the application's key window, as a headless run does.
    std::ofstream(folder + "/tap.txt") << "tap Save\n";
    std::ostringstream quiet;
    // The fixture made its window key in SetUp, so this taps the same Save button; the first run
    // already counted 1, giving 2.
    EXPECT_EQ(Testing::runScriptOnKeyWindow(folder + "/tap.txt", quiet), 0) << quiet.str();
    EXPECT_EQ(saves, 2);
}

TEST_F(DriverTest, ScriptChecksFailWithTheirLineNumber)
{
    Testing::Driver driver(window);
    ScriptRunner runner(driver);
    struct Case {
        std::string script;
        std::string output; // empty when the script passes
    };
    const Case cases[] = {
        { "expect Moments\nabsent \"Nothing here\"\nexpect Save\n", "" },
        { "expect Moments\n\n# the title\nabsent Moments\n", "script: line 4: absent failed (\"Moments\")\n" },
        { "expect \"Moment\"\n", "script: line 1: expect failed (\"Moment\")\n" },
        { "alert-text Oops\n", "script: line 1: alert-text failed (\"Oops\")\n" },
        { "tap Save\nexpect saveButton\n", "script: line 2: expect failed (\"saveButton\")\n" }, // text, not a query
    };
    for (const auto& c : cases) {
        std::istringstream script(c.script);
        std::ostringstream out;
        // A case passes exactly when no output is expected.
        EXPECT_EQ(runner.run(script, out), c.output.empty() ? 0 : 1) << c.script;
        EXPECT_EQ(out.str(), c.output) << c.script;
    }

    // An alert's title and message; the screen below still shows its texts.
    auto alert = UI::AlertController::create("Save failed.", "Try again.");
    alert->addAction(UI::AlertAction::create("OK", UI::AlertActionStyle::Default));
    screen->presentViewController(alert, false);
    std::istringstream script("alert-text \"Save failed.\"\nalert-text \"Try again.\"\nexpect Moments\nalert "
                              "OK\nalert-text \"Save failed.\"\n");
    std::ostringstream out;
    EXPECT_EQ(runner.run(script, out), 1);
    EXPECT_EQ(out.str(), "script: line 5: alert-text failed (\"Save failed.\")\n");
}

} // namespace
