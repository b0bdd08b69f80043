#pragma once

#include <UI/Nib.h>
#include <UI/StoryboardSegue.h>
#include <UI/ViewController.h>

#include <memory>
#include <string>
#include <vector>

namespace UI {

namespace nib {
    struct StoryboardData;
}

// A storyboard: a JSON resource in resources/storyboards/<name>.json holding scenes (view controllers with
// their view trees, outlets, actions and wiring), the segues between them and the initial scene.
//
// Classes are resolved by name through the class registry when a scene is instantiated, not when the
// storyboard opens, so a storyboard may name screens that register later. Each instantiation makes a new
// controller (its defaults set by its constructor) whose view loads lazily on first use: the tree is
// built with its frames, outlets connected, actions, delegates, data sources, recognisers and segue
// triggers applied, awakeFromNib sent to every view, then viewDidLoad runs. A scene naming an unknown class,
// outlet or action fails with NibLoadingError when it is instantiated, naming the resource and the name.
class Storyboard : public NS::Object {
public:
    // storyboardWithName:bundle:nil. Throws NibLoadingError when the resource is missing or malformed.
    static std::shared_ptr<Storyboard> storyboardWithName(const std::string& name);
    // A storyboard from JSON text (tests, tools); `name` is used in messages.
    static std::shared_ptr<Storyboard> storyboardWithJSON(const std::string& json, const std::string& name);
    ~Storyboard() override;

    const std::string& name() const;

    // A new instance of the initial scene.
    std::shared_ptr<ViewController> instantiateInitialViewController() const;
    // A new instance of the scene with this storyboard identifier. Throws NibLoadingError when there is none.
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(const std::string& identifier) const;
    // The storyboard identifiers of the scenes that have one.
    std::vector<std::string> storyboardIdentifiers() const;

protected:
    Storyboard() = default;

private:
    std::shared_ptr<nib::StoryboardData> m_data;
};

} // namespace UI
