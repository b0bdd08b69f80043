// What the storyboard and the nibs promise the test driver and the scripts that walk the screens.
#include <NS/Bundle.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Control {
    std::string file;
    nlohmann::json object;
};

void collectButtons(const nlohmann::json& node, const std::string& file, std::vector<Control>& found)
{
    if (node.is_object()) {
        if (node.value("class", "") == "Button")
            found.push_back({ file, node });
        for (auto& [key, value] : node.items())
            collectButtons(value, file, found);
    } else if (node.is_array()) {
        for (auto& value : node)
            collectButtons(value, file, found);
    }
}

// The name a control's own action gives it: "archiveButtonPressed:" → "archive", "playButton:" → "play",
// "cameraToggle:" → "cameraToggle".
std::string nameOfAction(std::string action)
{
    for (const char* ending : { "ButtonPressed:", "Button:", ":" }) {
        std::string suffix(ending);
        if (action.size() > suffix.size() && action.ends_with(suffix))
            return action.substr(0, action.size() - suffix.size());
    }
    return action;
}

std::vector<std::string> selectors(const nlohmann::json& control)
{
    std::vector<std::string> names;
    for (auto& action : control.value("actions", nlohmann::json::array()))
        names.push_back(action.is_string() ? action.get<std::string>() : action.value("selector", ""));
    return names;
}

}

// A control that shows no title (an image, or one the screen sets) can only be reached by the driver and the
// scripts through its accessibility identifier: every one has one, named after its action when the action is its
// own.
TEST(Resources, ControlsWithoutATitleAreNamedAfterTheirAction)
{
    namespace fs = std::filesystem;
    auto root = fs::path(NS::Bundle::mainBundle().resourcePath());
    std::vector<Control> buttons;
    for (auto folder : { "storyboards", "nibs" }) {
        for (auto& entry : fs::directory_iterator(root / folder)) {
            if (entry.path().extension() != ".json")
                continue;
            std::ifstream in(entry.path());
            collectButtons(nlohmann::json::parse(in), entry.path().filename().string(), buttons);
        }
    }
    std::map<std::string, int> uses; // file and selector → how many controls send it
    for (auto& button : buttons)
        for (auto& selector : selectors(button.object))
            ++uses[button.file + " " + selector];

    int untitled = 0;
    for (auto& button : buttons) {
        if (button.object.contains("title"))
            continue;
        ++untitled;
        auto identifier = button.object.value("accessibilityIdentifier", "");
        auto described = button.file + " " + button.object.dump();
        EXPECT_FALSE(identifier.empty()) << described;
        auto actions = selectors(button.object);
        if (actions.size() == 1 && uses[button.file + " " + actions[0]] == 1) {
            EXPECT_EQ(identifier, nameOfAction(actions[0])) << described;
        }
    }
    EXPECT_GE(untitled, 10); // the camera's, the compose screen's and the moment screen's buttons at least
}
