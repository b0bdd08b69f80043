/*
 * Prepares the data folder before the application starts. claimDataFolder takes an exclusive,
 * non-blocking flock on keepsake.lock, and initializeInstallation writes keepsake.conf with two
 * fresh random tokens when none exists. Each reports failure as an error in the settings domain.
 * main calls claimDataFolder first, so no two programs write the file at once.
 */
#include "app/Installation.h"

#include <NS/Data.h>
#include <NS/Settings.h>
#include <NS/Token.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

NS::Result<bool> initializeInstallation()
{
    // True means a keepsake.conf is already there; its id and key are kept untouched.
    if (NS::Settings::keepExistingFilePrivate())
        return false;
    std::ostringstream text;
    text << "# Keepsake settings. Each may also come from the environment as KEEPSAKE_<KEY>.\n"
         << "# Backend application identifier and client key (40 letters and digits each).\n"
         << "app_id = " << NS::randomToken40() << "\n"
         << "client_key = " << NS::randomToken40() << "\n"
         << "# Developer account offered on the login screen (empty: none).\n"
         << "developer_email =\n"
         << "developer_password =\n";
    auto content = text.str();
    auto path = NS::keepsakeHome() + "/keepsake.conf";
    if (!NS::writeFileAtomically(path, { reinterpret_cast<const std::uint8_t*>(content.data()), content.size() }))
        return NS::Error::make(NS::SettingsErrorDomain, static_cast<long>(NS::SettingsErrorCode::CannotWrite),
            "cannot write keepsake.conf in the data folder");
    // Reloaded so that later reads of app_id and client_key see the file just written.
    NS::Settings::reload();
    return true;
}

NS::OptionalError claimDataFolder()
{
    auto home = NS::keepsakeHome();
    // O_NOFOLLOW makes the open fail when the lock file's name is a symbolic link, and O_CLOEXEC
    // keeps the descriptor out of child processes.
    int fd = ::open((home + "/keepsake.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return NS::Error::make(NS::SettingsErrorDomain, static_cast<long>(NS::SettingsErrorCode::CannotWrite),
            "cannot lock the data folder " + home + " (" + std::strerror(errno) + ")");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first, because close may overwrite it.
        int why = errno;
        ::close(fd);
        // EWOULDBLOCK means another process already holds the lock, so it is reported as InUse
        // rather than CannotWrite.
        if (why == EWOULDBLOCK)
            return NS::Error::make(NS::SettingsErrorDomain, static_cast<long>(NS::SettingsErrorCode::InUse),
                home + " is open in another Keepsake window or command: close Keepsake first, then try again");
        return NS::Error::make(NS::SettingsErrorDomain, static_cast<long>(NS::SettingsErrorCode::CannotWrite),
            "cannot lock the data folder " + home + " (" + std::strerror(why) + ")");
    }
    // Held until the program ends: the descriptor is never closed.
    return std::nullopt;
}
