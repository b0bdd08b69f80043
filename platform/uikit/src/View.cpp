/*
 * Implements the view tree on top of a CA layer. Each view acts as its layer's delegate and keeps
 * its sublayers in the same order as m_subviews. Children are owned through shared pointers, while
 * parent, constraint-keeper and recogniser back-pointers are raw and are cleared in the
 * destructor. A size change through setFrame or setBounds autoresizes subviews by their masks and
 * marks layout. A layout pass runs top-down through layoutIfNeeded, solving constraints before
 * layoutSubviews. Frame changes routed through detail::animateFrame inside an animateWithDuration
 * block become eased frame animations, which a shared 16 ms repeating timer advances. Each block's
 * frames are forced to their ends just before its completion runs.
 */
#include <UI/View.h>

#include "LayoutEngine.h"

#include <UI/Appearance.h>
#include <UI/GestureRecognizer.h>
#include <UI/ViewController.h>
#include <UI/Window.h>

#include <NS/RunLoop.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace UI {

namespace {
    // Records the duration of the latest call even when it did not animate.
    double s_lastAnimationDuration = 0;

    // An animateWithDuration block being run, and the frame animations that layout started inside blocks.
    struct AnimationBlock {
        double duration;
        double delay;
        // Tags the frame animations started inside one block, so that block's completion can
        // finish exactly those.
        std::uint64_t group;
    };
    // Stack of nested blocks; the innermost one, at the back, supplies duration and delay.
    std::vector<AnimationBlock> s_blocks;
    // Numbering starts at 1 because 0 is stepFrameAnimations' "finish no group" default.
    std::uint64_t s_nextGroup = 1;

    struct FrameAnimation {
        std::weak_ptr<View> view;
        CG::Rect from, to;
        NS::TimePoint start;
        double duration;
        std::uint64_t group;
    };
    // Keyed by view address, so a view has at most one animation and a newer one replaces the
    // older.
    std::unordered_map<const View*, FrameAnimation>& frameAnimations()
    {
        static std::unordered_map<const View*, FrameAnimation> animations;
        return animations;
    }
    std::shared_ptr<NS::Timer>& frameTimer()
    {
        // Null or invalidated whenever no frame animation is pending.
        static std::shared_ptr<NS::Timer> timer;
        return timer;
    }
    constexpr auto frameInterval = std::chrono::milliseconds(16);

    // Quadratic ease: for example, t = 0.25 gives 0.125 and t = 0.75 gives 0.875, and both halves
    // meet at 0.5.
    double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t); }

    CG::Rect interpolate(const CG::Rect& a, const CG::Rect& b, double t)
    {
        auto mix = [t](double p, double q) { return p + (q - p) * t; };
        return { mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()) };
    }

    // Moves every frame animation to the clock's time; `finishGroup` ends that group's animations at once.
    void stepFrameAnimations(std::uint64_t finishGroup = 0)
    {
        // One clock reading is shared by every animation in this step.
        auto now = NS::RunLoop::main().now();
        auto& animations = frameAnimations();
        // New frames are collected and applied only after the map walk ends, so nothing setFrame
        // triggers runs while the map is being iterated.
        std::vector<std::pair<std::shared_ptr<View>, CG::Rect>> moves;
        for (auto it = animations.begin(); it != animations.end();) {
            auto& animation = it->second;
            auto view = animation.view.lock();
            if (!view) {
                it = animations.erase(it);
                continue;
            }
            double elapsed = std::chrono::duration<double>(now - animation.start).count();
            // Zero-length animations and the group being finished jump to their end. For example,
            // a duration of 0.3 with 0.15 elapsed gives t = 0.5.
            double t = animation.group == finishGroup || animation.duration <= 0
                ? 1
                : std::clamp(elapsed / animation.duration, 0.0, 1.0);
            // A delayed animation whose start is still ahead leaves the view at its current frame.
            if (elapsed < 0 && t < 1) {
                ++it;
                continue;
            }
            moves.emplace_back(view, t >= 1 ? animation.to : interpolate(animation.from, animation.to, easeInOut(t)));
            it = t >= 1 ? animations.erase(it) : std::next(it);
        }
        for (auto& [view, frame] : moves)
            view->setFrame(frame);
        // The timer is stopped once nothing is left to move; animateFrame starts a new one when
        // needed.
        if (animations.empty() && frameTimer()) {
            frameTimer()->invalidate();
            frameTimer().reset();
        }
    }

    // Spreads `delta` over the flexible parts of one axis, in proportion to their current sizes.
    void resizeAxis(
        double& origin, double& length, double oldTotal, double delta, bool flexLead, bool flexLength, bool flexTrail)
    {
        // The axis is split into leading margin, length and trailing margin. For example, a total
        // of 100 with origin 10 and length 60 leaves a trailing margin of 30.
        double lead = origin, trail = oldTotal - origin - length;
        double parts[3] = { flexLead ? lead : 0, flexLength ? length : 0, flexTrail ? trail : 0 };
        bool flexible[3] = { flexLead, flexLength, flexTrail };
        int count = int(flexLead) + int(flexLength) + int(flexTrail);
        if (!count)
            return;
        double sum = parts[0] + parts[1] + parts[2];
        double share[3];
        for (int i = 0; i < 3; ++i)
            share[i] = !flexible[i] ? 0 : sum > 0 ? delta * parts[i] / sum : delta / count;
        origin += share[0];
        // The trailing share needs no field, because it is whatever remains between the new origin
        // plus length and the new total.
        length += share[1];
    }
}

