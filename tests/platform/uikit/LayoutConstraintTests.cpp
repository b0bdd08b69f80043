/*
 * Tests the constraint layout system at three levels: views laid out by constraints their keeper
 * holds, constraints read from nib and storyboard JSON, and the bare solver behind them. The
 * helpers hold, size and pin build constraints, and Scene supplies a root holding a, b and c, with
 * d inside c. Each table case constrains a fresh Scene, lays it out and compares the four frames.
 * Some tests lay out with layoutIfNeeded, others let the main run loop do it after the root is put
 * in a window. Resource tests check either the laid-out frames or the text of the load error.
 */
#include "UIKitTestSupport.h"

#include <UI/LayoutSolver.h>
#include <UI/Nib.h>
#include <UI/Storyboard.h>

#include <NS/Log.h>

#include <functional>

using namespace uikit_testing;

namespace {

using A = UI::LayoutAttribute;
using R = UI::LayoutRelation;
using Frames = std::vector<CG::Rect>;

// Builds item.attribute (relation) to.toAttribute × multiplier + constant and then sets its
// priority. The default 1000 is treated as required, since the conflict tests below expect
// breaking or load errors from constraints left at it.
std::shared_ptr<UI::LayoutConstraint> hold(const std::shared_ptr<UI::View>& item, A attribute, R relation,
    const std::shared_ptr<UI::View>& to, A toAttribute, double multiplier = 1, double constant = 0,
    float priority = 1000)
{
    auto constraint
        = UI::LayoutConstraint::constraintWithItem(item, attribute, relation, to, toAttribute, multiplier, constant);
    constraint->setPriority(priority);
    return constraint;
}
// A fixed size with no second item. constraintWithItem accepts this only for size attributes, as
// MeaninglessPairingsAreRefused shows for a lone Leading.
std::shared_ptr<UI::LayoutConstraint> size(
    const std::shared_ptr<UI::View>& item, A attribute, double constant, R relation = R::Equal, float priority = 1000)
{
    return hold(item, attribute, relation, nullptr, A::NotAnAttribute, 1, constant, priority);
}
// Ties one attribute to the same attribute of another view with multiplier 1. So pin(b, Trailing,
// root, -10) puts b's trailing edge 10 points in from the root's.
std::shared_ptr<UI::LayoutConstraint> pin(const std::shared_ptr<UI::View>& item, A attribute,
    const std::shared_ptr<UI::View>& to, double constant = 0, float priority = 1000)
{
    return hold(item, attribute, R::Equal, to, attribute, 1, constant, priority);
}

// A screen-sized keeper with three subviews a, b, c (c with one child d); each case adds constraints to the
// keeper and names the frames of a, b, c and d after a layout pass.
struct Scene {
    std::shared_ptr<UI::View> root = UI::View::create({ 0, 0, 375, 667 });
    // Every starting frame is distinct, so a view or field that no constraint decides shows up as
    // its unchanged numbers in each expected list.
    std::shared_ptr<UI::View> a = UI::View::create({ 1, 2, 3, 4 });
    std::shared_ptr<UI::View> b = UI::View::create({ 5, 6, 7, 8 });
    std::shared_ptr<UI::View> c = UI::View::create({ 100, 100, 50, 50 });
    std::shared_ptr<UI::View> d = UI::View::create({ 9, 10, 11, 12 });
    Scene()
    {
        root->addSubview(a);
        root->addSubview(b);
        root->addSubview(c);
        // d lives inside c, so its frame is in c's coordinates even when its constraints name the
        // root.
        c->addSubview(d);
    }
    // The root keeps every constraint added here, whichever views they name.
    void add(std::initializer_list<std::shared_ptr<UI::LayoutConstraint>> constraints)
    {
        for (auto& constraint : constraints)
            root->addConstraint(constraint);
    }
    Frames frames() const { return { a->frame(), b->frame(), c->frame(), d->frame() }; }
};

struct LayoutCase {
    const char* name;
    std::function<void(Scene&)> constrain;
    Frames expected; // a, b, c, d
};

using Layouts = UIKitTest;

TEST_F(Layouts, SmallLayoutsSolveToTheirFrames)
{
    std::vector<LayoutCase> cases {
        { "equal widths share a row between margins",
            [](Scene& s) {
                // Lead 10, gap 10 and trail 10 leave 375 − 30 = 345 for two equal widths, so each
                // is 172.5 and b starts at 10 + 172.5 + 10 = 192.5.
                s.add({ pin(s.a, A::Leading, s.root, 10), hold(s.b, A::Leading, R::Equal, s.a, A::Trailing, 1, 10),
                    pin(s.b, A::Trailing, s.root, -10), pin(s.a, A::Width, s.b), pin(s.a, A::Top, s.root, 20),
                    pin(s.b, A::Top, s.a), size(s.a, A::Height, 40), pin(s.b, A::Height, s.a) });
            },
            { { 10, 20, 172.5, 40 }, { 192.5, 20, 172.5, 40 }, { 100, 100, 50, 50 }, { 9, 10, 11, 12 } } },
        { "centred in the keeper",
            [](Scene& s) {
                // Centring gives x = (375 − 100) / 2 = 137.5 and y = (667 − 50) / 2 = 308.5.
                s.add({ pin(s.a, A::CenterX, s.root), pin(s.a, A::CenterY, s.root), size(s.a, A::Width, 100),
                    size(s.a, A::Height, 50) });
            },
            { { 137.5, 308.5, 100, 50 }, { 5, 6, 7, 8 }, { 100, 100, 50, 50 }, { 9, 10, 11, 12 } } },
        { "a required bound caps what lower priorities ask",
            [](Scene& s) {
                // Width ≤ 200 is required, so the 300 @ 750 wish gets as close as it can (200),
                // and 100 @ 250 loses to it. Leading ≥ 20 likewise bounds the 0 @ 500 wish to 20.
                s.add({ size(s.a, A::Width, 200, R::LessThanOrEqual), size(s.a, A::Width, 300, R::Equal, 750),
                    size(s.a, A::Width, 100, R::Equal, 250),
                    hold(s.a, A::Leading, R::GreaterThanOrEqual, s.root, A::Leading, 1, 20),
                    pin(s.a, A::Leading, s.root, 0, 500) });
            },
            { { 20, 2, 200, 4 }, { 5, 6, 7, 8 }, { 100, 100, 50, 50 }, { 9, 10, 11, 12 } } },
        { "one higher priority outweighs any number of lower ones",
            [](Scene& s) {
                // The single 751 wish for 300 beats all three 750 wishes pulling a toward 100. b
                // and c are held at 100 by required sizes, so their widths do not follow a.
                s.add({ size(s.a, A::Width, 300, R::Equal, 751), size(s.a, A::Width, 100, R::Equal, 750),
                    pin(s.a, A::Width, s.b, 0, 750), pin(s.a, A::Width, s.c, 0, 750), size(s.b, A::Width, 100),
                    size(s.c, A::Width, 100) });
            },
            { { 1, 2, 300, 4 }, { 5, 6, 100, 8 }, { 100, 100, 100, 50 }, { 9, 10, 11, 12 } } },
        { "multipliers: half the keeper's width, twice as tall as wide, trailing at 0.9 of the keeper",
            [](Scene& s) {
                // Width 0.5 × 375 = 187.5, height 2 × 187.5 = 375, and trailing 0.9 × 375 = 337.5,
                // so x = 337.5 − 187.5 = 150.
                s.add({ hold(s.a, A::Width, R::Equal, s.root, A::Width, 0.5),
                    hold(s.a, A::Height, R::Equal, s.a, A::Width, 2),
                    hold(s.a, A::Trailing, R::Equal, s.root, A::Trailing, 0.9), pin(s.a, A::Top, s.root) });
            },
            { { 150, 0, 187.5, 375 }, { 5, 6, 7, 8 }, { 100, 100, 50, 50 }, { 9, 10, 11, 12 } } },
        { "a grandchild placed by the keeper lands in its parent's coordinates",
            [](Scene& s) {
                // In root coordinates d spans x 30 to 70 and its bottom sits at 667 − 7 = 660 with
                // its own height 12. Subtracting c's origin (20, 40) gives d at (10, 608). Its
                // width is 50 − 10 = 40.
                s.add(
                    { pin(s.c, A::Leading, s.root, 20), pin(s.c, A::Top, s.root, 40), pin(s.d, A::Leading, s.root, 30),
                        size(s.c, A::Width, 50), pin(s.d, A::Bottom, s.root, -7), pin(s.d, A::Width, s.c, -10) });
            },
            { { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { 20, 40, 50, 50 }, { 10, 608, 40, 12 } } },
        { "what no constraint decides keeps the frame; unconstrained views keep theirs",
            [](Scene& s) {
                // b's height of 8 breaks the ≥ 30 bound, so it moves only as far as the bound, to
                // 30. b's x and y stay 5 and 6.
                s.add({ size(s.b, A::Width, 70),
                    hold(s.b, A::Height, R::GreaterThanOrEqual, nullptr, A::NotAnAttribute, 1, 30) });
            },
            { { 1, 2, 3, 4 }, { 5, 6, 70, 30 }, { 100, 100, 50, 50 }, { 9, 10, 11, 12 } } },
        { "an inactive constraint takes no part",
            [](Scene& s) {
                // With the required 90 inactive, the weak 60 @ 300 is the only width wish left.
                auto off = size(s.a, A::Width, 90);
                off->setActive(false);
                s.add({ off, size(s.a, A::Width, 60, R::Equal, 300) });
            },
            { { 1, 2, 60, 4 }, { 5, 6, 7, 8 }, { 100, 100, 50, 50 }, { 9, 10, 11, 12 } } },
    };
    for (auto& c : cases) {
        // Tags any failure below with the case's name.
        SCOPED_TRACE(c.name);
        // A fresh Scene per case, so no constraint or frame carries over between cases.
        Scene scene;
        c.constrain(scene);
        scene.root->layoutIfNeeded();
        EXPECT_EQ(scene.frames(), c.expected);
        // A second pass with nothing changed moves nothing.
        scene.root->setNeedsLayout();
        // A second forced pass must return the same frames.
        scene.root->layoutIfNeeded();
        EXPECT_EQ(scene.frames(), c.expected);
    }
}

TEST_F(Layouts, ContentSizeHoldsLabelsButtonsAndImagesUnlessAStrongerConstraintWins)
{
    Scene scene;
    // The 1 × 1 starting frame is expected to give way to the text's natural size.
    auto label = UI::Label::create({ 0, 0, 1, 1 });
    label->setText("Caption");
    auto image = UI::ImageView::create();
    // A 30 × 20 image at scale 1, whose size is what the content-size priorities hold the image
    // view to.
    image->setImage(CG::Image::imageWithColor(CG::Color::redColor(), { 30, 20 }, 1));
    scene.root->addSubview(label);
    scene.root->addSubview(image);
    // Only the image's width is constrained beyond position, at 800. Its height still comes from
    // the image's 20, and the label's whole size from its text.
    scene.add({ pin(label, A::Leading, scene.root, 8), pin(label, A::Top, scene.root, 8),
        pin(image, A::Leading, scene.root), pin(image, A::Top, scene.root), size(image, A::Width, 12, R::Equal, 800) });
    scene.root->layoutIfNeeded();
    // The label's natural size is what sizeThatFits with an empty size reports; layout must match
    // it.
    auto natural = label->sizeThatFits({});
    ASSERT_GT(natural.width, 0);
    EXPECT_EQ(label->frame().origin, (CG::Point { 8, 8 }));
    EXPECT_NEAR(label->frame().width(), natural.width, 1e-6);
    EXPECT_NEAR(label->frame().height(), natural.height, 1e-6);
    EXPECT_EQ(image->frame(), (CG::Rect { 0, 0, 12, 20 })); // 800 beats the content's 750

    // New text lays the keeper out again by itself.
    label->setText("A much longer caption");
    // Changing text alone marks the root as needing layout, with no explicit setNeedsLayout.
    EXPECT_TRUE(scene.root->needsLayout());
    scene.root->layoutIfNeeded();
    EXPECT_NEAR(label->frame().width(), label->sizeThatFits({}).width, 1e-6);
    EXPECT_GT(label->frame().width(), natural.width);
}

TEST_F(Layouts, ChangingConstantsAndActivationLaysOutAgain)
{
    // Once the root sits in a window, the main run loop's pass lays it out, so these steps use
    // runUntilIdle instead of layoutIfNeeded.
    auto window = UI::Window::create({ 0, 0, 375, 667 });
    Scene scene;
    window->addSubview(scene.root);
    auto gap = hold(scene.b, A::Top, R::Equal, scene.a, A::Bottom, 1, 8);
    gap->setIdentifier("captionGap");
    auto wide = size(scene.a, A::Width, 300);
    auto narrow = size(scene.a, A::Width, 100);
    narrow->setActive(false);
    scene.add({ pin(scene.a, A::Top, scene.root, 10), size(scene.a, A::Height, 30), gap, wide, narrow });
    NS::RunLoop::main().runUntilIdle();
    // a's bottom is 10 + 30 = 40, plus the 8 gap gives b's y of 48. b's x, width and height keep
    // 5, 7 and 8.
    EXPECT_EQ(scene.b->frame(), (CG::Rect { 5, 48, 7, 8 }));

    // A new constant marks layout as needed, and the next pass puts b at 40 + 20 = 60.
    gap->setConstant(20);
    EXPECT_TRUE(scene.root->needsLayout());
    NS::RunLoop::main().runUntilIdle(); // the window's pass
    EXPECT_EQ(scene.b->frame(), (CG::Rect { 5, 60, 7, 8 }));

    // Swapping activation switches which width holds without removing either constraint from the
    // root.
    wide->setActive(false);
    narrow->setActive(true);
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(scene.a->frame().width(), 100);

    // The keeper's new size moves what hangs on it; a removed constraint lets go.
    auto trailing = pin(scene.c, A::Trailing, scene.root, -5);
    scene.root->addConstraint(trailing);
    NS::RunLoop::main().runUntilIdle();
    // 375 − 5 − 50 = 320.
    EXPECT_EQ(scene.c->frame().x(), 320);
    scene.root->setFrame({ 0, 0, 300, 667 });
    NS::RunLoop::main().runUntilIdle();
    // The root's new width moves c to 300 − 5 − 50 = 245.
    EXPECT_EQ(scene.c->frame().x(), 245);
    // After removal the constraint reports no keeper.
    scene.root->removeConstraint(trailing);
    EXPECT_EQ(trailing->keeper(), nullptr);
    scene.root->setFrame({ 0, 0, 375, 667 });
    NS::RunLoop::main().runUntilIdle();
    // With the trailing constraint gone, nothing decides c's x, so it keeps 245 although the root
    // is back at 375.
    EXPECT_EQ(scene.c->frame().x(), 245);
}

TEST_F(Layouts, AnAnimatedConstantMovesTheFrameOnTheClockAndEndsExactly)
{
    Scene scene;
    auto toggle = size(scene.a, A::Width, 40);
    // b's leading follows a's leading, which the animation never changes.
    scene.add({ toggle, pin(scene.a, A::Leading, scene.root, 10), pin(scene.b, A::Leading, scene.a, 0) });
    scene.root->layoutIfNeeded();
    ASSERT_EQ(scene.a->frame(), (CG::Rect { 10, 2, 40, 4 }));

    // Records the frame seen inside the completion handler, to show the end value is already exact
    // there.
    std::vector<CG::Rect> atCompletion;
    UI::View::animateWithDuration(
        0.4,
        [&] {
            toggle->setConstant(80);
            scene.root->layoutIfNeeded();
        },
        [&](bool finished) {
            EXPECT_TRUE(finished);
            atCompletion = { scene.a->frame() };
        });
    EXPECT_EQ(scene.a->frame().width(), 40); // not there at once
    // Half of the 0.4 second duration.
    advance(0.2);
    double halfway = scene.a->frame().width();
    EXPECT_GT(halfway, 40);
    EXPECT_LT(halfway, 80);
    // A layout pass during the animation neither jumps to the end nor goes back.
    scene.root->setNeedsLayout();
    scene.root->layoutIfNeeded();
    // The forced pass keeps the in-flight width instead of snapping to 80 or back to 40.
    EXPECT_EQ(scene.a->frame().width(), halfway);
    advance(0.2);
    // The end frame is exactly 80 wide, not merely near it.
    EXPECT_EQ(scene.a->frame(), (CG::Rect { 10, 2, 80, 4 }));
    EXPECT_EQ(atCompletion, (std::vector<CG::Rect> { { 10, 2, 80, 4 } }));
    EXPECT_EQ(scene.b->frame(), (CG::Rect { 10, 6, 7, 8 })); // unchanged constraint, never animated

    // Under the test switch the frames are at their ends at once.
    CA::AnimationSettings::setCompletesImmediately(true);
    UI::View::animateWithDuration(0.4, [&] {
        toggle->setConstant(20);
        scene.root->layoutIfNeeded();
    });
    EXPECT_EQ(scene.a->frame().width(), 20);
}

TEST_F(Layouts, RequiredConflictsAtRunTimeBreakOneConstraintWithAConsoleLine)
{
    NS::LogCapture log;
    Scene scene;
    auto clash = size(scene.a, A::Width, 90);
    clash->setIdentifier("clash");
    // Both widths are required. clash is added after the 50, and it is the one broken.
    scene.add({ size(scene.a, A::Width, 50), clash, pin(scene.a, A::Leading, scene.root, 4) });
    scene.root->layoutIfNeeded();
    // The 50 holds, and the leading pin still places a at x 4.
    EXPECT_EQ(scene.a->frame(), (CG::Rect { 4, 2, 50, 4 }));
    EXPECT_TRUE(log.contains("breaking clash: ")) << log.all();
    // The root remembers which constraint it broke.
    EXPECT_EQ(scene.root->firstUnsatisfiableConstraint(), clash);
}

TEST(LayoutConstraints, MeaninglessPairingsAreRefused)
{
    auto v = UI::View::create(), w = UI::View::create();
    // A size held to a position is refused.
    EXPECT_THROW(UI::LayoutConstraint::constraintWithItem(v, A::Width, R::Equal, w, A::Leading), std::invalid_argument);
    // A vertical position held to a horizontal one is refused.
    EXPECT_THROW(UI::LayoutConstraint::constraintWithItem(v, A::Top, R::Equal, w, A::Leading), std::invalid_argument);
    // A position with no second item is refused.
    EXPECT_THROW(UI::LayoutConstraint::constraintWithItem(v, A::Leading, R::Equal, nullptr, A::NotAnAttribute),
        std::invalid_argument);
    // A size held to the other size axis is allowed, with a multiplier.
    EXPECT_NO_THROW(UI::LayoutConstraint::constraintWithItem(v, A::Height, R::Equal, w, A::Width, 0.75));
}

// Resources.

struct ConstraintResource {
    const char* name;
    const char* constraints; // the root's "constraints" list
    const char* expected; // in the load error; null when it loads
};

// Builds nib JSON for a 320 × 100 root, splicing the given text in as the root's constraints list.
// The root holds photo, a caption label, and "elsewhere", which keeps its own width-5 constraint.
std::string nibWith(const char* constraints)
{
    return std::string(R"({"root": {"class": "View", "frame": [0, 0, 320, 100], "constraints": )") + constraints + R"(,
        "subviews": [{"class": "View", "id": "photo", "frame": [0, 0, 10, 10]},
                     {"class": "Label", "id": "caption", "frame": [0, 0, 10, 10], "text": "Hi"},
                     {"class": "View", "id": "elsewhere", "frame": [0, 0, 5, 5],
                      "constraints": [{"firstItem": "elsewhere", "firstAttribute": "width", "constant": 5}]}]}})";
}

