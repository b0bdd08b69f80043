#pragma once

#include <string>

namespace bench {

// Starts the application's records in a fresh data folder of its own, as the program does (delegate, local
// store, record classes, an application id made of `idLetter`), and signs up a teacher. Animations complete at
// once. Returns the folder, for the caller to remove at the end.
std::string startWithSignedUpTeacher(const std::string& name, char idLetter);

} // namespace bench
