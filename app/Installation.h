#pragma once

#include <string>

// The first run of an installation: the program has no built-in application id or client key, so start-up
// writes a fresh random pair into a new keepsake.conf (mode 0600) when there is none. An existing file is kept
// (and made owner-only when others can read it). Returns true when it wrote one; throws NS::SettingsError when
// the file cannot be written.
bool initializeInstallation();
