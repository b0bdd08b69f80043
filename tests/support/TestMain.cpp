// Entry point of every test program: binds the main thread, gives the whole program a temporary
// KEEPSAKE_HOME, and clears the main loop between tests.
#include "TempHome.h"

#include <NS/RunLoop.h>
#include <NS/Settings.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ResetLoopListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        NS::waitForBackgroundIdle();
        NS::RunLoop::main().reset();
    }
};

}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    NS::RunLoop::main().bindToCurrentThread();
    auto home = keepsake::testing::makeTempDir("keepsake-home");
    setenv("KEEPSAKE_HOME", home.c_str(), 1);
    NS::setKeepsakeHomeForTesting(home);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetLoopListener);
    return RUN_ALL_TESTS();
}
