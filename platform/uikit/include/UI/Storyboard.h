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
// outlet or action fails with an error in NibLoadingErrorDomain when it is instantiated, naming the resource
// and the name. A view that fails to load (a property it cannot take) is said on the console and in the
// controller's viewLoadError(); the controller gets a plain view. A segue whose destination cannot be made is
// said on the console and not performed.
class Storyboard : public NS::Object {
public:
    // storyboardWithName:bundle:nil. An error in NibLoadingErrorDomain when the resource is missing or malformed.
    static NS::Result<std::shared_ptr<Storyboard>> storyboardWithName(const std::string& name);
    // A storyboard from JSON text (tests, tools); `name` is used in messages.
    static NS::Result<std::shared_ptr<Storyboard>> storyboardWithJSON(const std::string& json, const std::string& name);
    ~Storyboard() override;

    const std::string& name() const;

    // A new instance of the initial scene (null without one).
    NS::Result<std::shared_ptr<ViewController>> instantiateInitialViewController() const;
    // A new instance of the scene with this storyboard identifier; an error when there is none.
    NS::Result<std::shared_ptr<ViewController>> instantiateViewControllerWithIdentifier(
        const std::string& identifier) const;
    // The scene with this identifier of the storyboard with this name: storyboardWithName, then
    // instantiateViewControllerWithIdentifier.
    static NS::Result<std::shared_ptr<ViewController>> instantiateViewController(
        const std::string& storyboardName, const std::string& identifier);
    // The storyboard identifiers of the scenes that have one.
    std::vector<std::string> storyboardIdentifiers() const;

protected:
    Storyboard() = default;

private:
    static std::shared_ptr<Storyboard> parse(const std::string& json, const std::string& name);

private:
    std::shared_ptr<nib::StoryboardData> m_data;
};

} // namespace UI
