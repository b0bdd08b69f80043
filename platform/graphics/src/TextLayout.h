#pragma once

#include <CG/Font.h>

#include <pango/pangocairo.h>

#include <memory>
#include <string_view>

namespace CG::text {

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// A layout of `text` in `font`, wrapped at `width` points (0 = none), limited to `style.numberOfLines`
// and to `height` points (0 = none). With a cairo context the layout follows its transformation. It is made
// with the calling thread's own font map, and is used and released on this thread.
LayoutPtr makeLayout(cairo_t*, std::string_view text, const Font&, Float width, Float height, const TextStyle&);

// The logical size of a layout in points.
Size layoutSize(PangoLayout*);

} // namespace CG::text
