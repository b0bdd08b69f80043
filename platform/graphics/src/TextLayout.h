#pragma once

#include <CG/Font.h>

#include <pango/pangocairo.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace CG::text {

// Pango's font map is shared: every layout is made and used under this lock.
std::mutex& mutex();

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// A layout of `text` in `font`, wrapped at `width` points (0 = none), limited to `style.numberOfLines`
// and to `height` points (0 = none). With a cairo context the layout follows its transformation.
LayoutPtr makeLayout(cairo_t*, std::string_view text, const Font&, Float width, Float height, const TextStyle&);

// The layout makeLayout would make of these arguments, made once and kept while it is among the last few hundred
// asked for, so that a text is shaped once for every measurement and frame that shows it. With a cairo context the
// layout is one made for the context's transformation and font options. The layout belongs to the cache: use it
// under mutex() and do not change it.
PangoLayout* sharedLayout(cairo_t*, std::string_view text, const Font&, Float width, Float height, const TextStyle&);

// The logical size of a layout in points.
Size layoutSize(PangoLayout*);

} // namespace CG::text
