/*
 * Checks the view tree: one z-order shared by subviews and free sublayers, ownership on removal,
 * tag search, hit testing and point conversion, autoresizing, how many layout passes run, and
 * endEditing scoped to a subtree. named() tags each view with an accessibility identifier so that
 * layerOrder and the hit-test cases can report views by name.
 */
#include "UIKitTestSupport.h"

using namespace uikit_testing;

namespace {

using ViewTree = UIKitTest;

// Lists the root layer's sublayers in order, giving a view's identifier for a layer whose delegate
// is a View and "layer" for any other layer.
std::vector<std::string> layerOrder(const UI::View& view)
{
    std::vector<std::string> names;
    for (auto& layer : view.layer()->sublayers()) {
        auto* owner = dynamic_cast<UI::View*>(layer->delegate());
        names.push_back(owner ? owner->accessibilityIdentifier() : "layer");
    }
    return names;
}

std::shared_ptr<UI::View> named(const std::string& name, CG::Rect frame = {})
{
    auto view = UI::View::create(frame);
    view->setAccessibilityIdentifier(name);
    return view;
}

TEST_F(ViewTree, SubviewsAndAddedSublayersShareOneZOrder)
{
    auto root = named("root", { 0, 0, 100, 100 });
    auto a = named("a"), b = named("b"), c = named("c");
    root->addSubview(a);
    root->addSubview(b);
    auto player = CA::Layer::create();
    root->layer()->addSublayer(player);
    EXPECT_EQ(layerOrder(*root), (std::vector<std::string> { "a", "b", "layer" }));

    root->bringSubviewToFront(a.get()); // above the free layer too
    EXPECT_EQ(layerOrder(*root), (std::vector<std::string> { "b", "layer", "a" }));
    root->layer()->addSublayer(player); // re-adding moves it to the top
    EXPECT_EQ(layerOrder(*root), (std::vector<std::string> { "b", "a", "layer" }));
    root->sendSubviewToBack(a.get());
    // After sendSubviewToBack, the order is a, b, layer; inserting c above a puts it second. The
    // subviews list leaves out the free layer.
    root->insertSubviewAboveSubview(c, a.get());
    EXPECT_EQ(layerOrder(*root), (std::vector<std::string> { "a", "c", "b", "layer" }));
    ASSERT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->subviews()[0], a);
    EXPECT_EQ(root->subviews()[1], c);
    EXPECT_EQ(root->subviews()[2], b);

    // Moving a view to another superview takes its layer along.
    auto other = named("other");
    other->addSubview(c);
    EXPECT_EQ(c->superview(), other.get());
    EXPECT_EQ(layerOrder(*root), (std::vector<std::string> { "a", "b", "layer" }));
    EXPECT_EQ(c->layer()->superlayer(), other->layer().get());
}

// Once the scope ends, the root's subview list is the child's only owner, so removing it releases
// the child and empties the root's sublayers.
TEST_F(ViewTree, RemovedSubviewIsReleasedWhenUnowned)
{
    auto root = UI::View::create();
    std::weak_ptr<UI::View> weak;
    {
        auto child = UI::View::create();
        weak = child;
        root->addSubview(child);
    }
    ASSERT_FALSE(weak.expired());
    weak.lock()->removeFromSuperview();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(root->layer()->sublayers().empty());
}

// The receiver is checked first, then the search goes depth first in subview order, so tag 5 finds
// a1 under a before b.
TEST_F(ViewTree, ViewWithTagSearchesDepthFirstIncludingTheReceiver)
{
    // root(1) ─ a(2) ─ a1(5)
    //         └ b(5)
    auto root = named("root"), a = named("a"), a1 = named("a1"), b = named("b");
    root->setTag(1);
    a->setTag(2);
    a1->setTag(5);
    b->setTag(5);
    root->addSubview(a);
    a->addSubview(a1);
    root->addSubview(b);
    struct Case {
        int tag;
        const char* expected;
    } cases[] = { { 1, "root" }, { 2, "a" }, { 5, "a1" }, { 9, nullptr } };
    for (auto& c : cases) {
        auto found = root->viewWithTag(c.tag);
        if (!c.expected)
            EXPECT_EQ(found, nullptr) << c.tag;
        else
            EXPECT_EQ(found ? found->accessibilityIdentifier() : "", c.expected) << c.tag;
    }
}