TEST(LayoutResources, ConstraintsLoadFromNibsAndMistakesNameTheResource)
{
    // In the second case photo is 40 and twice caption's 30, which would need 40 == 60. In the
    // third, photo's top must equal caption's top yet be at least caption's bottom, which lies at
    // least 1 below it. Expected text is matched as a substring, and null marks the one case that
    // must load.
    std::vector<ConstraintResource> cases {
        { "pinned with defaults, beside a stored value that takes no part",
            R"([{"firstItem": "photo", "firstAttribute": "leading", "secondItem": "owner", "constant": 12},
                {"identifier": "storedGap", "constant": 500},
                {"firstItem": "photo", "firstAttribute": "width", "relation": "greaterThanOrEqual", "constant": 40},
                {"firstItem": "caption", "firstAttribute": "leading", "secondItem": "photo", "secondAttribute": "trailing", "constant": 8},
                {"firstItem": "caption", "firstAttribute": "width", "constant": 100, "priority": 250}])",
            nullptr },
        { "conflicting required widths",
            R"([{"firstItem": "photo", "firstAttribute": "width", "constant": 40},
                {"firstItem": "photo", "firstAttribute": "width", "secondItem": "caption", "multiplier": 2},
                {"firstItem": "caption", "firstAttribute": "width", "constant": 30, "identifier": "captionWidth"}])",
            "the required constraints kept by View cannot all be satisfied: captionWidth: caption.width == 30" },
        { "conflicting inequalities",
            R"([{"firstItem": "photo", "firstAttribute": "top", "relation": "greaterThanOrEqual", "secondItem": "caption", "secondAttribute": "bottom"},
                {"firstItem": "caption", "firstAttribute": "height", "relation": "greaterThanOrEqual", "constant": 1},
                {"firstItem": "photo", "firstAttribute": "top", "secondItem": "caption", "secondAttribute": "top"}])",
            "cannot all be satisfied" },
        { "unknown attribute", R"([{"firstItem": "photo", "firstAttribute": "middle"}])",
            "unknown attribute \"middle\"" },
        { "unknown relation", R"([{"firstAttribute": "width", "relation": "about"}])", "unknown relation \"about\"" },
        { "a position alone", R"([{"firstItem": "photo", "firstAttribute": "top", "constant": 3}])",
            "needs a second item" },
        { "a size against a position",
            R"([{"firstItem": "photo", "firstAttribute": "width", "secondItem": "caption", "secondAttribute": "leading"}])",
            "a position cannot be held to a size" },
        { "an unknown item", R"([{"firstItem": "fhoto", "firstAttribute": "width", "constant": 3}])",
            "no object with the id \"fhoto\"" },
        { "no attribute", R"([{"firstItem": "photo", "constant": 3}])", "without a first attribute" },
        { "a second attribute alone", R"([{"firstAttribute": "width", "secondAttribute": "height"}])",
            "without \"secondItem\"" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing is expected to succeed. Constraint mistakes surface only when instantiateAs
        // builds the views.
        auto made = UI::Nib::nibWithJSON(nibWith(c.constraints), "MomentRow").value()->instantiateAs<UI::View>();
        if (!made) {
            const auto& message = made.error()->localizedDescription;
            ASSERT_NE(c.expected, nullptr) << message;
            // rfind with position 0 tests that the message starts with the nib's name.
            EXPECT_EQ(message.rfind("nib \"MomentRow\": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
            continue;
        }
        {
            auto root = *made;
            EXPECT_EQ(c.expected, nullptr) << "loaded";
            // A case that should have failed but loaded is recorded by the line above and skips
            // the frame checks.
            if (c.expected)
                continue;
            root->layoutIfNeeded();
            auto& photo = root->subviews()[0];
            auto& caption = root->subviews()[1];
            // x is 12 from the owner's leading plus 12. The width rises from 10 to the ≥ 40 floor.
            // y and height keep the frame's 0 and 10.
            EXPECT_EQ(photo->frame(), (CG::Rect { 12, 0, 40, 10 }));
            // 12 + 40 + 8 = 60.
            EXPECT_EQ(caption->frame().x(), 60);
            EXPECT_NEAR(caption->frame().width(), caption->intrinsicContentSize().width, 1e-6); // 750 beats 250
            // The constraint "elsewhere" keeps on itself gives width 5, which equals the frame it
            // already had.
            EXPECT_EQ(root->subviews()[2]->frame(), (CG::Rect { 0, 0, 5, 5 }));
        }
    }
}

TEST(LayoutResources, AConstraintOnAViewOutsideItsKeeperIsRefused)
{
    // left keeps a constraint naming its sibling right, which is not inside left's own subtree.
    auto json = R"({"root": {"class": "View", "subviews": [
        {"class": "View", "id": "left", "constraints": [{"firstAttribute": "width", "secondItem": "right"}]},
        {"class": "View", "id": "right"}]}})";
    auto made = UI::Nib::nibWithJSON(json, "Pair").value()->instantiate();
    ASSERT_FALSE(made) << "loaded";
    EXPECT_NE(made.error()->localizedDescription.find("names a view outside it"), std::string::npos)
        << made.error()->localizedDescription;
}

