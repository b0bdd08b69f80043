#pragma once

#include "AV/Asset.h"
#include "AV/Time.h"

#include <CG/Image.h>

namespace AV {

// Makes a still of a movie's video track. Blocks while it decodes, so callers run it off the main thread.
class AssetImageGenerator : public NS::Object {
public:
    static std::shared_ptr<AssetImageGenerator> create(std::shared_ptr<Asset>);

    // Whether the still is turned the way the movie is shown (its track's preferred rotation).
    void setAppliesPreferredTrackTransform(bool applies) { m_appliesTransform = applies; }
    bool appliesPreferredTrackTransform() const { return m_appliesTransform; }
    // With both tolerances zero the still is the exact frame shown at the time asked; otherwise the key
    // frame at or before it.
    void setRequestedTimeToleranceBefore(Time t) { m_toleranceBefore = t; }
    void setRequestedTimeToleranceAfter(Time t) { m_toleranceAfter = t; }

    struct CopiedImage {
        CG::ImagePtr image; // scale 1, orientation up; null on failure
        Time actualTime;
        NS::OptionalError error;
    };
    // copyCGImageAtTime:actualTime:error:
    CopiedImage copyCGImageAtTime(Time requestedTime) const;

protected:
    explicit AssetImageGenerator(std::shared_ptr<Asset> asset)
        : m_asset(std::move(asset))
    {
    }

private:
    std::shared_ptr<Asset> m_asset;
    bool m_appliesTransform { false };
    Time m_toleranceBefore { TimePositiveInfinity };
    Time m_toleranceAfter { TimePositiveInfinity };
};

} // namespace AV
