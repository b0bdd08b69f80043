/*
 * Builds alert controllers from a list of actions and draws them as a dimmed full-screen view with
 * a centred panel. Each button's handler goes back through tapAction using weak references, and
 * tapAction dismisses the alert and then runs the action's handler. AlertView wraps this: show()
 * builds a new AlertController from its stored titles, records the AlertView in a process-wide
 * list, and presents the controller over the key window's topmost controller.
 * dismissWithClickedButtonIndex removes it from that list, dismisses the controller and then tells
 * the delegate which button was pressed. Because the list holds strong references, a shown
 * AlertView stays alive until it is dismissed.
 */
#include <UI/AlertController.h>

#include <UI/Button.h>
#include <UI/Label.h>
#include <UI/Screen.h>
#include <UI/Window.h>

#include <NS/RunLoop.h>

#include <algorithm>

namespace UI {

std::shared_ptr<AlertAction> AlertAction::create(
    std::optional<std::string> title, AlertActionStyle style, Handler handler)
{
    auto action = std::shared_ptr<AlertAction>(new AlertAction);
    action->m_title = std::move(title);
    action->m_style = style;
    action->m_handler = std::move(handler);
    return action;
}

std::shared_ptr<AlertController> AlertController::create(
    std::optional<std::string> title, std::optional<std::string> message, AlertControllerStyle style)
{
    auto alert = std::shared_ptr<AlertController>(new AlertController);
    alert->setTitle(std::move(title));
    alert->m_message = std::move(message);
    alert->m_style = style;
    alert->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    return alert;
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action)
{
    // Null actions are dropped. Duplicates are not checked, so adding the same action twice gives
    // two buttons.
    if (action)
        m_actions.push_back(action);
}

bool AlertController::tapAction(const AlertAction& action)
{
    NS::assertMainThread("AlertController::tapAction");
    // Actions are matched by identity, not by title. An action that was never added to this alert,
    // or one that is disabled, returns false and nothing is dismissed.
    auto it = std::find_if(m_actions.begin(), m_actions.end(), [&](auto& a) { return a.get() == &action; });
    if (it == m_actions.end() || !action.isEnabled())
        return false;
    // This keeps the alert alive, because dismissing may release its last owner before the handler
    // runs.
    auto keep = self<AlertController>();
    // Copying the pointer keeps the action alive through its handler, even if the handler changes
    // m_actions.
    auto tapped = *it;
    // The alert is dismissed before the handler runs, so a handler sees the alert already on its
    // way out.
    dismissViewControllerAnimated(true);
    if (tapped->m_handler)
        tapped->m_handler(*tapped);
    return true;
}

void AlertController::setPreferredAction(const std::shared_ptr<AlertAction>& action)
{
    // The call accepts only null, which clears the preferred action, or an action already added to
    // this alert. Any other action is ignored.
    if (!action || std::find(m_actions.begin(), m_actions.end(), action) != m_actions.end())
        m_preferredAction = action;
}

bool AlertController::tapActionWithTitle(const std::string& title)
{
    // The first action whose title matches wins. An action with no title never compares equal to a
    // string.
    for (auto& action : m_actions) {
        if (action->title() == title)
            return tapAction(*action);
    }
    return false;
}

// A dimmed screen with a white panel: title, message, then one button per action (stacked when more than two).
void AlertController::loadView()
{
    auto screen = Screen::mainScreen().bounds();
    auto root = View::create(screen);
    root->setBackgroundColor(CG::Color::white(0, 0.4));
    const double width = 270, padding = 16, buttonHeight = 44;
    auto panel = View::create();
    panel->setBackgroundColor(CG::Color::white(0.97, 1));
    panel->layer()->setCornerRadius(13);
    panel->setClipsToBounds(true);
    panel->setAccessibilityIdentifier("alert");
    // y tracks the next free vertical position in the panel. It starts at 20.
    double y = padding + 4;
    auto addText = [&](const std::optional<std::string>& text, CG::Font font) {
        if (!text || text->empty())
            return;
        auto label = Label::create();
        label->setText(*text);
        label->setFont(font);
        label->setNumberOfLines(0);
        label->setTextAlignment(CG::TextAlignment::Center);
        // The text is measured at the inner width of 238 (270 minus twice 16), with no limit on
        // height.
        auto size = label->sizeThatFits({ width - 2 * padding, 0 });
        label->setFrame({ padding, y, width - 2 * padding, size.height });
        panel->addSubview(label);
        y += size.height + 4;
    };
    addText(title(), CG::Font::boldSystemFont(17));
    addText(m_message, CG::Font::systemFont(13));
    // The labels left a 4-point gap, so adding 12 puts the buttons a full padding of 16 below the
    // last label.
    y += padding - 4;
    // Exactly two actions sit side by side, each 135 wide. Any other count is stacked at full
    // width, so three actions take 3 × 44 = 132 of height.
    bool sideBySide = m_actions.size() == 2;
    // The handlers hold the alert and action weakly, so the panel's buttons do not keep either of
    // them alive.
    std::weak_ptr<AlertController> weak = self<AlertController>();
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        auto& action = m_actions[i];
        auto button = Button::create(ButtonType::System);
        button->setTitle(action->title());
        button->setTitleColor(
            action->style() == AlertActionStyle::Destructive ? CG::Color::redColor() : defaultTintColor());
        button->titleLabel()->setFont(
            action->style() == AlertActionStyle::Cancel ? CG::Font::boldSystemFont(17) : CG::Font::systemFont(17));
        button->setTag(static_cast<int>(i));
        button->setEnabled(action->isEnabled());
        if (sideBySide)
            button->setFrame({ i * width / 2, y, width / 2, buttonHeight });
        else
            button->setFrame({ 0, y + i * buttonHeight, width, buttonHeight });
        std::weak_ptr<AlertAction> weakAction = action;
        button->addHandler(
            [weak, weakAction](NS::Object*) {
                auto alert = weak.lock();
                auto tapped = weakAction.lock();
                if (alert && tapped)
                    alert->tapAction(*tapped);
            },
            ControlEvents::TouchUpInside);
        panel->addSubview(button);
    }
    // For example, a title label 20 high gives y = 20 + 20 + 4 = 44, then 56 after the extra 12.
    // Two side-by-side buttons add 44, for a panel 100 high.
    double height = y + (sideBySide ? buttonHeight : buttonHeight * static_cast<double>(m_actions.size()));
    panel->setFrame({ (screen.width() - width) / 2, (screen.height() - height) / 2, width, height });
    // With all four margins flexible, the panel stays centred when the root view is resized.
    panel->setAutoresizingMask(AutoresizingMask::FlexibleLeftMargin | AutoresizingMask::FlexibleRightMargin
        | AutoresizingMask::FlexibleTopMargin | AutoresizingMask::FlexibleBottomMargin);
    root->addSubview(panel);
    setView(root);
}

