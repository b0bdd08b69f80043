#pragma once

#include "model/MomentSingleton.h"

#include <optional>

// Stores the moment of the shared state: updates the moment being edited, or creates a new one. A new moment
// whose save failed is kept in the shared state, so that trying again saves that same moment: however often
// the teacher retries (and whatever a started movie export saves meanwhile), it becomes one record. True when
// the moment was saved and linked.
bool saveSharedMoment(bool isImage, std::optional<MomentSingleton::StudentList> students,
    std::optional<MomentSingleton::CategoryList> categories);
