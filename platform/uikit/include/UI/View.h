#pragma once

#include <CA/Layer.h>
#include <CG/Color.h>
#include <CG/Geometry.h>
#include <UI/Responder.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace UI {

class GestureRecognizer;
class LayoutConstraint;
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
    void setTintColor(std::optional<CG::Color> color) { m_tintColor = color; }
    bool hasOwnTintColor() const { return m_tintColor.has_value(); }
    bool clipsToBounds() const { return m_layer->masksToBounds(); }
    void setClipsToBounds(bool clips) { m_layer->setMasksToBounds(clips); }
    bool isOpaque() const { return m_layer->isOpaque(); }
    void setOpaque(bool opaque) { m_layer->setOpaque(opaque); }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode) { m_contentMode = mode; }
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
    virtual CG::Size sizeThatFits(CG::Size size) const { (void)size; return bounds().size; }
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

    // Constraints are kept (their constants read and written); there is no solver.
    void addConstraint(const std::shared_ptr<LayoutConstraint>&);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>&);
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return m_constraints; }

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
    static void animateWithDuration(double duration, const std::function<void()>& animations,
        std::function<void(bool)> completion = {});
    static void animateWithDuration(double duration, double delay, const std::function<void()>& animations,
        std::function<void(bool)> completion);
    // The duration of the last animateWithDuration call (tests).
    static double lastAnimationDuration();

    // Applies the appearance proxies of this view's classes once (create() does it; views made otherwise get
    // them when they first join a superview).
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
    void moveToWindow(Window* oldWindow);
    std::size_t indexOf(const View*) const;
    void placeLayerAt(std::size_t index);

    std::shared_ptr<CA::Layer> m_layer;
    View* m_superview { nullptr };
    std::vector<std::shared_ptr<View>> m_subviews;
    std::vector<std::shared_ptr<GestureRecognizer>> m_gestureRecognizers;
    std::vector<std::shared_ptr<LayoutConstraint>> m_constraints;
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
    std::string m_accessibilityIdentifier;
};

// A layout constraint as the screens use it: a stored constant (and identifier, priority, active flag),
// with no layout solver behind it.
class LayoutConstraint : public NS::Object {
public:
    static std::shared_ptr<LayoutConstraint> create(double constant = 0)
    {
        auto constraint = std::shared_ptr<LayoutConstraint>(new LayoutConstraint);
        constraint->m_constant = constant;
        return constraint;
    }
    double constant() const { return m_constant; }
    void setConstant(double constant) { m_constant = constant; }
    double multiplier() const { return m_multiplier; }
    void setMultiplier(double multiplier) { m_multiplier = multiplier; }
    float priority() const { return m_priority; }
    void setPriority(float priority) { m_priority = priority; }
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(std::string identifier) { m_identifier = std::move(identifier); }

protected:
    LayoutConstraint() = default;

private:
    double m_constant { 0 };
    double m_multiplier { 1 };
    float m_priority { 1000 };
    bool m_active { true };
    std::string m_identifier;
};

} // namespace UI
