#pragma once

// The layout pass of a view that keeps constraints: the solver's variables for the views its constraints
// name, kept between passes, and the frame animations that layout starts inside an animation block.

#include <UI/LayoutSolver.h>
#include <UI/View.h>

#include <optional>
#include <unordered_map>
#include <vector>

namespace UI {

class LayoutEngine {
public:
    explicit LayoutEngine(View& keeper);
    ~LayoutEngine();

    // Brings the solver up to date with the keeper's constraints, the keeper's size, the other views' frames
    // and content sizes, then sets the frames of the views the constraints name.
    void layout();
    // The constraint leaves the keeper.
    void forget(const LayoutConstraint&);

    // Whether the constraint takes part in layout under `keeper`: active, a meaningful pairing, items alive and
    // inside the keeper.
    static bool takesPart(const LayoutConstraint&, const View& keeper);
    // The first constraint whose required form conflicts with the required ones before it.
    static std::shared_ptr<LayoutConstraint> firstUnsatisfiable(const View& keeper);

private:
    struct Item {
        std::weak_ptr<View> view;
        layout::Variable x, y, width, height;
        CG::Size intrinsic { View::noIntrinsicMetric, View::noIntrinsicMetric };
        std::vector<layout::Solver::ConstraintId> intrinsicConstraints;
        int users { 0 };
        int depth { 0 };
        bool held { false }; // its four variables are edit variables (held where the view is)
    };
    struct Installed {
        std::optional<layout::Solver::ConstraintId> id; // empty: broken (conflicted when added)
        std::uint64_t revision { 0 };
        const View* first { nullptr };
        const View* second { nullptr };
    };

    Item& itemFor(const std::shared_ptr<View>&);
    void holdNewItems();
    void install(const LayoutConstraint&);
    void uninstall(Installed&);
    void release(const View*);
    void updateIntrinsicSize(Item&, View&);

    View& m_keeper;
    layout::Solver m_solver;
    std::unordered_map<const View*, Item> m_items;
    std::unordered_map<const LayoutConstraint*, Installed> m_installed;
};

// The attribute of a view as a sum of its frame's variables.
layout::Expression attributeExpression(LayoutAttribute, layout::Variable x, layout::Variable y, layout::Variable width,
    layout::Variable height, double scale);

namespace detail {
    // Inside an animateWithDuration block that animates (not under the test switch, a positive duration).
    bool inFrameAnimationBlock();
    // Moves `view` to `frame` over the block's duration on the main loop's clock.
    void animateFrame(View& view, const CG::Rect& frame);
    // Where a running frame animation of `view` ends.
    std::optional<CG::Rect> frameAnimationTarget(const View& view);
    void cancelFrameAnimation(const View& view);
}

} // namespace UI
