#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CG::pixelBuffers {

// Window-sized pixel buffers handed back and taken again, so that drawing a frame into a new bitmap and turning
// it into a picture reuses memory already mapped rather than faulting in megabytes of fresh pages each time.
// Small buffers are not kept; the buffers kept are bounded in count and bytes, the oldest let go first. Any
// thread.

// A buffer of `bytes` bytes whose contents are unspecified (a kept one when one fits, else a new one).
std::vector<std::uint8_t> take(std::size_t bytes);
// The same, every byte zero (a new buffer is cleared once, not twice).
std::vector<std::uint8_t> takeCleared(std::size_t bytes);
// Gives a buffer back (a small one, or one beyond the bound, is simply freed).
void give(std::vector<std::uint8_t>&& buffer);

// The bytes held for reuse now.
std::size_t bytesKept();

} // namespace CG::pixelBuffers
