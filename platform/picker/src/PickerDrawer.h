#pragma once

namespace Picker {

// Adds the renderer's drawer of horizontal pickers (once, before the first picker is made).
void addPickerDrawer();

} // namespace Picker
