#pragma once

#include <CA/Layer.h>
#include <CG/Context.h>
#include <CG/Image.h>
#include <UI/View.h>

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

} // namespace Render
