#pragma once

namespace Cloud::detail {

// True while the calling thread has a SaveGroup open: its saves are committed without waiting for the disk.
bool saveGroupOpen();
// A save of the calling thread's open group was committed so: closing the group must sync.
void saveGroupDeferred();

} // namespace Cloud::detail
