#pragma once

#include "model/MomentSingleton.h"

#include <optional>

// Stores the moment of the shared state: updates the moment being edited, or creates a new one. A new moment
// that was stored but not linked is kept in the shared state, so that trying again links that same record:
// however often the teacher retries, it becomes one record. One that was not stored is not kept: trying again
// stores only what that attempt chose. True when the moment was saved and linked.
bool saveSharedMoment(bool isImage, std::optional<MomentSingleton::StudentList> students,
    std::optional<MomentSingleton::CategoryList> categories);