TEST(LayoutResources, AnUnsatisfiableSceneFailsWhenItsViewLoadsNamingTheScene)
{
    // Two required heights for bar, 44 and at most 40, cannot both hold.
    auto storyboard = UI::Storyboard::storyboardWithJSON(R"({"initialScene": "compose", "scenes": [
        {"id": "compose", "class": "ViewController", "view": {"class": "View", "id": "root",
          "constraints": [{"firstItem": "bar", "firstAttribute": "height", "constant": 44},
                          {"firstItem": "bar", "firstAttribute": "height", "relation": "lessThanOrEqual", "constant": 40}],
          "subviews": [{"class": "View", "id": "bar"}]}}]})",
        "Main");
    // Instantiating the controller succeeds, and the conflict is only met when its view loads.
    auto controller = storyboard.value()->instantiateInitialViewController().value();
    // The capture starts before view() is first called, so the line logged while the view loads is
    // caught.
    NS::LogCapture log;
    // Loading fails, yet view() still returns a view.
    EXPECT_TRUE(controller->view()) << "a plain view in its place";
    ASSERT_TRUE(controller->viewLoadError()) << "loaded";
    const auto& message = controller->viewLoadError()->localizedDescription;
    // The message starts with the storyboard and scene names, then names the keeper by its id.
    EXPECT_EQ(message.rfind("storyboard \"Main\", scene \"compose\": the required constraints kept by \"root\"", 0), 0u)
        << message;
    EXPECT_TRUE(log.contains(message)) << log.err();
}

