#pragma once

#include <Render/Renderer.h>
#include <UI/VisualEffectView.h>

#include <vector>

namespace Render {

// The drawers of the toolkit's own views (labels, images, buttons, fields, blur panels, …).
void addViewDrawers(std::vector<ContentDrawer>&);

// A frosted panel: what lies under `rect` blurred, then washed with the style's tint.
void drawFrostedPanel(CG::Context&, const CG::Rect&, UI::BlurEffectStyle);

} // namespace Render
