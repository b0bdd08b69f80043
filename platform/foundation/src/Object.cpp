/*
 * Gives each Object a class name without namespaces or template arguments, taken from its C++ type
 * name.
 */
#include "NS/Object.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace NS {

std::string demangledClassName(const char* mangled)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    // If demangling fails, the mangled name is used as given.
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Drop template arguments and namespaces: "UI::View" → "View".
    if (auto angle = name.find('<'); angle != std::string::npos)
        name.erase(angle);
    // Template arguments are cut first, so a '::' inside them is never taken: "NS::Box<UI::View>"
    // gives "Box".
    if (auto colon = name.rfind("::"); colon != std::string::npos)
        name.erase(0, colon + 2);
    return name;
}

std::string Object::className() const { return demangledClassName(typeid(*this).name()); }

} // namespace NS
