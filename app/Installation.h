#pragma once

#include <NS/Error.h>

// The first run of an installation: the program has no built-in application id or client key, so start-up
// writes a fresh random pair into a new keepsake.conf (mode 0600) when there is none. An existing file is kept
// (and made owner-only when others can read it). True when it wrote one, false when one was there; an error in
// NS::SettingsErrorDomain (CannotWrite) when the file cannot be written.
NS::Result<bool> initializeInstallation();

// One running program per data folder: takes an advisory lock on "keepsake.lock" in the data folder and holds it
// for the rest of the program's life (the system lets go of it when the program ends, however it ends). An error
// naming the folder when another program holds it, or when the lock file cannot be made.
NS::OptionalError claimDataFolder();
