// The screen in a desktop window of any shape: one scale, centred, and the pointer mapped back onto it.
#include <Host/WindowFit.h>

#include <gtest/gtest.h>

namespace {

const CG::Size screen { 375, 667 };

TEST(WindowFit, TheScreenKeepsItsProportionsAndIsCentred)
{
    struct Case {
        CG::Size window;
        CG::Rect placement;
    };
    const Case cases[] = {
        { { 375, 667 }, { 0, 0, 375, 667 } }, // as opened
        { { 750, 1334 }, { 0, 0, 750, 1334 } }, // twice the size
        { { 1000, 667 }, { 312, 0, 375, 667 } }, // wider: bars left and right
        { { 375, 1000 }, { 0, 166, 375, 667 } }, // taller: bars above and below
        { { 1024, 768 }, { 296, 0, 432, 768 } }, { { 200, 200 }, { 44, 0, 112, 200 } }, // smaller than the screen
    };
    for (const auto& c : cases) {
        const CG::Rect place = Host::WindowFit(screen, c.window).placement();
        EXPECT_EQ(place, c.placement) << c.window.width << "x" << c.window.height;
        // One factor for both sides, to within the rounding to whole units.
        EXPECT_NEAR(place.width() / place.height(), screen.width / screen.height, 1.0 / place.height());
    }
}

TEST(WindowFit, ThePointerMapsBackOntoTheScreen)
{
    Host::WindowFit same(screen, screen);
    EXPECT_EQ(same.screenPoint({ 10, 20 }), (CG::Point { 10, 20 }));
    EXPECT_EQ(same.screenPoint({ 374, 666 }), (CG::Point { 374, 666 }));

    Host::WindowFit wide(screen, { 1000, 667 }); // the screen at x 312 … 687
    EXPECT_EQ(wide.screenPoint({ 312, 0 }), (CG::Point { 0, 0 }));
    EXPECT_EQ(wide.screenPoint({ 499.5, 333.5 }), (CG::Point { 187.5, 333.5 }));
    EXPECT_FALSE(wide.screenPoint({ 311, 300 })) << "the bars are not the screen";
    EXPECT_FALSE(wide.screenPoint({ 687, 300 }));

    Host::WindowFit doubled(screen, { 750, 1334 });
    EXPECT_EQ(doubled.screenPoint({ 100, 600 }), (CG::Point { 50, 300 }));

    EXPECT_FALSE(Host::WindowFit(screen, { 0, 0 }).screenPoint({ 0, 0 }));
}

} // namespace
