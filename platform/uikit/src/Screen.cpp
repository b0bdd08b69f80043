/*
 * A single shared screen whose scale is read from and written to CG's main-screen scale.
 */
#include <UI/Screen.h>

#include <CG/Image.h>

namespace UI {

Screen& Screen::mainScreen()
{
    static Screen screen;
    return screen;
}

double Screen::scale() const { return CG::mainScreenScale(); }
void Screen::setScale(double scale) { CG::setMainScreenScale(scale); }

} // namespace UI
