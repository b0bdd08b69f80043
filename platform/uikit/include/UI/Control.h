#pragma once

#include <UI/View.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace UI {

namespace ControlEvents {
    enum : unsigned {
        TouchDown = 1u << 0,
        TouchDownRepeat = 1u << 1,
        TouchDragInside = 1u << 2,
        TouchDragOutside = 1u << 3,
        TouchDragEnter = 1u << 4,
        TouchDragExit = 1u << 5,
        TouchUpInside = 1u << 6,
        TouchUpOutside = 1u << 7,
        TouchCancel = 1u << 8,
        ValueChanged = 1u << 12,
        EditingDidBegin = 1u << 16,
        EditingChanged = 1u << 17,
        EditingDidEnd = 1u << 18,
        EditingDidEndOnExit = 1u << 19,
        AllEvents = 0xFFFFFFFFu,
    };
}

namespace ControlState {
    enum : unsigned { Normal = 0, Highlighted = 1u << 0, Disabled = 1u << 1, Selected = 1u << 2 };
}

// A view that sends actions to targets for events. A (target, selector, event) is registered once however
// often it is added. A disabled control sends nothing. Targets are held weakly; a null target sends the
// action up the responder chain to the first responder that answers it.
class Control : public View {
public:
    static std::shared_ptr<Control> create(const CG::Rect& frame = {}) { return adopt(new Control(frame)); }

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected) { m_selected = selected; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    unsigned state() const;

    void addTarget(const std::shared_ptr<NS::Object>& target, const std::string& selector, unsigned events);
    // Removes matching registrations (an empty selector matches every selector of the target).
    void removeTarget(const NS::Object* target, const std::string& selector, unsigned events);
    // The selectors registered for `target` and any of `events`.
    std::vector<std::string> actionsForTarget(const NS::Object* target, unsigned events) const;
    std::size_t numberOfActions() const { return m_actions.size(); }
    // A handler run for `events`, sender = this control (for the toolkit's own wiring).
    void addHandler(std::function<void(NS::Object* sender)> handler, unsigned events);

    void sendActionsForControlEvents(unsigned events);

    // An enabled control that takes a tap alone: recognisers above it do not see it (buttons and
    // segmented controls).
    virtual bool takesTapAlone() const { return false; }
    void touchEnded(const Touch&) override;

protected:
    explicit Control(const CG::Rect& frame);
    // The control's response to a tap (buttons send touch-up-inside).
    virtual void handleTap(const Touch&) { sendActionsForControlEvents(ControlEvents::TouchUpInside); }

private:
    struct Action {
        std::weak_ptr<NS::Object> target;
        bool hasTarget { false };
        std::string selector;
        unsigned events { 0 };
        std::function<void(NS::Object*)> handler;
    };
    std::vector<Action> m_actions;
    bool m_enabled { true };
    bool m_selected { false };
    bool m_highlighted { false };
};

} // namespace UI
