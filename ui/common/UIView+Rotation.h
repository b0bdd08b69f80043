#pragma once

#include <CA/Animation.h>
#include <UI/View.h>

#include <memory>

// rotate360Degrees:completionDelegate: — one rotation animation of the view's layer from 0 to three quarters
// of a turn (1.5 pi), run once over `duration` seconds. The delegate, when given, hears when it starts and stops.
void rotate360Degrees(
    UI::View& view, double duration = 1.0, const std::shared_ptr<CA::AnimationDelegate>& completionDelegate = nullptr);
