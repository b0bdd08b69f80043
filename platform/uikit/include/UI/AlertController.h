#pragma once

#include <UI/ViewController.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace UI {

class AlertAction;

enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };
enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };

class AlertAction : public NS::Object {
public:
    using Handler = std::function<void(AlertAction&)>;
    // actionWithTitle:style:handler:
    static std::shared_ptr<AlertAction> create(
        std::optional<std::string> title, AlertActionStyle style, Handler handler = {});

    const std::optional<std::string>& title() const { return m_title; }
    AlertActionStyle style() const { return m_style; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool hasHandler() const { return bool(m_handler); }

protected:
    AlertAction() = default;

private:
    friend class AlertController;
    std::optional<std::string> m_title;
    AlertActionStyle m_style { AlertActionStyle::Default };
    bool m_enabled { true };
    Handler m_handler;
};

// An alert: title, message and actions, presented over the screen (the presenter stays on screen and gets no
// appearance callbacks). Tapping an action dismisses the alert first and then runs the action's handler, so a
// handler may dismiss its own screen.
class AlertController : public ViewController {
public:
    // alertControllerWithTitle:message:preferredStyle:
    static std::shared_ptr<AlertController> create(std::optional<std::string> title, std::optional<std::string> message,
        AlertControllerStyle style = AlertControllerStyle::Alert);

    const std::optional<std::string>& message() const { return m_message; }
    void setMessage(std::optional<std::string> message) { m_message = std::move(message); }
    AlertControllerStyle preferredStyle() const { return m_style; }
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return m_actions; }
    void addAction(const std::shared_ptr<AlertAction>&);
    // The action the return key chooses: one of the alert's actions (another is ignored), or none.
    const std::shared_ptr<AlertAction>& preferredAction() const { return m_preferredAction; }
    void setPreferredAction(const std::shared_ptr<AlertAction>&);

    // A tap on an action's button. False when the action is not one of this alert's or is disabled.
    bool tapAction(const AlertAction&);
    // The first action with that title.
    bool tapActionWithTitle(const std::string& title);

    void loadView() override;

protected:
    AlertController() = default;

private:
    std::optional<std::string> m_message;
    AlertControllerStyle m_style { AlertControllerStyle::Alert };
    std::vector<std::shared_ptr<AlertAction>> m_actions;
    std::shared_ptr<AlertAction> m_preferredAction;
};

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    // alertView:clickedButtonAtIndex:
    virtual void clickedButtonAtIndex(AlertView&, int buttonIndex) { (void)buttonIndex; }
};

// The older stand-alone alert: not tied to a controller; show() puts it on screen at once (over whatever is on
// top of the key window). The cancel button has index 0 when there is one; the others follow.
class AlertView : public NS::Object {
public:
    static std::shared_ptr<AlertView> create(std::optional<std::string> title, std::optional<std::string> message,
        const std::shared_ptr<AlertViewDelegate>& delegate, std::optional<std::string> cancelButtonTitle,
        std::vector<std::string> otherButtonTitles = {});

    const std::optional<std::string>& title() const { return m_title; }
    const std::optional<std::string>& message() const { return m_message; }
    int numberOfButtons() const { return static_cast<int>(m_buttons.size()); }
    std::optional<std::string> buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return m_cancelIndex; }

    void show();
    bool isVisible() const;
    // A tap on a button: the alert goes away, then the delegate hears of it.
    void dismissWithClickedButtonIndex(int index, bool animated = true);
    // The controller that shows it (while visible).
    const std::shared_ptr<AlertController>& alertController() const { return m_controller; }

    // The alert views on screen, oldest first.
    static std::vector<std::shared_ptr<AlertView>> visibleAlertViews();

protected:
    AlertView() = default;

private:
    std::optional<std::string> m_title;
    std::optional<std::string> m_message;
    std::weak_ptr<AlertViewDelegate> m_delegate;
    std::vector<std::string> m_buttons;
    int m_cancelIndex { -1 };
    std::shared_ptr<AlertController> m_controller;
};

} // namespace UI
