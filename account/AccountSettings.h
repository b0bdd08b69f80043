#pragma once

#include <CG/Color.h>

#include <string>

// The accent colour of the account screens' primary buttons: red 255, green 37, blue 80, opaque.
CG::Color accentColor();

// The developer account the login screen fills in when its form is incomplete: the settings
// `developer_email` and `developer_password` of keepsake.conf (or KEEPSAKE_DEVELOPER_EMAIL /
// KEEPSAKE_DEVELOPER_PASSWORD), empty when not set. Neither is ever written to the log.
std::string developerEmail();
std::string developerPassword();