CG::Color defaultTintColor() { return CG::Color::rgb255(0, 122, 255); }

std::shared_ptr<View> View::create(CG::Rect frame) { return adopt(new View(frame)); }

View::View(const CG::Rect& frame)
    : m_layer(CA::Layer::create())
{
    m_layer->setFrame(frame);
    // The layer calls back into this view; the destructor clears this pointer.
    m_layer->setDelegate(this);
}

View::~View()
{
    // Every raw back-pointer into this view is cleared: the pending frame animation, constraint
    // keepers, the layer delegate, subviews' superview and recognisers' view.
    detail::cancelFrameAnimation(*this);
    for (auto& constraint : m_constraints)
        constraint->m_keeper = nullptr;
    m_layer->setDelegate(nullptr);
    for (auto& subview : m_subviews)
        subview->m_superview = nullptr;
    for (auto& recognizer : m_gestureRecognizers)
        recognizer->m_view = nullptr;
}

void View::applyAppearanceIfNeeded()
{
    // Proxy settings are applied once. The registry position is recorded so that later settings
    // can be applied when the view first enters a window.
    if (m_appearanceApplied)
        return;
    m_appearanceApplied = true;
    m_appearanceRecording = detail::AppearanceRegistry::latest();
    detail::AppearanceRegistry::apply(*this);
}

void View::setFrame(const CG::Rect& frame)
{
    auto oldSize = m_layer->frame().size;
    m_layer->setFrame(frame);
    // Only a size change autoresizes subviews and asks for layout; a pure move does neither.
    if (oldSize != frame.size) {
        resizeSubviews(oldSize);
        setNeedsLayout();
    }
}

void View::setBounds(const CG::Rect& bounds)
{
    auto frame = m_layer->frame();
    auto oldSize = frame.size;
    // The bounds origin moves the content. The size change keeps the frame's centre: for example,
    // a frame of (0,0,100,100) given 50×50 bounds becomes (25,25,50,50).
    m_layer->setBoundsOrigin(bounds.origin);
    // The size changes around the centre, as the frame follows the bounds.
    CG::Rect newFrame { frame.midX() - bounds.width() / 2, frame.midY() - bounds.height() / 2, bounds.width(),
        bounds.height() };
    m_layer->setFrame(newFrame);
    if (oldSize != bounds.size) {
        resizeSubviews(oldSize);
        setNeedsLayout();
    }
}

void View::setCenter(CG::Point center)
{
    auto frame = m_layer->frame();
    // Only the origin moves, so no autoresizing or layout follows.
    m_layer->setFrame({ center.x - frame.width() / 2, center.y - frame.height() / 2, frame.width(), frame.height() });
}

CG::Color View::tintColor() const
{
    // Walks up the superview chain to the nearest view with its own tint.
    for (auto* view = this; view; view = view->m_superview) {
        if (view->m_tintColor)
            return *view->m_tintColor;
    }
    return defaultTintColor();
}

