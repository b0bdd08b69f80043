/*
 * Supplies the account screens' accent colour and the developer login from shared settings, empty
 * when unset.
 */
#include "account/AccountSettings.h"

#include <NS/Settings.h>

CG::Color accentColor() { return CG::Color::rgba(1.0, 37 / 255.0, 80 / 255.0, 1.0); }

std::string developerEmail() { return NS::Settings::shared().valueOr("developer_email", ""); }

std::string developerPassword() { return NS::Settings::shared().valueOr("developer_password", ""); }
