#pragma once

#include "support/TempHome.h"

#include "model/User.h"

#include <CG/Image.h>
#include <Cloud/Cloud.h>
#include <Cloud/Testing.h>
#include <NS/Log.h>
#include <NS/RunLoop.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

class Moment;

// A fresh home with the embedded backend, the four record classes registered as start-up registers them, and
// helpers to sign a teacher up and to wait for completions on the main loop.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Signs a new teacher up and returns the current user.
    std::shared_ptr<User> signUp(const std::string& email = "teacher@example.com");
    // Runs the main loop until `done` holds; fails the test when it never does.
    static void waitUntil(const std::function<bool()>& done);
    // A small photo.
    static CG::ImagePtr photo(std::uint8_t shade = 200);
    // The stored moment with this id, found through a query; null when there is none.
    static std::shared_ptr<Moment> momentById(const std::string& id);
    // The moment last added to the teacher's untagged list.
    static std::shared_ptr<Moment> lastUntagged(const User& user);

    keepsake::testing::TempHome m_home;
};

// A callback's result and how often it came.
template <class T> struct Answer {
    std::optional<T> value;
    int calls { 0 };
    auto callback()
    {
        return [this](T v) {
            value = std::move(v);
            ++calls;
        };
    }
};