void View::resizeSubviews(CG::Size oldSize)
{
    if (!m_autoresizesSubviews)
        return;
    // oldSize is the size before the change, and newSize is the current bounds size, so the delta
    // can be negative.
    auto newSize = bounds().size;
    for (auto& subview : m_subviews) {
        unsigned mask = subview->m_autoresizingMask;
        if (mask == AutoresizingMask::None)
            continue;
        auto frame = subview->frame();
        double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
        resizeAxis(x, w, oldSize.width, newSize.width - oldSize.width, mask & AutoresizingMask::FlexibleLeftMargin,
            mask & AutoresizingMask::FlexibleWidth, mask & AutoresizingMask::FlexibleRightMargin);
        resizeAxis(y, h, oldSize.height, newSize.height - oldSize.height, mask & AutoresizingMask::FlexibleTopMargin,
            mask & AutoresizingMask::FlexibleHeight, mask & AutoresizingMask::FlexibleBottomMargin);
        // Going through setFrame lets each subview resize its own children in turn.
        subview->setFrame({ x, y, w, h });
    }
}

// The tree.

Window* View::window() const
{
    const View* view = this;
    while (view->m_superview)
        view = view->m_superview;
    // The root of the tree counts only if it is a Window; otherwise the result is null.
    return dynamic_cast<Window*>(const_cast<View*>(view));
}

std::size_t View::indexOf(const View* view) const
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    // An absent view yields m_subviews.size(), which the callers treat as "not found".
    return static_cast<std::size_t>(it - m_subviews.begin());
}

void View::placeLayerAt(std::size_t index)
{
    auto& layer = m_subviews[index]->m_layer;
    // The layer goes just below the next sibling's layer, or on top when it is last, so layer
    // order follows m_subviews.
    if (index + 1 < m_subviews.size())
        m_layer->insertSublayerBelow(layer, m_subviews[index + 1]->m_layer.get());
    else
        m_layer->addSublayer(layer);
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index)
{
    NS::assertMainThread("View::insertSubview");
    // Inserting null, itself, or one of its own ancestors is ignored, since the last would create
    // a cycle.
    if (!view || view.get() == this || isDescendantOfView(view.get()))
        return;
    // A local strong reference holds the view while it is absent from every subview list.
    auto keep = view;
    Window* oldWindow = view->window();
    if (view->m_superview == this) {
        auto old = indexOf(view.get());
        m_subviews.erase(m_subviews.begin() + static_cast<std::ptrdiff_t>(old));
        // Within the same parent, erasing an earlier position shifts the target down by one. For
        // example, moving A in [A,B,C] to 3 gives [B,C] and index 2, which appends.
        if (old < index)
            --index;
    } else {
        view->willMoveToSuperview(this);
        // Detaches from the old parent's list and layer directly, without going through
        // removeFromSuperview.
        if (view->m_superview) {
            auto* previous = view->m_superview;
            auto at = previous->indexOf(view.get());
            previous->m_subviews.erase(previous->m_subviews.begin() + static_cast<std::ptrdiff_t>(at));
            view->m_layer->removeFromSuperlayer();
        }
    }
    // This is false only for a reorder within the same parent, which skips the move notifications.
    bool moved = view->m_superview != this;
    // An out-of-range index means "append", which addSubview relies on.
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->m_superview = this;
    placeLayerAt(index);
    if (moved) {
        keep->applyAppearanceIfNeeded();
        keep->didMoveToSuperview();
        // Window callbacks run only when the window really changed; they receive the previous
        // window.
        if (keep->window() != oldWindow)
            keep->moveToWindow(oldWindow);
        keep->setNeedsLayout();
        setNeedsLayout();
    }
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, m_subviews.size() + 1); }

void View::insertSubviewAboveSubview(const std::shared_ptr<View>& view, const View* sibling)
{
    auto index = indexOf(sibling);
    // An unknown sibling appends to the top; otherwise the view goes directly above the sibling.
    insertSubview(view, index < m_subviews.size() ? index + 1 : m_subviews.size() + 1);
}

void View::insertSubviewBelowSubview(const std::shared_ptr<View>& view, const View* sibling)
{
    auto index = indexOf(sibling);
    // An unknown sibling sends the view to the bottom.
    insertSubview(view, index < m_subviews.size() ? index : 0);
}

