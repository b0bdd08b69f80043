// The toolkit's own classes, under the names storyboards and nibs use for them.
#include <UI/UIKit.h>

namespace UI {

void registerPlatformClasses(ClassRegistry& registry)
{
    registerClassIn<View>(registry, "View");
    registerClassIn<Window>(registry, "Window");
    registerClassIn<Control>(registry, "Control");
    registerClassIn<ViewController>(registry, "ViewController");
    registerClassIn<LayoutConstraint>(registry, "LayoutConstraint");
    registerClassIn<TapGestureRecognizer>(registry, "TapGestureRecognizer");
    registerClassIn<BarButtonItem>(registry, "BarButtonItem");
    registerClassIn<NavigationItem>(registry, "NavigationItem");
}

} // namespace UI
