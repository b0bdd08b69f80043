#include "account/TKLoginViewController.h"

#include <UI/ClassRegistry.h>

namespace {
UI::ClassRegistration<TKLoginViewController> registration("TKLoginViewController",
    [](auto& builder) { builder.inherits("ViewController"); });
}
