#pragma once

#include <CA/Layer.h>
#include <CG/Color.h>
#include <CG/Geometry.h>
#include <UI/Responder.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace UI {

class GestureRecognizer;
class LayoutConstraint;
class LayoutEngine;
class ViewController;
class Window;

enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

namespace AutoresizingMask {
    enum : unsigned {
        None = 0,
        FlexibleLeftMargin = 1 << 0,
        FlexibleWidth = 1 << 1,
        FlexibleRightMargin = 1 << 2,
        FlexibleTopMargin = 1 << 3,
        FlexibleHeight = 1 << 4,
        FlexibleBottomMargin = 1 << 5,
    };
}

// The default tint of views that neither set one nor inherit one.
CG::Color defaultTintColor();

// A rectangle of the screen: frame in its superview's coordinates, subviews drawn in order (last on top),
// hit-testing, layout passes and gesture recognisers. Geometry, visibility and colours live in its layer.
// Views are created with create(...) and owned by their superview; the superview pointer is a raw back-pointer.
class View : public Responder {
public:
    static std::shared_ptr<View> create(CG::Rect frame = {});
    ~View() override;

    // Geometry.
    CG::Rect frame() const { return m_layer->frame(); }
    virtual void setFrame(const CG::Rect&);
    CG::Rect bounds() const { return m_layer->bounds(); }
    void setBounds(const CG::Rect&);
    CG::Point center() const { return m_layer->position(); }
    void setCenter(CG::Point);
    CG::AffineTransform transform() const { return m_layer->affineTransform(); }
    void setTransform(const CG::AffineTransform& t) { m_layer->setAffineTransform(t); }

    // Look.
    bool isHidden() const { return m_layer->isHidden(); }
    virtual void setHidden(bool hidden) { m_layer->setHidden(hidden); }
    double alpha() const { return m_layer->opacity(); }
    void setAlpha(double alpha) { m_layer->setOpacity(alpha); }
    std::optional<CG::Color> backgroundColor() const { return m_layer->backgroundColor(); }
    virtual void setBackgroundColor(std::optional<CG::Color> color) { m_layer->setBackgroundColor(color); }
    // Own tint, else the nearest ancestor's, else the default.
    CG::Color tintColor() const;
    void setTintColor(std::optional<CG::Color> color)
    {
        m_tintColor = color;
        setNeedsDisplay();
    }
    bool hasOwnTintColor() const { return m_tintColor.has_value(); }
    bool clipsToBounds() const { return m_layer->masksToBounds(); }
    void setClipsToBounds(bool clips) { m_layer->setMasksToBounds(clips); }
    bool isOpaque() const { return m_layer->isOpaque(); }
    void setOpaque(bool opaque) { m_layer->setOpaque(opaque); }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode)
    {
        m_contentMode = mode;
        setNeedsDisplay();
    }
    // What the view draws changed (its text, picture, state): it is drawn again in the next frame.
    void setNeedsDisplay() { m_layer->setNeedsDisplay(); }
    const std::shared_ptr<CA::Layer>& layer() const { return m_layer; }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool autoresizes) { m_autoresizesSubviews = autoresizes; }
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    const std::string& accessibilityIdentifier() const { return m_accessibilityIdentifier; }
    void setAccessibilityIdentifier(std::string identifier) { m_accessibilityIdentifier = std::move(identifier); }

    // The tree.
    View* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    Window* window() const;
    // Adds on top (moving it from another superview, or to the top when already here).
    void addSubview(const std::shared_ptr<View>&);
    void insertSubview(const std::shared_ptr<View>&, std::size_t index);
    void insertSubviewAboveSubview(const std::shared_ptr<View>&, const View* sibling);
    void insertSubviewBelowSubview(const std::shared_ptr<View>&, const View* sibling);
    void bringSubviewToFront(const View*);
    void sendSubviewToBack(const View*);
    void removeFromSuperview();
    bool isDescendantOfView(const View*) const;
    // Depth first, the receiver included; null when none has the tag.
    std::shared_ptr<View> viewWithTag(int tag);
    // Resigns the first responder inside this subtree. True when one was found and resigned.
    bool endEditing(bool force);

    // Layout. A pass lays out views that need it, parents before children; a view's own setNeedsLayout
    // during its pass does not schedule another.
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSubviews();
    virtual CG::Size sizeThatFits(CG::Size size) const
    {
        (void)size;
        return bounds().size;
    }
    void sizeToFit();

    // Called once after a storyboard or nib connected this view's outlets.
    virtual void awakeFromNib() { }
    virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() { }
    virtual void didMoveToWindow() { }

    // Gesture recognisers: a recogniser belongs to one view; adding it here takes it from its old one.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>&);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>&);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_gestureRecognizers; }

    // Constraints kept by this view: they may name this view and views inside it. Each layout pass of this view
    // solves them (before layoutSubviews) and moves the views they name; views they do not name keep their
    // frames. A set whose required constraints conflict keeps the frames and breaks the conflicting constraint
    // with a console line.
    void addConstraint(const std::shared_ptr<LayoutConstraint>&);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>&);
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return m_constraints; }
    // The first of this view's constraints that conflicts with the required ones before it, or null: a check of
    // the required constraints alone (no frames, no content sizes).
    std::shared_ptr<LayoutConstraint> firstUnsatisfiableConstraint() const;
    // The natural size of the content (label text, button title and image, image); -1 in a dimension that has
    // none. Constraints hold a view near it: it grows no bigger at priority 250 and no smaller at 750.
    virtual CG::Size intrinsicContentSize() const { return { noIntrinsicMetric, noIntrinsicMetric }; }
    static constexpr double noIntrinsicMetric = -1;
    // Call when the content size changed: the views whose constraints may name this one lay out again.
    void invalidateIntrinsicContentSize();

    // Hit-testing and coordinates. `point` is in this view's coordinates.
    virtual bool pointInside(CG::Point point) const;
    virtual std::shared_ptr<View> hitTest(CG::Point point);
    // Converts between this view and `other` (the window's coordinates when `other` is null).
    CG::Point convertPointToView(CG::Point, const View* other) const;
    CG::Point convertPointFromView(CG::Point, const View* other) const;
    CG::Rect convertRectToView(const CG::Rect&, const View* other) const;
    CG::Rect convertRectFromView(const CG::Rect&, const View* other) const;

    // The text a person reads on this view (label text, button title, field text); empty for plain views.
    virtual std::string visibleText() const { return {}; }

    // The controller whose root view this is, if any.
    ViewController* viewController() const { return m_viewController; }
    Responder* nextResponder() const override;

    // animateWithDuration:animations:completion:. The changes apply at once; `completion(true)` runs on the
    // main loop after `duration` seconds of the clock (next turn when animations complete immediately).
    static void animateWithDuration(
        double duration, const std::function<void()>& animations, std::function<void(bool)> completion = {});
    static void animateWithDuration(
        double duration, double delay, const std::function<void()>& animations, std::function<void(bool)> completion);
    // The duration of the last animateWithDuration call (tests).
    static double lastAnimationDuration();

    // Applies the appearance proxies of this view's classes once (create() does it; views made otherwise get
    // them when they first join a superview). When the view first enters a window it also takes the proxy
    // settings recorded after it took them.
    void applyAppearanceIfNeeded();

