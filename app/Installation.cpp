#include "app/Installation.h"

#include <NS/Data.h>
#include <NS/Settings.h>
#include <NS/Token.h>

#include <sstream>

NS::Result<bool> initializeInstallation()
{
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
    NS::Settings::reload();
    return true;
}
