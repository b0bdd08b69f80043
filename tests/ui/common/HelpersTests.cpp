/*
 * Checks the behaviour of the UI helper functions through their visible effects. removeObject
 * drops the first equal element. initWithColor fills an image sized in pixels by the main screen
 * scale. rotate360Degrees adds one animation that runs once. presentAlertWithTitle shows an alert
 * with a single cancel button. addStatusBarStyle leaves the application and the controller
 * untouched. The screen scale, the main run loop's clock and the shared application are
 * process-wide, so each test that changes one sets it back before it ends.
 */
#include "ui/common/Array+RemoveObject.h"
#include "ui/common/UIImage+Color.h"
#include "ui/common/UIView+Rotation.h"
#include "ui/common/UIViewController+Helpers.h"

#include <CA/Layer.h>
#include <NS/RunLoop.h>
#include <UI/AlertController.h>
#include <UI/Application.h>
#include <UI/Window.h>

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// Each case states the list, the text removed and the list expected; equal entries, absent text,
// case and accents are all compared exactly.
TEST(RemoveObject, TextsTable)
{
    struct Case {
        Texts list;
        std::string removed;
        Texts expected;
    } cases[] = {
        { { "Art", "Math", "Art" }, "Art", { "Math", "Art" } }, // only the first of two equal entries
        { { "Art", "Math" }, "Music", { "Art", "Math" } }, // absent: unchanged
        { {}, "Art", {} }, // empty list
        { { "Art", "Math", "Science" }, "Math", { "Art", "Science" } }, // order of the others kept
        { { "art", "Art" }, "Art", { "art" } }, // case matters
        { { "Café", "Cafe" }, "Cafe", { "Café" } }, // compared by characters
    };
    for (auto& c : cases) {
        // Works on a copy so the table's own list stays as written for the comparison.
        auto list = c.list;
        removeObject(list, c.removed);
        EXPECT_EQ(list, c.expected) << "removing " << c.removed;
    }
}

// shared_ptr equality compares pointers, so twin is a separate element from a even though both
// hold "Ada"; removing twin must leave a in place.
TEST(RemoveObject, RecordsCompareByIdentity)
{
    struct Record {
        std::string name;
    };
    auto a = std::make_shared<Record>(Record { "Ada" });
    auto twin = std::make_shared<Record>(Record { "Ada" });
    auto b = std::make_shared<Record>(Record { "Ben" });
    std::vector<std::shared_ptr<Record>> selected { a, b, twin };
    removeObject(selected, twin);
    EXPECT_EQ(selected, (std::vector<std::shared_ptr<Record>> { a, b }));
}

// Pixel size is the point size times the screen scale, while the image's own scale stays 1. For
// example, {2, 2} at scale 3 gives 6 x 6 pixels. A zero width or height gives no image.
TEST(ColorImage, SizesAndScales)
{
    struct Case {
        CG::Color color;
        CG::Size size;
        double screenScale;
        bool made;
        int pixelWidth, pixelHeight;
    } cases[] = {
        { CG::Color::rgba(0, 0, 0, 0.3), { 1, 1 }, 2, true, 2, 2 }, // the selected-cell background
        { CG::Color::redColor(), { 3, 1 }, 1, true, 3, 1 },
        { CG::Color::whiteColor(), { 2, 2 }, 3, true, 6, 6 },
        { CG::Color::redColor(), { 0, 0 }, 2, false, 0, 0 },
        { CG::Color::redColor(), { 4, 0 }, 2, false, 0, 0 },
    };
    for (auto& c : cases) {
        CG::setMainScreenScale(c.screenScale);
        auto image = initWithColor(c.color, c.size);
        // A mismatch in whether an image was made stops the test, since the pixel checks below
        // would read a null image.
        ASSERT_EQ(image != nullptr, c.made) << c.size.width << "x" << c.size.height;
        if (!image)
            continue;
        EXPECT_EQ(image->scale(), 1.0);
        EXPECT_EQ(image->pixelWidth(), c.pixelWidth);
        EXPECT_EQ(image->pixelHeight(), c.pixelHeight);
        EXPECT_EQ(image->size().width, c.pixelWidth);
        // Samples the bottom-right pixel so the check covers the far corner of the fill, not only
        // the origin.
        auto pixel = image->pixelAt(c.pixelWidth - 1, c.pixelHeight - 1);
        EXPECT_NEAR(pixel.red, c.color.red, 0.01);
        EXPECT_NEAR(pixel.alpha, c.color.alpha, 0.01);
    }
    // Scale 2 with the default size gives 2 pixels wide, so the default is one point wide.
    CG::setMainScreenScale(2);
    auto defaulted = initWithColor(CG::Color::blackColor());
    ASSERT_TRUE(defaulted);
    EXPECT_EQ(defaulted->pixelWidth(), 2);
}

