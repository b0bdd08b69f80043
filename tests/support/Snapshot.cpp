/*
 * Compares a view's drawing with a stored PNG, or rewrites the PNG when updating is asked for. The
 * view is drawn at scale 2, its size is checked against the reference, and differingShare gives
 * the share of pixels that differ. On a mismatch the test fails, and the drawing is written into a
 * fresh folder from makeTempDir so it can be inspected.
 */
#include "support/Snapshot.h"

#include "support/TempHome.h"

#include <CG/Image.h>
#include <Render/Renderer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace keepsake::testing {

namespace {

    constexpr double scale = 2;
    constexpr int channelTolerance = 16;
    constexpr double allowedShare = 0.005;

    // Walks both pixel buffers four bytes at a time, and counts a pixel once if any channel
    // differs by more than channelTolerance. Example: 50 such pixels out of 10000 give 0.005,
    // which still passes because the limit is compared with >.
    double differingShare(const CG::Image& a, const CG::Image& b)
    {
        const auto& pa = a.pixels();
        const auto& pb = b.pixels();
        std::size_t differing = 0;
        for (std::size_t i = 0; i + 3 < pa.size(); i += 4) {
            for (int c = 0; c < 4; ++c) {
                if (std::abs(int(pa[i + c]) - int(pb[i + c])) > channelTolerance) {
                    ++differing;
                    break;
                }
            }
        }
        return double(differing) / double(pa.size() / 4);
    }

} // namespace

void expectMatchesReference(const UI::View& view, const std::string& reference)
{
    // Only the exact value "1" switches to rewriting the reference.
    const char* update = std::getenv("KEEPSAKE_UPDATE_REFERENCES");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(Render::Renderer::writePNG(view, reference, scale)) << "could not write " << reference;
        return;
    }
    auto image = Render::Renderer::snapshot(view, scale);
    ASSERT_TRUE(image) << "the view could not be drawn";
    auto expected = CG::Image::imageWithContentsOfFile(reference);
    ASSERT_TRUE(expected) << "missing reference " << reference;
    const auto name = std::filesystem::path(reference).filename().string();
    // Sizes are checked first, so differingShare reads two buffers of equal length.
    ASSERT_EQ(expected->pixelWidth(), image->pixelWidth()) << name;
    ASSERT_EQ(expected->pixelHeight(), image->pixelHeight()) << name;
    const double share = differingShare(*image, *expected);
    if (share > allowedShare) {
        // The failed drawing keeps the reference's file name inside a new temporary folder.
        auto actual = makeTempDir("snapshot") + "/" + name;
        Render::Renderer::writePNG(view, actual, scale);
        ADD_FAILURE() << share * 100 << "% of the pixels differ from " << reference << "; this run drew " << actual;
    }
}

} // namespace keepsake::testing
