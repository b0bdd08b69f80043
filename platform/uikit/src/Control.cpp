/*
 * Keeps a control's actions as a list of entries, each with an event mask: a target and selector,
 * a selector with no target, or a handler function. sendActionsForControlEvents runs each entry
 * whose mask meets the given events. Targetless selectors go to the first responder up the chain
 * that answers them. Ending touches reach handleTap only while the control is enabled.
 */
#include <UI/Control.h>

#include <UI/ClassRegistry.h>

#include <NS/RunLoop.h>

namespace UI {

Control::Control(const CG::Rect& frame)
    : View(frame)
{
}

unsigned Control::state() const
{
    // Several flags can combine, for example highlighted and selected together.
    unsigned state = ControlState::Normal;
    if (m_highlighted)
        state |= ControlState::Highlighted;
    if (!m_enabled)
        state |= ControlState::Disabled;
    if (m_selected)
        state |= ControlState::Selected;
    return state;
}

void Control::addTarget(const std::shared_ptr<NS::Object>& target, const std::string& selector, unsigned events)
{
    // An empty selector or an empty event mask adds nothing.
    if (selector.empty() || !events)
        return;
    for (auto& action : m_actions) {
        // An entry with the same selector and the same target, or that also has no target, gets
        // the new events merged in, so adding twice does not send twice. Handlers are never
        // merged.
        if (action.handler || action.selector != selector || action.hasTarget != bool(target))
            continue;
        // An entry whose target has gone never matches a live target, so a new entry is added
        // instead.
        if (!target || action.target.lock() == target) {
            action.events |= events;
            return;
        }
    }
    m_actions.push_back({ target, bool(target), selector, events, nullptr });
}

void Control::removeTarget(const NS::Object* target, const std::string& selector, unsigned events)
{
    for (auto& action : m_actions) {
        if (action.handler)
            continue;
        // A null target matches every target entry and an empty selector every selector. Only the
        // given event bits are cleared, and entries left with no events are dropped.
        bool sameTarget = !target || action.target.lock().get() == target;
        if (sameTarget && (selector.empty() || action.selector == selector))
            action.events &= ~events;
    }
    std::erase_if(m_actions, [](const Action& a) { return !a.events; });
}

std::vector<std::string> Control::actionsForTarget(const NS::Object* target, unsigned events) const
{
    std::vector<std::string> selectors;
    for (auto& action : m_actions) {
        // A null target lists the targetless entries and those whose target has gone.
        if (!action.handler && (action.events & events) && action.target.lock().get() == target)
            selectors.push_back(action.selector);
    }
    return selectors;
}

void Control::addHandler(std::function<void(NS::Object*)> handler, unsigned events)
{
    if (handler && events)
        m_actions.push_back({ {}, false, {}, events, std::move(handler) });
}

void Control::sendActionsForControlEvents(unsigned events)
{
    NS::assertMainThread("Control::sendActionsForControlEvents");
    // A disabled control sends nothing.
    if (!m_enabled)
        return;
    auto keep = self<Control>();
    // Iterates a copy, so actions added or removed by a handler take effect on the next send.
    auto actions = m_actions;
    auto& registry = ClassRegistry::shared();
    for (auto& action : actions) {
        if (!(action.events & events))
            continue;
        if (action.handler) {
            action.handler(this);
        } else if (action.hasTarget) {
            // An entry whose target has gone is skipped; it does not fall back to the responder
            // chain.
            if (auto target = action.target.lock())
                registry.sendAction(*target, action.selector, this);
        } else {
            // No target: the first responder up the chain that answers the selector.
            for (Responder* responder = this; responder; responder = responder->nextResponder()) {
                // The search starts with the control itself.
                if (registry.respondsToSelector(*responder, action.selector)) {
                    registry.sendAction(*responder, action.selector, this);
                    break;
                }
            }
        }
    }
}

void Control::touchEnded(const Touch& touch)
{
    if (!m_enabled)
        return;
    handleTap(touch);
}

} // namespace UI