// The solver on its own: removal and edits after many changes keep the tableau right.
TEST(LayoutSolver, RemovingAndEditingRestoresTheWeakerSolutions)
{
    UI::layout::Solver solver;
    // Each constraint is a list of (variable, coefficient) terms plus a constant, compared with
    // zero. So {{x,1},{y,1}}, -100 reads x + y − 100 == 0.
    auto x = solver.newVariable(), y = solver.newVariable();
    using UI::layout::Relation;
    // x + y == 100, x >= 10, x == 70 @ 10, y == 60 @ 5
    ASSERT_TRUE(solver.addConstraint({ { { x, 1 }, { y, 1 } }, -100 }, Relation::Equal));
    ASSERT_TRUE(solver.addConstraint({ { { x, 1 } }, -10 }, Relation::GreaterOrEqual));
    // Priority 10 beats y == 60 at 5, so x is 70 and y is 30.
    auto strong = solver.addConstraint({ { { x, 1 } }, -70 }, Relation::Equal, 10);
    ASSERT_TRUE(solver.addConstraint({ { { y, 1 } }, -60 }, Relation::Equal, 5));
    EXPECT_NEAR(solver.value(x), 70, 1e-9);
    // Without x == 70, the weaker y == 60 holds and x becomes 100 − 60 = 40.
    solver.removeConstraint(*strong);
    EXPECT_NEAR(solver.value(y), 60, 1e-9);
    EXPECT_NEAR(solver.value(x), 40, 1e-9);
    // The edit on y, at strength 20, outranks y == 60 at 5.
    solver.addEditVariable(y, 20);
    for (double wanted : { 95.0, 10.0, 200.0, 30.0 }) {
        solver.suggestValue(y, wanted);
        // x ≥ 10 is required, so y can reach at most 90. A wish of 95 or 200 gives y 90 and x 10,
        // while 30 gives x 70.
        double expectedY = std::min(wanted, 90.0);
        EXPECT_NEAR(solver.value(y), expectedY, 1e-9) << wanted;
        EXPECT_NEAR(solver.value(x), 100 - expectedY, 1e-9) << wanted;
    }
    // The refused constraint leaves nothing behind, so the count below does not include it.
    EXPECT_FALSE(solver.addConstraint({ { { x, 1 } }, -5 }, Relation::Equal)); // x >= 10 is required
    EXPECT_EQ(solver.constraintCount(), 4u); // three, and the edit
    solver.removeEditVariable(y);
    // Without the edit, y == 60 holds again and x returns to 40.
    EXPECT_NEAR(solver.value(y), 60, 1e-9);
}

