#pragma once

#include <CA/Layer.h>
#include <CG/Context.h>
#include <CG/Image.h>
#include <UI/View.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Render {

// Where content of `contentSize` goes inside `bounds` for a view's content mode (aspect fit and fill centre
// the content, the edge modes pin it at its natural size).
CG::Rect contentRect(UI::ContentMode, CG::Size contentSize, const CG::Rect& bounds);

// Draws the content particular to a kind of layer or view (a label's text, an image view's picture, a video
// frame), after the layer's background and before its sublayers, in the layer's bounds coordinates. It
// returns true when it drew the layer's content (later drawers are then not asked).
using ContentDrawer = std::function<bool(CG::Context&, const CA::Layer&)>;

// Draws a tree of layers (a view tree draws through its views' layers) with Cairo: colours, opacity, rounded
// and masked corners, borders, shadows, images with content modes, text, blur panels.
class Renderer {
public:
    // Adds a drawer, asked before the ones added earlier (so a module can handle its own views).
    static void addContentDrawer(ContentDrawer);

    // Draws `layer` and its sublayers into the context, in the context's current coordinates (which are the
    // layer's superlayer's).
    static void drawLayer(CG::Context&, const CA::Layer&);

    // The view and its subviews as a picture of its bounds at `scale` (0 = main screen scale). A window is
    // drawn over black, like a screen; any other view over transparency. Nothing for an empty view.
    static CG::ImagePtr snapshot(const UI::View&, double scale = 0);
    // The snapshot as a PNG file (owner-only). False when it cannot be drawn or written.
    static bool writePNG(const UI::View&, const std::string& path, double scale = 0);
};

// Draws `image` stretched into `rect` for `layer`. A picture stored larger than the pixels it covers is drawn
// from a copy area-averaged down to that pixel size, kept for the layer in the PictureCache, so a big photo
// in a small tile is scaled once rather than every frame.
void drawPicture(CG::Context&, const CA::Layer&, const CG::ImagePtr& image, const CG::Rect& rect);

// The pictures drawn at their shown size, per layer: bounded by a memory budget, the least recently drawn
// let go first; a layer's are dropped when its cell is reused (CA::Layer::discardCachedPictures). Main thread.
class PictureCache {
public:
    // The picture for `layer` showing `image` at `pixelSize` (upright device pixels): the kept copy when it is
    // of the same image and size, else a new one (kept if it fits the budget). `image` itself when it is not
    // larger than that size.
    static CG::ImagePtr pictureFor(const CA::Layer&, const CG::ImagePtr& image, CG::Size pixelSize);
    // Lets go of the copies kept for this layer (not its sublayers).
    static void discard(const CA::Layer&);
    static void clear();

    static constexpr std::size_t defaultBudget = 64u << 20;
    static std::size_t budget();
    // A smaller budget evicts at once.
    static void setBudget(std::size_t bytes);
    static std::size_t bytesHeld();
    static std::size_t count();
    // How many copies were made (a picture drawn again at the same size makes none).
    static std::uint64_t copiesMade();
};

// A view tree's picture kept from frame to frame, as a window's frame buffer: each update repaints only the
// area that changed since the last (the layers marked with setNeedsDisplay and the places of removed ones),
// and nothing at all when nothing changed. The first update, and one after the root's size changes, draw
// everything.
class FrameBuffer {
public:
    FrameBuffer();
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Brings the picture up to date with `root` (its layer tree) at `scale` (0 = main screen scale). Returns
    // the area repainted, in the root's points, or nothing when the picture was already current.
    std::optional<CG::Rect> update(const UI::View& root, double scale = 0);
    // Repaints everything at the next update.
    void invalidate() { m_full = true; }

    // The picture (null before the first update).
    const CG::Context* context() const { return m_context.get(); }
    CG::ImagePtr makeImage() const;

    // Updates that repainted something, and the layers they drew.
    std::uint64_t framesDrawn() const { return m_frames; }
    std::uint64_t layersDrawn() const { return m_layersDrawn; }

private:
    std::unique_ptr<CG::Context> m_context;
    const CA::Layer* m_root { nullptr };
    bool m_full { true };
    std::uint64_t m_frames { 0 };
    std::uint64_t m_layersDrawn { 0 };
};

} // namespace Render
