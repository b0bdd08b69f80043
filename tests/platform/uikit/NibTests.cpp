/*
 * Exercises loading view trees from JSON nibs. nibWithJSON parses a description, and each
 * instantiate or instantiateAs call builds a fresh tree, connects the outlets registered for the
 * root class, and then calls awakeFromNib. Every failure, whether in parsing or in building,
 * carries NibLoadingErrorDomain and a message that starts with the nib's name. Named nibs and
 * storyboards are read from the main bundle's resource path, and they are read again when their
 * files change or disappear.
 */
#include "UIKitTestSupport.h"
#include "support/TempHome.h"

#include <NS/Bundle.h>
#include <UI/Nib.h>
#include <UI/Storyboard.h>

#include <filesystem>
#include <fstream>

using namespace uikit_testing;

namespace {

// A header view whose awakeFromNib derives a corner radius from its outlet's nib frame, as screens do.
class BadgeHeader : public UI::View {
public:
    static std::shared_ptr<BadgeHeader> create() { return adopt(new BadgeHeader(CG::Rect {})); }
    UI::Outlet<UI::View> countView;
    UI::Outlet<UI::Label> countLabel;
    int awakenings = 0;
    // Stays -1 unless awakeFromNib ran with countView already connected.
    double radiusAtAwake = -1;
    void awakeFromNib() override
    {
        ++awakenings;
        // Guards against nibs that instantiate BadgeHeader without a countView subview.
        if (countView)
            radiusAtAwake = countView->frame().height() / 2;
    }

private:
    using UI::View::View;
};

// A namespace-scope object, so the outlet names are registered during static initialization,
// before any test runs.
UI::ClassRegistration<BadgeHeader> badgeHeader("BadgeHeader",
    [](auto& c) { c.outlet("countView", &BadgeHeader::countView).outlet("countLabel", &BadgeHeader::countLabel); });

// countView is 30 high, so the radius worked out at awake is 30 / 2 = 15.
const char* headerNib = R"({"root": {"class": "BadgeHeader", "frame": [0, 0, 320, 150], "subviews": [
    {"class": "View", "outlet": "countView", "frame": [260, 10, 40, 30],
     "subviews": [{"class": "Label", "outlet": "countLabel", "frame": [0, 0, 40, 30], "text": "0", "textAlignment": "center"}]}]}})";

TEST(Nibs, EachInstanceIsANewTreeAwakenedOnceAfterItsOutlets)
{
    // value() assumes the parse succeeded; the later instantiate calls rely on that.
    auto nib = UI::Nib::nibWithJSON(headerNib, "StudentHeader").value();
    EXPECT_EQ(nib->rootClassName(), "BadgeHeader");
    auto first = nib->instantiateAs<BadgeHeader>().value();
    auto second = nib->instantiateAs<BadgeHeader>().value();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // Each instance's outlets point into its own tree, never into a shared one.
    EXPECT_NE(first->countView.get(), second->countView.get());
    EXPECT_EQ(first->frame(), (CG::Rect { 0, 0, 320, 150 }));
    EXPECT_EQ(first->awakenings, 1);
    EXPECT_EQ(first->radiusAtAwake, 15);
    ASSERT_TRUE(first->countLabel);
    // countLabel is nested inside countView, as in the JSON, not attached to the root.
    EXPECT_EQ(first->countLabel->superview(), first->countView.get().get());
    EXPECT_EQ(first->countLabel->text(), "0");
    EXPECT_EQ(first->countLabel->textAlignment(), CG::TextAlignment::Center);
}

// A faulty nib paired with a fragment its error message must contain.
struct BrokenNib {
    const char* json;
    const char* expected;
};