// Of two wishes of one priority that cannot both hold, the heavier holds, in whichever order they came, and
// removing it lets the other hold again.
TEST(LayoutSolver, TheHeavierOfTwoEqualPrioritiesHolds)
{
    using UI::layout::Relation;
    // Runs once with each adding order, to show the order does not decide which wish holds.
    for (bool heavyFirst : { true, false }) {
        UI::layout::Solver solver;
        auto x = solver.newVariable(), w = solver.newVariable();
        // Requires x + w == 370, so x == 100 and w == 50 cannot both hold.
        ASSERT_TRUE(solver.addConstraint({ { { x, 1 }, { w, 1 } }, -370 }, Relation::Equal));
        std::optional<UI::layout::Solver::ConstraintId> heavy;
        // Same 0.5 priority as the x == 100 wish, but with a fifth argument of 1.001, which that
        // one omits.
        auto addHeavy = [&] { heavy = solver.addConstraint({ { { w, 1 } }, -50 }, Relation::Equal, 0.5, 1.001); };
        if (heavyFirst)
            addHeavy();
        ASSERT_TRUE(solver.addConstraint({ { { x, 1 } }, -100 }, Relation::Equal, 0.5));
        if (!heavyFirst)
            addHeavy();
        ASSERT_TRUE(heavy);
        EXPECT_NEAR(solver.value(w), 50, 1e-9) << heavyFirst;
        // 370 − 50 = 320.
        EXPECT_NEAR(solver.value(x), 320, 1e-9) << heavyFirst;
        solver.removeConstraint(*heavy);
        // Once the heavier wish is gone, x == 100 holds, leaving w at 270.
        EXPECT_NEAR(solver.value(x), 100, 1e-9) << heavyFirst;
    }
}

} // namespace