// Counts starts and keeps the finished flag of each stop, in order; the test reads only the stops.
class Recorder : public CA::AnimationDelegate {
public:
    void animationDidStart(CA::Animation&) override { ++started; }
    void animationDidStop(CA::Animation&, bool finished) override { stopped.push_back(finished); }
    int started { 0 };
    std::vector<bool> stopped;
};

TEST(Rotation, DefaultsAndDelegate)
{
    // A manual clock makes the animation's time pass only when the test advances it; the shared
    // run loop gets a system clock back at the end.
    auto clock = std::make_shared<NS::ManualClock>();
    NS::RunLoop::main().setClock(clock);
    struct Case {
        std::optional<double> duration;
        bool withDelegate;
        double expectedDuration;
    } cases[] = { { std::nullopt, false, 1.0 }, { 0.5, true, 0.5 } };
    for (auto& c : cases) {
        auto view = UI::View::create({ 0, 0, 40, 40 });
        auto recorder = std::make_shared<Recorder>();
        if (c.duration)
            rotate360Degrees(*view, *c.duration, c.withDelegate ? recorder : nullptr);
        else
            rotate360Degrees(*view);
        auto keys = view->layer()->animationKeys();
        ASSERT_EQ(keys.size(), 1u);
        auto animation = std::dynamic_pointer_cast<CA::BasicAnimation>(view->layer()->animationForKey(keys[0]));
        ASSERT_TRUE(animation);
        EXPECT_EQ(animation->keyPath(), "transform.rotation");
        EXPECT_EQ(animation->fromValue(), 0.0);
        EXPECT_DOUBLE_EQ(*animation->toValue(), 1.5 * std::numbers::pi); // three quarters of a turn
        EXPECT_EQ(animation->duration(), c.expectedDuration);
        // A repeat count of 0 means the animation plays once.
        EXPECT_EQ(animation->repeatCount(), 0);
        EXPECT_EQ(animation->delegate() != nullptr, c.withDelegate);

        // Advancing by exactly the duration (0.5 s becomes 500 ms) and running the loop ends the
        // animation, which removes it and reports finished = true.
        clock->advance(std::chrono::milliseconds(static_cast<int>(c.expectedDuration * 1000)));
        NS::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(view->layer()->animationKeys().empty()); // ran once and went
        // With no delegate the recorder is never attached, so it sees no stop.
        EXPECT_EQ(recorder->stopped, c.withDelegate ? std::vector<bool> { true } : std::vector<bool> {});
    }
    NS::RunLoop::main().setClock(std::make_shared<NS::SystemClock>());
}

TEST(Alert, OneOkayButtonThatOnlyCloses)
{
    struct Case {
        std::string title, message;
    } cases[] = { { "Moment Saved", "Your moment was saved." }, { "", "No title" }, { "No message", "" }, { "", "" } };
    for (auto& c : cases) {
        // A fresh key window per case gives the controller a place to present from.
        auto window = UI::Window::create();
        auto screen = UI::ViewController::create();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        presentAlertWithTitle(*screen, c.title, c.message);
        auto alert = std::dynamic_pointer_cast<UI::AlertController>(screen->presentedViewController());
        ASSERT_TRUE(alert) << "title '" << c.title << "'";
        EXPECT_EQ(alert->title(), c.title);
        EXPECT_EQ(alert->message(), c.message);
        EXPECT_EQ(alert->preferredStyle(), UI::AlertControllerStyle::Alert);
        EXPECT_TRUE(alert->wasPresentedAnimated());
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0]->title(), "Okay");
        EXPECT_EQ(alert->actions()[0]->style(), UI::AlertActionStyle::Cancel);
        // With no handler, tapping the button only dismisses the alert.
        EXPECT_FALSE(alert->actions()[0]->hasHandler());

        // The dismissal finishes on the run loop, so the loop runs before the check that nothing
        // is presented.
        EXPECT_TRUE(alert->tapActionWithTitle("Okay"));
        NS::RunLoop::main().runUntilIdle();
        EXPECT_FALSE(screen->presentedViewController());
        EXPECT_EQ(window->rootViewController(), screen); // the screen itself stays
    }
}

TEST(StatusBarHook, ChangesNothing)
{
    // The shared application outlives this test, so its state is reset at the end.
    auto& app = UI::Application::sharedApplication();
    app.setStatusBarStyle(UI::StatusBarStyle::LightContent);
    auto controller = UI::ViewController::create();
    addStatusBarStyle(*controller);
    EXPECT_EQ(app.statusBarStyle(), UI::StatusBarStyle::LightContent);
    // The hook must not force the controller to load its view.
    EXPECT_FALSE(controller->isViewLoaded());
    app.reset();
}

}
