#include "ViewDrawers.h"

namespace Render {

void drawFrostedPanel(CG::Context& context, const CG::Rect& rect)
{
    context.blurRect(rect, 12);
    context.fillRect(rect, CG::Color::white(0.97, 0.55));
}

void addViewDrawers(std::vector<ContentDrawer>&) { }

} // namespace Render