TEST_F(ViewTree, HitTestFindsTheTopmostInteractiveView)
{
    auto root = named("root", { 0, 0, 200, 200 });
    auto under = named("under", { 0, 0, 100, 100 });
    auto over = named("over", { 50, 50, 100, 100 });
    auto hidden = named("hidden", { 150, 150, 50, 50 });
    auto inert = named("inert", { 0, 150, 50, 50 });
    auto scrolled = named("scrolled", { 100, 0, 100, 100 });
    auto inside = named("inside", { 0, 100, 100, 50 });
    hidden->setHidden(true);
    inert->setUserInteractionEnabled(false);
    // At root point 110,10, the point is 10,10 in scrolled's frame; the bounds origin shifts it to
    // 10,110, which falls inside inside's frame at 0,100 of size 100 by 50.
    scrolled->setBounds({ 0, 100, 100, 100 }); // content shifted up by 100
    scrolled->addSubview(inside);
    for (auto& v : { under, over, hidden, inert, scrolled })
        root->addSubview(v);
    struct Case {
        CG::Point point;
        const char* expected;
    } cases[] = {
        { { 10, 10 }, "under" },
        { { 60, 60 }, "over" }, // both cover it; the later one is on top
        { { 160, 160 }, "root" }, // hidden views are skipped
        { { 10, 160 }, "root" }, // so are views without interaction
        { { 110, 10 }, "inside" }, // bounds origin shifts the subviews
        { { 250, 10 }, nullptr },
    };
    for (auto& c : cases) {
        auto hit = root->hitTest(c.point);
        EXPECT_EQ(hit ? hit->accessibilityIdentifier() : std::string("null"), c.expected ? c.expected : "null")
            << c.point.x << "," << c.point.y;
    }
    // inside's 5,5 becomes 5,105 in scrolled, and the 100-point bounds shift and 100-point frame
    // offset turn that into 105,5 in root.
    EXPECT_EQ(inside->convertPointToView({ 5, 5 }, root.get()), (CG::Point { 105, 5 }));
    EXPECT_EQ(inside->convertPointFromView({ 105, 5 }, root.get()), (CG::Point { 5, 5 }));
}

// The root grows from 100 to 200 in each direction, giving 100 extra points. A flexible width or
// left margin takes all of them, for a width of 120 or an x of 110. With both margins flexible,
// the extra is shared in proportion to the margins 10 and 70, so the left margin gains 100 × 10 /
// 80 = 12.5.
TEST_F(ViewTree, AutoresizingFollowsTheSuperviewSize)
{
    using namespace UI::AutoresizingMask;
    auto root = UI::View::create({ 0, 0, 100, 100 });
    struct Case {
        unsigned mask;
        CG::Rect expected;
    } cases[] = {
        { None, { 10, 10, 20, 20 } },
        { FlexibleWidth, { 10, 10, 120, 20 } },
        { FlexibleWidth | FlexibleHeight, { 10, 10, 120, 120 } },
        { FlexibleLeftMargin, { 110, 10, 20, 20 } },
        { FlexibleLeftMargin | FlexibleRightMargin, { 10 + 100.0 * 10 / 80, 10, 20, 20 } },
    };
    std::vector<std::shared_ptr<UI::View>> views;
    for (auto& c : cases) {
        auto view = UI::View::create({ 10, 10, 20, 20 });
        view->setAutoresizingMask(c.mask);
        root->addSubview(view);
        views.push_back(view);
    }
    root->setFrame({ 0, 0, 200, 200 });
    for (std::size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(views[i]->frame(), cases[i].expected) << "case " << i;
}

// Each layout pass raises a subview, adds a sublayer and calls setNeedsLayout; the test below
// expects none of these to cause another pass.
class LayoutCounter : public UI::View {
public:
    static std::shared_ptr<LayoutCounter> create() { return adopt(new LayoutCounter); }
    void layoutSubviews() override
    {
        ++passes;
        // Rearranging inside a pass (raising a view, adding a layer) must not start another pass.
        if (!subviews().empty())
            bringSubviewToFront(subviews().front().get());
        layer()->addSublayer(extra);
        setNeedsLayout();
    }
    int passes = 0;
    std::shared_ptr<CA::Layer> extra = CA::Layer::create();

private:
    LayoutCounter()
        : UI::View({ 0, 0, 100, 100 })
    {
    }
};

TEST_F(ViewTree, LayoutPassesDoNotReenter)
{
    auto window = UI::Window::create();
    auto view = LayoutCounter::create();
    view->addSubview(UI::View::create());
    view->addSubview(UI::View::create());
    window->addSubview(view);
    // Adding the view to the window schedules a single pass, and the setNeedsLayout called inside
    // that pass does not schedule another.
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(view->passes, 1);
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(view->passes, 1);
    view->setNeedsLayout();
    // An explicit setNeedsLayout gives exactly one pass; the second layoutIfNeeded finds nothing
    // to do.
    view->layoutIfNeeded();
    view->layoutIfNeeded();
    EXPECT_EQ(view->passes, 2);
    view->setFrame({ 0, 0, 50, 50 }); // a new size needs a new pass
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(view->passes, 3);
}

TEST_F(ViewTree, EndEditingResignsOnlyInsideTheSubtree)
{
    // A minimal responder view that accepts the role.
    class Editable : public UI::View {
    public:
        static std::shared_ptr<Editable> create() { return adopt(new Editable); }
        bool canBecomeFirstResponder() const override { return true; }
        void didEndFirstResponder() override { ++ended; }
        int ended = 0;

    private:
        Editable()
            : UI::View({})
        {
        }
    };
    // The field sits under left, so right's subtree holds no first responder and its endEditing
    // returns false, leaving the field first responder.
    auto root = UI::View::create(), left = UI::View::create(), right = UI::View::create();
    root->addSubview(left);
    root->addSubview(right);
    auto field = Editable::create();
    left->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_FALSE(right->endEditing(true));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(root->endEditing(true));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(field->ended, 1);
    // No first responder is left under root, so a second endEditing returns false.
    EXPECT_FALSE(root->endEditing(true));
}

} // namespace
