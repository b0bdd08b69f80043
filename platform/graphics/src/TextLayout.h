#pragma once

#include <CG/Font.h>

#include <pango/pangocairo.h>

#include <cstddef>
#include <cstdint>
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
// and to `height` points (0 = none). Its glyphs are placed unhinted, in points: it is drawn as it is into a cairo
// context of any transformation.
LayoutPtr makeLayout(std::string_view text, const Font&, Float width, Float height, const TextStyle&);

// The layout makeLayout would make of these arguments, made once and kept while it is among the last few hundred
// asked for and the kept layouts hold no more than a few megabytes (least recently asked for out first), so that a
// text is shaped once for every measurement, insertion point and frame that shows it, whatever the frame's scale.
// The layout belongs to the cache: use it under mutex(), do not change it, and ask for no other layout while using
// it.
PangoLayout* sharedLayout(std::string_view text, const Font&, Float width, Float height, const TextStyle&);

// Layouts made so far, and what the kept ones are reckoned to hold (bytes). Under mutex().
std::uint64_t layoutsMade();
std::size_t keptLayoutBytes();

// The logical size of a layout in points.
Size layoutSize(PangoLayout*);

} // namespace CG::text
