#pragma once

#include <UI/UIKit.h>

#include <NS/NotificationCenter.h>
#include <NS/RunLoop.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace uikit_testing {

// Fresh toolkit state for each test: no first responder or keyboard, no appearance settings, a manual clock,
// animations on the clock, the default screen, a new application state.
struct UIKitTest : ::testing::Test {
    std::shared_ptr<NS::ManualClock> clock = std::make_shared<NS::ManualClock>();

    void SetUp() override
    {
        NS::RunLoop::main().setClock(clock);
        UI::Keyboard::reset();
        UI::resetAppearanceProxies();
        UI::Application::sharedApplication().reset();
        UI::Screen::mainScreen().setBounds(UI::Screen::defaultBounds());
        CA::AnimationSettings::setCompletesImmediately(false);
    }
    void TearDown() override
    {
        UI::Keyboard::reset();
        UI::resetAppearanceProxies();
        UI::Application::sharedApplication().reset();
        NS::RunLoop::main().reset();
        NS::RunLoop::main().setClock(nullptr);
        NS::NotificationCenter::defaultCenter().removeAll();
    }

    void advance(double seconds)
    {
        clock->advance(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
        NS::RunLoop::main().runUntilIdle();
    }
};

// A controller that writes its callbacks into a shared journal as "<name>.<callback>".
class RecordingController : public UI::ViewController {
public:
    static std::shared_ptr<RecordingController> create(
        std::string name, std::shared_ptr<std::vector<std::string>> journal)
    {
        auto controller = std::shared_ptr<RecordingController>(new RecordingController);
        controller->m_name = std::move(name);
        controller->m_journal = std::move(journal);
        return controller;
    }
    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void viewWillLayoutSubviews() override { note("willLayout"); }
    void viewDidLayoutSubviews() override { note("didLayout"); }
    void prepareForSegue(UI::StoryboardSegue& segue, NS::Object*) override
    {
        note("prepare:" + segue.identifier().value_or("-"));
        if (touchDestinationViewInPrepare)
            (void)segue.destinationViewController()->view();
    }

    bool touchDestinationViewInPrepare = false;
    const std::string& name() const { return m_name; }

private:
    RecordingController() = default;
    void note(const std::string& what) { m_journal->push_back(m_name + "." + what); }
    std::string m_name;
    std::shared_ptr<std::vector<std::string>> m_journal;
};

// The journal without layout entries (most ordering checks ignore them).
inline std::vector<std::string> withoutLayout(const std::vector<std::string>& journal)
{
    std::vector<std::string> result;
    for (auto& entry : journal) {
        if (entry.find("Layout") == std::string::npos)
            result.push_back(entry);
    }
    return result;
}

// The first error of opening a storyboard from `json`, making its initial scene and loading that scene's view;
// empty when all three went well.
inline NS::OptionalError storyboardError(const std::string& json, const std::string& name)
{
    auto opened = UI::Storyboard::storyboardWithJSON(json, name);
    if (!opened)
        return opened.error();
    auto controller = (*opened)->instantiateInitialViewController();
    if (!controller)
        return controller.error();
    if (!*controller)
        return std::nullopt;
    EXPECT_TRUE((*controller)->view()) << "a view that failed to load still gives a view";
    return (*controller)->viewLoadError();
}

} // namespace uikit_testing