void View::bringSubviewToFront(const View* view)
{
    auto index = indexOf(view);
    // A view that is not a subview is ignored.
    if (index >= m_subviews.size())
        return;
    auto keep = m_subviews[index];
    m_subviews.erase(m_subviews.begin() + static_cast<std::ptrdiff_t>(index));
    m_subviews.push_back(keep);
    m_layer->addSublayer(keep->m_layer);
}

void View::sendSubviewToBack(const View* view)
{
    auto index = indexOf(view);
    if (index >= m_subviews.size())
        return;
    auto keep = m_subviews[index];
    m_subviews.erase(m_subviews.begin() + static_cast<std::ptrdiff_t>(index));
    m_subviews.insert(m_subviews.begin(), keep);
    m_layer->insertSublayer(keep->m_layer, 0);
}

void View::removeFromSuperview()
{
    NS::assertMainThread("View::removeFromSuperview");
    auto* parent = m_superview;
    if (!parent)
        return;
    // The parent's list holds a reference that is about to be erased, so a local reference keeps
    // this view alive until the method ends.
    auto keep = self<View>();
    Window* oldWindow = window();
    // A first responder inside the departing subtree resigns before the tree changes.
    if (auto first = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder());
        first && first->isDescendantOfView(this))
        first->resignFirstResponder();
    willMoveToSuperview(nullptr);
    auto index = parent->indexOf(this);
    // The superview pointer and layer are detached before the list entry is erased.
    m_superview = nullptr;
    m_layer->removeFromSuperlayer();
    if (index < parent->m_subviews.size())
        parent->m_subviews.erase(parent->m_subviews.begin() + static_cast<std::ptrdiff_t>(index));
    parent->setNeedsLayout();
    didMoveToSuperview();
    // A non-null old window means the subtree has left it; window() is now null, and descendants
    // are told through moveToWindow.
    if (oldWindow)
        moveToWindow(oldWindow);
}

void View::moveToWindow(Window* oldWindow)
{
    (void)oldWindow;
    // On first entry into a window, proxy settings recorded after the view's creation are applied
    // on top of the earlier ones.
    if (!m_enteredWindow && window()) {
        // Shown for the first time: the proxy settings recorded since the view took them apply too (a view
        // made before a screen's code set a proxy shows that setting). Only those, so the view's own settings
        // made since are kept where no proxy changed the same thing later.
        m_enteredWindow = true;
        m_appearanceApplied = true;
        auto since = m_appearanceRecording;
        m_appearanceRecording = detail::AppearanceRegistry::latest();
        if (since < m_appearanceRecording)
            detail::AppearanceRegistry::apply(*this, since);
    }
    didMoveToWindow();
    // The list is copied because the callbacks may add or remove subviews.
    auto subviews = m_subviews;
    for (auto& subview : subviews)
        subview->moveToWindow(oldWindow);
}

bool View::isDescendantOfView(const View* ancestor) const
{
    for (auto* view = this; view; view = view->m_superview) {
        if (view == ancestor)
            return true;
    }
    return false;
}

