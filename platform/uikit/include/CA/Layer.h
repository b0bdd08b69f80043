#pragma once

#include <CA/Animation.h>
#include <CG/Color.h>
#include <CG/Geometry.h>
#include <CG/Image.h>
#include <NS/Object.h>
#include <NS/RunLoop.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CA {

// A rectangle of the drawing tree: geometry in its superlayer's coordinates, colours, corners, border and
// shadow. A view draws through its own layer; a view's subviews' layers and any added sublayers share one
// z-order in `sublayers()` (last = topmost).
class Layer : public NS::Object {
public:
    static std::shared_ptr<Layer> create() { return std::shared_ptr<Layer>(new Layer); }
    ~Layer() override;

    CG::Rect frame() const { return m_frame; }
    virtual void setFrame(const CG::Rect&);
    // The layer's own coordinates: origin (the scroll offset of a scrolling view) and the frame's size.
    CG::Rect bounds() const { return { m_boundsOrigin, m_frame.size }; }
    void setBoundsOrigin(CG::Point origin) { assign(m_boundsOrigin, origin); }
    CG::Point position() const { return { m_frame.midX(), m_frame.midY() }; }

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { assign(m_hidden, hidden); }
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { assign(m_opacity, opacity); }
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { assign(m_opaque, opaque); }
    std::optional<CG::Color> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<CG::Color> color) { assign(m_backgroundColor, color); }

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius) { assign(m_cornerRadius, radius); }
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks) { assign(m_masksToBounds, masks); }
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width) { assign(m_borderWidth, width); }
    CG::Color borderColor() const { return m_borderColor; }
    void setBorderColor(CG::Color color) { assign(m_borderColor, color); }

    // Shadow: drawn only when the opacity is above 0 (the default is 0).
    std::optional<CG::Color> shadowColor() const { return m_shadowColor; }
    void setShadowColor(std::optional<CG::Color> color) { assign(m_shadowColor, color); }
    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double opacity) { assign(m_shadowOpacity, opacity); }
    CG::Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(CG::Size offset) { assign(m_shadowOffset, offset); }
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius) { assign(m_shadowRadius, radius); }

    CG::AffineTransform affineTransform() const { return m_transform; }
    void setAffineTransform(const CG::AffineTransform& transform) { assign(m_transform, transform); }

    // A picture drawn in the layer: stretched to fill it, or (`Letterbox`) whole and centred, keeping its shape.
    CG::ImagePtr contents() const { return m_contents; }
    void setContents(CG::ImagePtr image) { assign(m_contents, image); }
    enum class ContentsGravity { Stretch, Letterbox };
    ContentsGravity contentsGravity() const { return m_contentsGravity; }
    void setContentsGravity(ContentsGravity gravity) { assign(m_contentsGravity, gravity); }

    // The tree. Adding a layer that has a superlayer moves it; adding one already here moves it to the top.
    Layer* superlayer() const { return m_superlayer; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    void addSublayer(const std::shared_ptr<Layer>&);
    void insertSublayer(const std::shared_ptr<Layer>&, std::size_t index);
    void insertSublayerAbove(const std::shared_ptr<Layer>&, const Layer* sibling);
    void insertSublayerBelow(const std::shared_ptr<Layer>&, const Layer* sibling);
    void removeFromSuperlayer();

    // The view this layer draws (set by the view for its own layer); null for free layers.
    NS::Object* delegate() const { return m_delegate; }
    void setDelegate(NS::Object* delegate) { m_delegate = delegate; }

    // What the screen shows of this layer changed: its own look (a setter above, or its view's content, which
    // the view reports here) or its place. The layer is drawn again in the next frame, over the area it covered
    // before and the one it covers now; its ancestors learn that something below them changed. Setting a
    // property to the value it has changes nothing.
    void setNeedsDisplay();
    bool needsDisplay() const { return m_needsDisplay; }
    // Some layer below this one needs display (or one was removed from below it).
    bool hasChangesBelow() const { return m_changesBelow; }
    // Set by whoever draws the tree: the area (in the drawing's root coordinates) this layer and its sublayers
    // covered when last drawn, and whether it has been drawn at all. A layer removed from the tree leaves that
    // area to its former root (`takeUncoveredArea`), so the next frame repaints what was under it.
    struct DrawnArea {
        CG::Rect rect;
        bool drawn { false };
    };
    const DrawnArea& drawnArea() const { return m_drawnArea; }
    void setDrawnArea(const CG::Rect& rect) const { m_drawnArea = { rect, true }; }
    std::vector<CG::Rect> takeUncoveredArea() { return std::exchange(m_uncovered, {}); }
    // Clears the marks of this layer and everything below it (after a frame drew them).
    void clearDisplayMarks();

    // Caches of drawn pictures kept for this layer (by the renderer) are let go, for it and everything below
    // it: a reused cell shows another picture. The renderer installs the hook.
    void discardCachedPictures() const;
    static void setCachedPictureDiscarder(std::function<void(const Layer&)>);

    // Animations. A null key stores the animation under a generated one. It runs once on the main loop's
    // clock (or at once when AnimationSettings::completesImmediately()), tells its delegate it started and
    // stopped, and is removed on completion unless told otherwise. Adding under a used key replaces (and
    // stops, unfinished) the earlier one.
    void addAnimation(const std::shared_ptr<Animation>&, const std::optional<std::string>& key = std::nullopt);
    std::shared_ptr<Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();

    std::string className() const override { return "Layer"; }

protected:
    Layer() = default;

private:
    template <class T> void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        setNeedsDisplay();
    }
    void finishAnimation(const std::string& key, std::uint64_t serial);
    std::size_t indexOf(const Layer*) const;

    CG::Rect m_frame;
    CG::Point m_boundsOrigin;
    bool m_hidden { false };
    double m_opacity { 1 };
    bool m_opaque { false };
    std::optional<CG::Color> m_backgroundColor;
    double m_cornerRadius { 0 };
    bool m_masksToBounds { false };
    double m_borderWidth { 0 };
    CG::Color m_borderColor { CG::Color::blackColor() };
    std::optional<CG::Color> m_shadowColor { CG::Color::blackColor() };
    double m_shadowOpacity { 0 };
    CG::Size m_shadowOffset { 0, -3 };
    double m_shadowRadius { 3 };
    CG::AffineTransform m_transform;
    CG::ImagePtr m_contents;
    ContentsGravity m_contentsGravity { ContentsGravity::Stretch };

    Layer* m_superlayer { nullptr };
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    NS::Object* m_delegate { nullptr };
    bool m_needsDisplay { true };
    bool m_changesBelow { false };
    mutable DrawnArea m_drawnArea;
    std::vector<CG::Rect> m_uncovered;

    struct Entry {
        std::shared_ptr<Animation> animation;
        std::uint64_t serial;
        std::shared_ptr<NS::Timer> timer;
    };
    std::map<std::string, Entry> m_animations;
    std::uint64_t m_nextSerial { 1 };
};

} // namespace CA