// Alert views.

namespace {
    std::vector<std::shared_ptr<AlertView>>& shownAlertViews()
    {
        // This holds strong references to every AlertView shown but not yet dismissed, and
        // isVisible is answered from it.
        static std::vector<std::shared_ptr<AlertView>> shown;
        return shown;
    }
}

std::shared_ptr<AlertView> AlertView::create(std::optional<std::string> title, std::optional<std::string> message,
    const std::shared_ptr<AlertViewDelegate>& delegate, std::optional<std::string> cancelButtonTitle,
    std::vector<std::string> otherButtonTitles)
{
    auto alert = std::shared_ptr<AlertView>(new AlertView);
    alert->m_title = std::move(title);
    alert->m_message = std::move(message);
    alert->m_delegate = delegate;
    if (cancelButtonTitle) {
        // When a cancel title is given, it is always button 0, and the other titles follow it in
        // order.
        alert->m_cancelIndex = 0;
        alert->m_buttons.push_back(*cancelButtonTitle);
    }
    for (auto& other : otherButtonTitles)
        alert->m_buttons.push_back(other);
    return alert;
}

std::optional<std::string> AlertView::buttonTitleAtIndex(int index) const
{
    // An index outside the buttons gives nullopt instead of a title.
    if (index < 0 || index >= numberOfButtons())
        return std::nullopt;
    return m_buttons[static_cast<std::size_t>(index)];
}

bool AlertView::isVisible() const
{
    auto& shown = shownAlertViews();
    return std::any_of(shown.begin(), shown.end(), [this](auto& a) { return a.get() == this; });
}

void AlertView::show()
{
    NS::assertMainThread("AlertView::show");
    // Calling show again while the alert is shown does nothing.
    if (isVisible())
        return;
    // Each show builds a new controller from the stored title, message and buttons.
    m_controller = AlertController::create(m_title, m_message);
    std::weak_ptr<AlertView> weak = self<AlertView>();
    for (int i = 0; i < numberOfButtons(); ++i) {
        m_controller->addAction(AlertAction::create(m_buttons[static_cast<std::size_t>(i)],
            i == m_cancelIndex ? AlertActionStyle::Cancel : AlertActionStyle::Default, [weak, i](AlertAction&) {
                if (auto alert = weak.lock())
                    alert->dismissWithClickedButtonIndex(i);
            }));
    }
    // The alert is recorded as shown even when there is no key window or top controller to present
    // on. In that case isVisible is true but nothing is on screen.
    shownAlertViews().push_back(self<AlertView>());
    if (auto window = Window::keyWindow()) {
        if (auto top = window->topmostViewController())
            top->presentViewController(m_controller, true);
    }
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated)
{
    // Erasing this alert from the shown list may drop its last strong reference, so it is held
    // here until the method returns.
    auto keep = self<AlertView>();
    std::erase_if(shownAlertViews(), [this](auto& a) { return a.get() == this; });
    // Moving the controller out clears m_controller. The controller is dismissed only while it
    // still has a presenter, so an alert that tapAction already dismissed is not dismissed again.
    if (auto controller = std::move(m_controller)) {
        if (controller->presentingViewController())
            controller->dismissViewControllerAnimated(animated);
    }
    m_controller = nullptr;
    // The delegate is held weakly and is told about the click only after the dismissal has been
    // started.
    if (auto delegate = m_delegate.lock())
        delegate->clickedButtonAtIndex(*this, index);
}

// This returns a copy, so a caller can iterate over it while alerts are dismissed.
std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlertViews() { return shownAlertViews(); }

} // namespace UI
