#pragma once

#include <set>
#include <string>

// The actions of the screens' own close controls: what Escape presses in the desktop window.
inline const std::set<std::string>& closeControlSelectors()
{
    static const std::set<std::string> selectors { "closeButtonPressed:", "returnToLogin:", "cancelPressed:" };
    return selectors;
}