protected:
    explicit View(const CG::Rect& frame);
    // Finishes a new view: applies the appearance proxies, then didCreate().
    template <class T> static std::shared_ptr<T> adopt(T* view)
    {
        std::shared_ptr<T> owned(view);
        owned->applyAppearanceIfNeeded();
        owned->didCreate();
        return owned;
    }
    // For set-up that needs the shared pointer (adding subviews is fine in the constructor).
    virtual void didCreate() { }

private:
    friend class ViewController;
    friend class Window;
    void setViewController(ViewController* controller) { m_viewController = controller; }
    void resizeSubviews(CG::Size oldSize);
    void performLayout();
    void solveConstraints();
    void moveToWindow(Window* oldWindow);
    std::size_t indexOf(const View*) const;
    void placeLayerAt(std::size_t index);

    std::shared_ptr<CA::Layer> m_layer;
    View* m_superview { nullptr };
    std::vector<std::shared_ptr<View>> m_subviews;
    std::vector<std::shared_ptr<GestureRecognizer>> m_gestureRecognizers;
    std::vector<std::shared_ptr<LayoutConstraint>> m_constraints;
    std::unique_ptr<LayoutEngine> m_layoutEngine;
    ViewController* m_viewController { nullptr };
    std::optional<CG::Color> m_tintColor;
    ContentMode m_contentMode { ContentMode::ScaleToFill };
    int m_tag { 0 };
    unsigned m_autoresizingMask { AutoresizingMask::None };
    bool m_autoresizesSubviews { true };
    bool m_userInteractionEnabled { true };
    bool m_needsLayout { true };
    bool m_inLayout { false };
    bool m_appearanceApplied { false };
    bool m_enteredWindow { false };
    std::uint64_t m_appearanceRecording { 0 }; // the latest proxy setting this view has taken
    std::string m_accessibilityIdentifier;
};