TEST(Nibs, MistakesFailWithTheNibAndTheName)
{
    // Covers unknown classes, outlets, actions and properties, an outlet bound to the wrong kind
    // of view, bad values, a root that is not a view, a missing root, and malformed JSON.
    std::vector<BrokenNib> cases {
        { R"({"root": {"class": "TKNoSuchCell"}})", "unknown class \"TKNoSuchCell\"" },
        { R"({"root": {"class": "BadgeHeader", "subviews": [{"class": "View", "outlet": "countVeiw"}]}})",
            "unknown outlet \"countVeiw\" of BadgeHeader" },
        { R"({"root": {"class": "BadgeHeader", "subviews": [{"class": "View", "outlet": "countLabel"}]}})",
            "outlet \"countLabel\"" },
        { R"({"root": {"class": "BadgeHeader", "subviews": [{"class": "Button", "actions": ["photoPressed:"]}]}})",
            "unknown action \"photoPressed:\"" },
        { R"({"root": {"class": "BadgeHeader", "subviews": [{"class": "Label", "txet": "x"}]}})",
            "unknown property \"txet\" of Label" },
        { R"({"root": {"class": "BadgeHeader", "subviews": [{"class": "Label", "font": {"name": "NoSuchFace", "size": 3}}]}})",
            "NoSuchFace" },
        { R"({"root": {"class": "BadgeHeader", "subviews": [{"class": "Label", "textColor": "mauve"}]}})", "mauve" },
        { R"({"root": {"class": "Label", "subviews": "none"}})", "\"subviews\" must be a list" },
        { R"({"root": {"class": "LayoutConstraint", "frame": [0, 0, 1, 1]}})", "not a view" },
        { R"({"rot": {}})", "no \"root\"" },
        { "{", "malformed JSON" },
    };
    for (auto& c : cases) {
        auto nib = UI::Nib::nibWithJSON(c.json, "Cell");
        // A parse failure is wrapped into a Result of the instantiation type, so errors from
        // either stage are checked by the same code below.
        auto made = nib ? (*nib)->instantiate() : NS::Result<std::shared_ptr<NS::Object>>(*nib.error());
        if (made) {
            ADD_FAILURE() << "no error for " << c.json;
            continue;
        }
        EXPECT_EQ(made.error()->domain, UI::NibLoadingErrorDomain);
        const auto& message = made.error()->localizedDescription;
        // rfind from position 0 returns 0 only when the message begins with the prefix.
        EXPECT_EQ(message.rfind("nib \"Cell\": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
    // A missing named resource fails when it is opened, not later when it is used.
    auto missing = UI::Nib::nibWithNibName("NoSuchNib");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error()->localizedDescription.find("nib \"NoSuchNib\": no such resource"), std::string::npos)
        << missing.error()->localizedDescription;
}

// Named nibs and storyboards are parsed once and kept, but never outlive their files: a file rewritten or removed
// is read again.
TEST(Nibs, NamedResourcesFollowTheirFiles)
{
    auto& bundle = NS::Bundle::mainBundle();
    const auto previous = bundle.resourcePath();
    // A scratch resource folder with nibs and storyboards subfolders; the bundle is pointed at it
    // and restored at the end.
    const auto folder = keepsake::testing::makeTempDir("resources");
    for (const char* kind : { "/nibs", "/storyboards" })
        std::filesystem::create_directories(folder + kind);
    bundle.setResourcePath(folder);
    auto write = [&](const char* nib, const char* storyboard) {
        std::ofstream(folder + "/nibs/Probe.json") << nib;
        std::ofstream(folder + "/storyboards/Probe.json") << storyboard;
    };
    // What each resource holds now: the nib's root class and the storyboard's scene identifiers, or the error.
    auto read = [] {
        auto nib = UI::Nib::nibWithNibName("Probe");
        auto storyboard = UI::Storyboard::storyboardWithName("Probe");
        std::string seen = nib ? (*nib)->rootClassName() : nib.error()->localizedDescription;
        for (auto& identifier : storyboard ? (*storyboard)->storyboardIdentifiers() : std::vector<std::string> {})
            seen += " " + identifier;
        return storyboard ? seen : seen + " / " + storyboard.error()->localizedDescription;
    };

    write(R"({"root": {"class": "View"}})",
        R"({"scenes": [{"id": "a", "class": "ViewController", "storyboardIdentifier": "First"}]})");
    EXPECT_EQ(read(), "View First");
    EXPECT_EQ(read(), "View First");
    write(R"({"root": {"class": "BadgeHeader"}})",
        R"({"scenes": [{"id": "a", "class": "ViewController", "storyboardIdentifier": "Second"},
                       {"id": "b", "class": "ViewController", "storyboardIdentifier": "Third"}]})");
    // The rewritten files are picked up: a new root class and two new identifiers.
    EXPECT_EQ(read(), "BadgeHeader Second Third");
    std::filesystem::remove(folder + "/nibs/Probe.json");
    std::filesystem::remove(folder + "/storyboards/Probe.json");
    // After removal, both errors name the relative path they looked for.
    EXPECT_EQ(read(),
        "nib \"Probe\": no such resource (nibs/Probe.json) / storyboard \"Probe\": no such resource "
        "(storyboards/Probe.json)");
    // The previous resource path is restored before the folder is deleted.
    bundle.setResourcePath(previous);
    std::filesystem::remove_all(folder);
}

} // namespace
