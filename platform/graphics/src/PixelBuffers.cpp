#include "PixelBuffers.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace CG::pixelBuffers {

namespace {

    constexpr std::size_t smallest = 256u << 10; // below this fresh memory costs little
    constexpr std::size_t maxKept = 6;
    constexpr std::size_t maxBytes = 32u << 20;

    struct Pool {
        std::mutex mutex;
        std::vector<std::vector<std::uint8_t>> buffers;
        std::size_t bytes { 0 };
    };

    Pool& pool()
    {
        static Pool* shared = new Pool; // never destroyed: pictures may be let go during exit
        return *shared;
    }

} // namespace

namespace {

    // A kept buffer that holds `bytes` with its former size, or an empty new one.
    std::vector<std::uint8_t> takeKept(std::size_t bytes)
    {
        std::vector<std::uint8_t> buffer;
        if (bytes >= smallest) {
            auto& p = pool();
            std::lock_guard lock(p.mutex);
            // The smallest kept buffer that holds `bytes` without wasting more than half of itself.
            std::size_t best = p.buffers.size();
            for (std::size_t i = 0; i < p.buffers.size(); ++i) {
                const std::size_t capacity = p.buffers[i].capacity();
                if (capacity >= bytes && capacity / 2 <= bytes
                    && (best == p.buffers.size() || capacity < p.buffers[best].capacity()))
                    best = i;
            }
            if (best != p.buffers.size()) {
                buffer = std::move(p.buffers[best]);
                p.buffers.erase(p.buffers.begin() + std::ptrdiff_t(best));
                p.bytes -= buffer.capacity();
            }
        }
        return buffer;
    }

} // namespace

std::vector<std::uint8_t> take(std::size_t bytes)
{
    auto buffer = takeKept(bytes);
    // Only the bytes beyond the buffer's former size are written here; the caller fills the rest.
    buffer.resize(bytes);
    return buffer;
}

std::vector<std::uint8_t> takeCleared(std::size_t bytes)
{
    auto buffer = takeKept(bytes);
    // Growing the buffer clears the bytes it adds (all of a new one's); only the bytes it held are cleared here.
    if (const auto held = std::min(buffer.size(), bytes))
        std::memset(buffer.data(), 0, held);
    buffer.resize(bytes);
    return buffer;
}

void give(std::vector<std::uint8_t>&& buffer)
{
    const std::size_t capacity = buffer.capacity();
    if (capacity < smallest || capacity > maxBytes)
        return;
    std::vector<std::vector<std::uint8_t>> dropped; // freed after the lock is let go
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    // The buffers given last are the likeliest to be asked for again (a frame's bitmap and its picture): the
    // oldest make room.
    std::size_t oldest = 0;
    while (oldest < p.buffers.size() && (p.buffers.size() - oldest >= maxKept || p.bytes + capacity > maxBytes)) {
        p.bytes -= p.buffers[oldest].capacity();
        dropped.push_back(std::move(p.buffers[oldest++]));
    }
    p.buffers.erase(p.buffers.begin(), p.buffers.begin() + std::ptrdiff_t(oldest));
    p.bytes += capacity;
    p.buffers.push_back(std::move(buffer));
}

std::size_t bytesKept()
{
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    return p.bytes;
}

} // namespace CG::pixelBuffers
