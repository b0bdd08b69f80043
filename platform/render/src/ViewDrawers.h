#pragma once

#include <Render/Renderer.h>

#include <vector>

namespace Render {

// The drawers of the toolkit's own views (labels, images, buttons, fields, blur panels, …).
void addViewDrawers(std::vector<ContentDrawer>&);

// A frosted panel: what lies under `rect` blurred, then washed with a light tint.
void drawFrostedPanel(CG::Context&, const CG::Rect&);

} // namespace Render
