/*
 * Adds one rotation animation on the layer's rotation key path, run over the given duration.
 */
#include "ui/common/UIView+Rotation.h"

#include <CA/Layer.h>

#include <numbers>

void rotate360Degrees(UI::View& view, double duration, const std::shared_ptr<CA::AnimationDelegate>& completionDelegate)
{
    auto rotation = CA::BasicAnimation::animationWithKeyPath("transform.rotation");
    rotation->setFromValue(0.0);
    rotation->setToValue(std::numbers::pi * 1.5);
    rotation->setDuration(duration);
    // With no delegate, none is set, so nothing hears the start or stop.
    if (completionDelegate)
        rotation->setDelegate(completionDelegate);
    view.layer()->addAnimation(rotation, std::nullopt);
}