enum class LayoutAttribute {
    NotAnAttribute,
    Left,
    Right,
    Top,
    Bottom,
    Leading, // left to right only: the same as Left
    Trailing, // the same as Right
    Width,
    Height,
    CenterX,
    CenterY,
};

enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

namespace LayoutPriority {
    inline constexpr float required = 1000;
    inline constexpr float defaultHigh = 750; // how hard a view resists being squeezed below its content
    inline constexpr float defaultLow = 250; // how hard a view resists growing beyond its content
}

// `firstItem.firstAttribute relation multiplier × secondItem.secondAttribute + constant`, kept by a view that
// is the items' common ancestor (or one of them). Each layout pass of that view solves its active constraints
// together and sets the frames of the views they name. Priority 1000 is required; a lower one is satisfied as far
// as the higher ones allow. Changing the constant, multiplier, priority or active flag lays the keeping view out
// again; inside an animateWithDuration block, a layoutIfNeeded that moves views animates their frames.
class LayoutConstraint : public NS::Object {
public:
    // A constraint with a constant only and no items: it is kept, and takes no part in layout.
    static std::shared_ptr<LayoutConstraint> create(double constant = 0)
    {
        auto constraint = std::shared_ptr<LayoutConstraint>(new LayoutConstraint);
        constraint->m_constant = constant;
        return constraint;
    }
    // Throws std::invalid_argument for a pairing that has no meaning (a width against a left edge, a top
    // against a left, a position without a second item).
    static std::shared_ptr<LayoutConstraint> constraintWithItem(const std::shared_ptr<View>& item,
        LayoutAttribute attribute, LayoutRelation relation, const std::shared_ptr<View>& toItem,
        LayoutAttribute toAttribute, double multiplier = 1, double constant = 0);
    ~LayoutConstraint() override;

    double constant() const { return m_constant; }
    void setConstant(double constant);
    double multiplier() const { return m_multiplier; }
    void setMultiplier(double multiplier);
    // Between 1 and 1000.
    float priority() const { return m_priority; }
    void setPriority(float priority);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(std::string identifier) { m_identifier = std::move(identifier); }

    std::shared_ptr<View> firstItem() const { return m_firstItem.lock(); }
    std::shared_ptr<View> secondItem() const { return m_secondItem.lock(); }
    LayoutAttribute firstAttribute() const { return m_firstAttribute; }
    LayoutAttribute secondAttribute() const { return m_secondAttribute; }
    LayoutRelation relation() const { return m_relation; }
    // For resources, before the constraint takes part in layout.
    void setFirstItem(const std::shared_ptr<View>& item)
    {
        m_firstItem = item;
        changed();
    }
    void setSecondItem(const std::shared_ptr<View>& item)
    {
        m_secondItem = item;
        changed();
    }
    void setFirstAttribute(LayoutAttribute attribute)
    {
        m_firstAttribute = attribute;
        changed();
    }
    void setSecondAttribute(LayoutAttribute attribute)
    {
        m_secondAttribute = attribute;
        changed();
    }
    void setRelation(LayoutRelation relation)
    {
        m_relation = relation;
        changed();
    }
    // Why the items and attributes do not make a constraint; empty when they do.
    std::string problem() const;

    // The view that keeps this constraint (null when none does).
    View* keeper() const { return m_keeper; }
    // `identifier: first.attribute == 1 × second.attribute + constant`, naming views by outlet or identifier.
    std::string description() const;
    std::string description(const std::function<std::string(const View*)>& nameOf) const;

    // Changed each time a value the solver reads changes.
    std::uint64_t revision() const { return m_revision; }

protected:
    LayoutConstraint() = default;

private:
    friend class View;
    void changed();

    double m_constant { 0 };
    double m_multiplier { 1 };
    float m_priority { LayoutPriority::required };
    bool m_active { true };
    std::string m_identifier;
    std::weak_ptr<View> m_firstItem;
    std::weak_ptr<View> m_secondItem;
    LayoutAttribute m_firstAttribute { LayoutAttribute::NotAnAttribute };
    LayoutAttribute m_secondAttribute { LayoutAttribute::NotAnAttribute };
    LayoutRelation m_relation { LayoutRelation::Equal };
    View* m_keeper { nullptr };
    std::uint64_t m_revision { 0 };
};

// Names of attributes and relations as resources write them ("leading", "centerX", "greaterThanOrEqual").
std::optional<LayoutAttribute> layoutAttributeNamed(const std::string&);
std::string nameOfLayoutAttribute(LayoutAttribute);
std::optional<LayoutRelation> layoutRelationNamed(const std::string&);

} // namespace UI
