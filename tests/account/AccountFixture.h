#pragma once

#include "support/TempHome.h"

#include <Cloud/Testing.h>
#include <Testing/Driver.h>
#include <UI/AlertController.h>
#include <UI/TextField.h>
#include <UI/ViewController.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The program started as `keepsake` starts it (the real delegate, storyboard and backend, in a fresh home),
// driven through its window as a teacher would.
class AccountTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program; `configLines` are extra lines of keepsake.conf.
    void launch(const std::string& configLines = {});
    // Ends the program as a quit would, keeping the home (the next launch() starts it again).
    void quit();

    Testing::Driver& driver() { return *m_driver; }
    // Lets background work (the backend) and the main loop finish, then lays out.
    void settle();
    // The controller at the top: the presented chain followed from the window's root.
    std::shared_ptr<UI::ViewController> topController() const;
    // The alert on top, or null.
    std::shared_ptr<UI::AlertController> alert() const;
    // The alert's title and message, or "" when none shows.
    std::string alertText() const;

    // The text field connected to the outlet `outlet` of the controller on top.
    std::shared_ptr<UI::TextField> field(const std::string& outlet) const;
    // Taps the field with that outlet name and types `text` into it.
    void typeInto(const std::string& outlet, const std::string& text);

    // Signs a teacher up straight through the backend (not the screen) and logs out again.
    void createAccount(const std::string& email, const std::string& password);

    keepsake::testing::TempHome m_home;
    std::unique_ptr<Testing::Driver> m_driver;
};