std::shared_ptr<View> View::viewWithTag(int tag)
{
    // The search is depth-first and checks itself first, so the first match in subview order wins.
    if (m_tag == tag)
        return self<View>();
    for (auto& subview : m_subviews) {
        if (auto found = subview->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

bool View::endEditing(bool force)
{
    (void)force;
    auto first = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder());
    // Returns false when no first responder lies within this subtree; otherwise it returns the
    // result of resigning.
    if (!first || !first->isDescendantOfView(this))
        return false;
    return first->resignFirstResponder();
}

// Layout.

void View::setNeedsLayout()
{
    // Changes made by this view's own layoutSubviews do not re-mark it.
    if (m_inLayout)
        return;
    m_needsLayout = true;
    // Outside a window the flag just stays set until someone calls layoutIfNeeded.
    if (auto* win = window())
        win->scheduleLayoutPass();
}

void View::layoutIfNeeded()
{
    if (m_inLayout)
        return;
    auto keep = self<View>();
    // The parent lays out before its children, so children see the frames it has just set.
    if (m_needsLayout)
        performLayout();
    auto subviews = m_subviews;
    for (auto& subview : subviews)
        subview->layoutIfNeeded();
}

void View::performLayout()
{
    // The flag is cleared before the work, and m_inLayout blocks re-marking while the work runs.
    m_needsLayout = false;
    m_inLayout = true;
    auto* controller = m_viewController;
    if (controller)
        controller->viewWillLayoutSubviews();
    solveConstraints();
    layoutSubviews();
    // viewDidLayoutSubviews is sent only if the same controller is still attached after layout.
    if (m_viewController && m_viewController == controller)
        controller->viewDidLayoutSubviews();
    m_inLayout = false;
}

void View::layoutSubviews() { }

void View::solveConstraints()
{
    // The engine is created lazily with the first constraint and kept afterwards, so removed
    // constraints can still be forgotten by it.
    if (m_constraints.empty() && !m_layoutEngine)
        return;
    if (!m_layoutEngine)
        m_layoutEngine = std::make_unique<LayoutEngine>(*this);
    m_layoutEngine->layout();
}

std::shared_ptr<LayoutConstraint> View::firstUnsatisfiableConstraint() const
{
    return LayoutEngine::firstUnsatisfiable(*this);
}

void View::invalidateIntrinsicContentSize()
{
    // Every ancestor that holds constraints is re-laid out, since any of them may depend on this
    // view's size.
    for (auto* view = this; view; view = view->m_superview) {
        if (!view->m_constraints.empty())
            view->setNeedsLayout();
    }
}

void View::sizeToFit()
{
    auto size = sizeThatFits(bounds().size);
    auto frame = this->frame();
    // The origin is kept and only the size changes.
    setFrame({ frame.origin, size });
}

// Gesture recognisers and constraints.

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    if (!recognizer || recognizer->m_view == this)
        return;
    // A recogniser belongs to at most one view, so it is first taken from its previous view.
    if (auto* old = recognizer->m_view)
        old->removeGestureRecognizer(recognizer);
    m_gestureRecognizers.push_back(recognizer);
    recognizer->m_view = this;
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    auto it = std::find(m_gestureRecognizers.begin(), m_gestureRecognizers.end(), recognizer);
    if (it == m_gestureRecognizers.end())
        return;
    (*it)->m_view = nullptr;
    m_gestureRecognizers.erase(it);
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint)
{
    // Null or duplicate constraints are ignored, and a constraint kept by another view moves here.
    if (!constraint || std::find(m_constraints.begin(), m_constraints.end(), constraint) != m_constraints.end())
        return;
    if (auto* keeper = constraint->m_keeper)
        keeper->removeConstraint(constraint);
    m_constraints.push_back(constraint);
    constraint->m_keeper = this;
    setNeedsLayout();
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint)
{
    auto it = std::find(m_constraints.begin(), m_constraints.end(), constraint);
    if (it == m_constraints.end())
        return;
    // The engine is told first so it drops any state for the constraint.
    if (m_layoutEngine)
        m_layoutEngine->forget(*constraint);
    constraint->m_keeper = nullptr;
    m_constraints.erase(it);
    setNeedsLayout();
}

// Hit-testing and coordinates.

bool View::pointInside(CG::Point point) const { return bounds().contains(point); }

std::shared_ptr<View> View::hitTest(CG::Point point)
{
    // Hidden views, views with interaction disabled, views with alpha below 0.01 and points
    // outside the bounds hit nothing, including any subviews.
    if (isHidden() || !m_userInteractionEnabled || alpha() < 0.01 || !pointInside(point))
        return nullptr;
    auto subviews = m_subviews;
    // Subviews are tried from front to back, over a copy in case hit-testing changes the list.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        auto& subview = *it;
        auto frame = subview->frame();
        auto origin = subview->bounds().origin;
        // The point moves from this view's bounds space into the subview's: subtract the subview's
        // frame origin, then add its bounds origin.
        CG::Point local { point.x - frame.x() + origin.x, point.y - frame.y() + origin.y };
        if (auto hit = subview->hitTest(local))
            return hit;
    }
    return self<View>();
}

namespace {
    CG::Point toRoot(const View* view, CG::Point point)
    {
        // Each step maps a view's bounds coordinates into its parent's by removing the bounds
        // origin and adding the frame origin. The root contributes only its bounds origin.
        for (; view->superview(); view = view->superview()) {
            auto origin = view->bounds().origin;
            auto frame = view->frame();
            point = { point.x - origin.x + frame.x(), point.y - origin.y + frame.y() };
        }
        auto origin = view->bounds().origin;
        return { point.x - origin.x, point.y - origin.y };
    }
    CG::Point fromRoot(const View* view, CG::Point point)
    {
        // Only translations are involved, so the view's own origin in root space can simply be
        // subtracted.
        auto inView = toRoot(view, { 0, 0 });
        return { point.x - inView.x, point.y - inView.y };
    }
}

