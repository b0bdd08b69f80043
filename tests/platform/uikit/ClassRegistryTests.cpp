/*
 * Tests the class registry, which creates objects by class name and connects outlets and actions
 * by name, checking both the name and the kind of each value. The fixture registers the two screen
 * classes in its own registry: FormScreen names BaseScreen as its parent and so reaches the outlet
 * and the action declared there. Outlets of UI::Outlet type are weak, while a plain shared_ptr
 * outlet keeps its object. Controls send target actions only once per target, send nothing while
 * disabled, and keep their targets weakly.
 */
#include "UIKitTestSupport.h"

#include <NS/Log.h>

using namespace uikit_testing;

namespace {

class BaseScreen : public UI::ViewController {
public:
    UI::Outlet<UI::View> header;
    std::vector<std::string> calls;
    void closePressed(NS::Object* sender)
    {
        // Records the sender's class name, or "nil" when no sender is given.
        calls.push_back("close:" + (sender ? sender->className() : std::string("nil")));
    }
};

class FormScreen : public BaseScreen {
public:
    static std::shared_ptr<FormScreen> create() { return std::shared_ptr<FormScreen>(new FormScreen); }
    UI::Outlet<UI::Control> saveButton;
    std::shared_ptr<UI::LayoutConstraint> heightConstraint;
    void savePressed(NS::Object*) { calls.push_back("save"); }
    void logout() { calls.push_back("logout"); }

private:
    FormScreen() = default;
};

struct Registry : UIKitTest {
    UI::ClassRegistry registry;
    void SetUp() override
    {
        UIKitTest::SetUp();
        // BaseScreen's factory returns an empty pointer; the tests use it only for the outlet and
        // action that FormScreen inherits.
        UI::registerClassIn<BaseScreen>(registry, "BaseScreen", [] { return std::shared_ptr<NS::Object>(); })
            .outlet("header", &BaseScreen::header)
            .action("closePressed:", &BaseScreen::closePressed);
        UI::registerClassIn<FormScreen>(registry, "FormScreen")
            .inherits("BaseScreen")
            .outlet("saveButton", &FormScreen::saveButton)
            .outlet("heightConstraint", &FormScreen::heightConstraint)
            .action("savePressed:", &FormScreen::savePressed)
            .action("logoutButtonPressed", &FormScreen::logout);
    }
};

TEST_F(Registry, ToolkitClassesAreKnownByTheirNames)
{
    for (auto* name : { "View", "Window", "Control", "ViewController", "LayoutConstraint", "TapGestureRecognizer" }) {
        auto object = registry.instantiate(name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->className(), name);
    }
    EXPECT_EQ(registry.instantiate("NoSuchView"), nullptr);
}

TEST_F(Registry, OutletsConnectByNameAndKindIncludingInherited)
{
    auto screen = std::dynamic_pointer_cast<FormScreen>(registry.instantiate("FormScreen"));
    ASSERT_NE(screen, nullptr);
    auto button = UI::Control::create();
    auto plainView = UI::View::create();
    auto constraint = UI::LayoutConstraint::create(40);
    struct Case {
        const char* outlet;
        std::shared_ptr<NS::Object> value;
        bool found;
        bool accepted;
    };
    // Each case gives the outlet name, the value to assign, whether the outlet should be found,
    // and whether the value's kind should be accepted.
    std::vector<Case> cases {
        { "saveButton", button, true, true },
        { "saveButton", plainView, true, false }, // a plain view is not a control
        { "header", plainView, true, true }, // declared on the base class
        { "heightConstraint", constraint, true, true },
        { "footer", plainView, false, false },
    };
    for (auto& c : cases) {
        auto* setter = registry.findOutlet("FormScreen", c.outlet);
        ASSERT_EQ(setter != nullptr, c.found) << c.outlet;
        if (setter) {
            EXPECT_EQ((*setter)(*screen, c.value), c.accepted) << c.outlet;
        }
    }
    // Dropping the cases releases their copies of the values, so resetting button below leaves
    // nothing else holding it.
    cases.clear();
    EXPECT_EQ(screen->saveButton.get(), button);
    EXPECT_EQ(screen->header.get(), plainView);
    EXPECT_EQ(screen->heightConstraint, constraint);
    // Outlets are weak: the tree owns the views.
    button.reset();
    EXPECT_FALSE(screen->saveButton);
    // Using an outlet whose object has gone throws instead of dereferencing null.
    EXPECT_THROW((void)screen->saveButton->isEnabled(), std::logic_error);
    EXPECT_EQ(screen->heightConstraint->constant(), 40); // a strong outlet keeps its object
}

TEST_F(Registry, ActionsRunWithTheirSenderOrWithout)
{
    auto screen = FormScreen::create();
    auto sender = UI::Control::create();
    EXPECT_TRUE(registry.sendAction(*screen, "savePressed:", sender.get()));
    EXPECT_TRUE(registry.sendAction(*screen, "logoutButtonPressed", sender.get()));
    // closePressed: is registered on BaseScreen and is reached through FormScreen's inheritance.
    EXPECT_TRUE(registry.sendAction(*screen, "closePressed:", sender.get())); // inherited
    EXPECT_EQ(screen->calls, (std::vector<std::string> { "save", "logout", "close:Control" }));
    NS::LogCapture log;
    // When no name matches, the send returns false and logs "unrecognized selector".
    EXPECT_FALSE(registry.sendAction(*screen, "savePressed", nullptr)); // the colon is part of the name
    EXPECT_TRUE(log.contains("unrecognized selector")) << log.err();
}

TEST_F(Registry, ControlsSendEachTargetActionOnceAndNothingWhenDisabled)
{
    auto screen = FormScreen::create();
    // The action is also registered in the global registry, since this test's controls look it up
    // there rather than in the fixture's local registry.
    UI::registerClass<FormScreen>("FormScreen").action("savePressed:", &FormScreen::savePressed);
    auto button = UI::Control::create();
    button->addTarget(screen, "savePressed:", UI::ControlEvents::TouchUpInside);
    // Adding the same target and action a second time has no effect, so one tap gives one call.
    button->addTarget(screen, "savePressed:", UI::ControlEvents::TouchUpInside);
    button->sendActionsForControlEvents(UI::ControlEvents::TouchUpInside);
    EXPECT_EQ(screen->calls.size(), 1u);
    // Sending an event that no target was added for sends nothing.
    button->sendActionsForControlEvents(UI::ControlEvents::ValueChanged);
    EXPECT_EQ(screen->calls.size(), 1u);
    button->setEnabled(false);
    button->sendActionsForControlEvents(UI::ControlEvents::TouchUpInside);
    EXPECT_EQ(screen->calls.size(), 1u);
    button->setEnabled(true);
    std::weak_ptr<FormScreen> weak = screen;
    screen.reset(); // targets are weak
    EXPECT_TRUE(weak.expired());
    // The only target has expired, so this send has no object to call.
    button->sendActionsForControlEvents(UI::ControlEvents::TouchUpInside);
}

} // namespace
