#include "capture/TKCaptureViewController.h"

#include <UI/ClassRegistry.h>

namespace {
UI::ClassRegistration<TKCaptureViewController> registration("TKCaptureViewController",
    [](auto& builder) { builder.inherits("ViewController"); });
}