CG::Point View::convertPointToView(CG::Point point, const View* other) const
{
    auto root = toRoot(this, point);
    // A null view means the root's coordinate space.
    return other ? fromRoot(other, root) : root;
}

CG::Point View::convertPointFromView(CG::Point point, const View* other) const
{
    auto root = other ? toRoot(other, point) : point;
    return fromRoot(this, root);
}

CG::Rect View::convertRectToView(const CG::Rect& rect, const View* other) const
{
    // Conversion is a pure translation, so the size carries over unchanged.
    return { convertPointToView(rect.origin, other), rect.size };
}

CG::Rect View::convertRectFromView(const CG::Rect& rect, const View* other) const
{
    return { convertPointFromView(rect.origin, other), rect.size };
}

Responder* View::nextResponder() const
{
    // A view's controller comes before its superview in the responder chain.
    if (m_viewController)
        return m_viewController;
    return m_superview;
}

// Animations.

void View::animateWithDuration(
    double duration, const std::function<void()>& animations, std::function<void(bool)> completion)
{
    animateWithDuration(duration, 0, animations, std::move(completion));
}

void View::animateWithDuration(
    double duration, double delay, const std::function<void()>& animations, std::function<void(bool)> completion)
{
    NS::assertMainThread("View::animateWithDuration");
    s_lastAnimationDuration = duration;
    // With immediate completion or a non-positive duration, no block is pushed, and frame changes
    // inside apply at once.
    bool animates = !CA::AnimationSettings::completesImmediately() && duration > 0;
    auto group = s_nextGroup++;
    if (animates)
        s_blocks.push_back({ duration, std::max(0.0, delay), group });
    if (animations) {
        // The block is popped before rethrowing so the stack stays balanced.
        try {
            animations();
        } catch (...) {
            if (animates)
                s_blocks.pop_back();
            throw;
        }
    }
    if (animates)
        s_blocks.pop_back();
    if (!completion)
        return;
    if (CA::AnimationSettings::completesImmediately()) {
        // Even an immediate completion runs later, not inside this call.
        NS::dispatchMain([completion = std::move(completion)] { completion(true); });
        return;
    }
    // The delay counts toward completion time, rounded to milliseconds: a duration of 0.3 with a
    // delay of 0.1 gives 400 ms.
    auto ms = std::chrono::milliseconds(static_cast<long long>(std::max(0.0, duration + delay) * 1000.0 + 0.5));
    NS::RunLoop::main().scheduleTimer(ms, false, [group, completion = std::move(completion)] {
        // The frames this block animates are at their ends when its completion runs.
        stepFrameAnimations(group);
        completion(true);
    });
}

namespace detail {
    bool inFrameAnimationBlock() { return !s_blocks.empty(); }

    void animateFrame(View& view, const CG::Rect& frame)
    {
        // Outside any block the frame is set immediately.
        if (s_blocks.empty()) {
            view.setFrame(frame);
            return;
        }
        auto& block = s_blocks.back();
        auto start
            = NS::RunLoop::main().now() + std::chrono::milliseconds(static_cast<long long>(block.delay * 1000.0 + 0.5));
        // The animation starts from the current frame, so retargeting mid-flight continues from
        // the in-between position.
        frameAnimations()[&view]
            = FrameAnimation { view.self<View>(), view.frame(), frame, start, block.duration, block.group };
        auto& timer = frameTimer();
        // One repeating timer serves every animation and is started again if it was stopped.
        if (!timer || !timer->isValid())
            timer = NS::RunLoop::main().scheduleTimer(frameInterval, true, [] { stepFrameAnimations(); });
    }

    std::optional<CG::Rect> frameAnimationTarget(const View& view)
    {
        auto& animations = frameAnimations();
        auto it = animations.find(&view);
        if (it == animations.end())
            return std::nullopt;
        // Reports the end frame of a pending animation, so callers can see where the view will end
        // up.
        return it->second.to;
    }

    void cancelFrameAnimation(const View& view) { frameAnimations().erase(&view); }
}

double View::lastAnimationDuration() { return s_lastAnimationDuration; }

} // namespace UI
