/*
 * Builds the category list once, on the first call, and gives every caller a reference to that
 * same constant list.
 */
#include "model/MomentCategories.h"

const std::vector<std::string>& momentCategories()
{
    static const std::vector<std::string> categories {
        "Self Regulation",
        "Social & Emotional",
        "Language & Literacy",
        "Math & Science",
        "Motor Skills",
        "Social Science",
        "Arts",
    };
    return categories;
}
