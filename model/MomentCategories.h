#pragma once

#include <string>
#include <vector>

// The seven developmental categories a moment can be tagged with, in the order the screens show them. One
// constant list for the whole program.
const std::vector<std::string>& momentCategories();
