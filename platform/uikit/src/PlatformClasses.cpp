// The toolkit's own classes, under the names storyboards and nibs use for them.
#include <UI/UIKit.h>

namespace UI {

// Each call binds a toolkit class to the name that storyboard scenes and nib nodes give as their
// class. Renaming an entry here means files using the old name no longer find the class under it.
void registerPlatformClasses(ClassRegistry& registry)
{
    registerClassIn<View>(registry, "View");
    registerClassIn<Window>(registry, "Window");
    registerClassIn<Control>(registry, "Control");
    registerClassIn<Button>(registry, "Button");
    registerClassIn<Label>(registry, "Label");
    // ImageView alone gets an explicit factory: each instance is made by ImageView::create.
    registerClassIn<ImageView>(registry, "ImageView", [] { return ImageView::create(); });
    registerClassIn<TextField>(registry, "TextField");
    registerClassIn<TextView>(registry, "TextView");
    registerClassIn<ScrollView>(registry, "ScrollView");
    registerClassIn<VisualEffectView>(registry, "VisualEffectView");
    registerClassIn<ActivityIndicatorView>(registry, "ActivityIndicatorView");
    registerClassIn<SegmentedControl>(registry, "SegmentedControl");
    registerClassIn<NavigationBar>(registry, "NavigationBar");
    registerClassIn<Toolbar>(registry, "Toolbar");
    registerClassIn<ViewController>(registry, "ViewController");
    registerClassIn<NavigationController>(registry, "NavigationController");
    registerClassIn<LayoutConstraint>(registry, "LayoutConstraint");
    registerClassIn<TapGestureRecognizer>(registry, "TapGestureRecognizer");
    registerClassIn<BarButtonItem>(registry, "BarButtonItem");
    registerClassIn<NavigationItem>(registry, "NavigationItem");
    registerClassIn<TableView>(registry, "TableView");
    registerClassIn<TableViewCell>(registry, "TableViewCell");
    registerClassIn<TableViewHeaderFooterView>(registry, "TableViewHeaderFooterView");
    registerClassIn<CollectionView>(registry, "CollectionView");
    registerClassIn<CollectionViewCell>(registry, "CollectionViewCell");
    registerClassIn<CollectionViewController>(registry, "CollectionViewController");
    // ImagePickerController is also declared to inherit from the ViewController registration. Its
    // action name cancelPressed: is mapped to the cancel method, so a nib can wire that action
    // name to it.
    registerClassIn<ImagePickerController>(registry, "ImagePickerController")
        .inherits("ViewController")
        .action("cancelPressed:", &ImagePickerController::cancel);
}

} // namespace UI
