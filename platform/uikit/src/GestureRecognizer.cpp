/*
 * A gesture recognizer with weak target and selector pairs and an optional delegate. handleTap
 * asks the delegate first, records the touch's window location and sets the state to Ended. It
 * then sends the action to each target still alive and returns the state to Possible.
 */
#include <UI/GestureRecognizer.h>

#include <UI/ClassRegistry.h>
#include <UI/View.h>

namespace UI {

void GestureRecognizer::addTarget(const std::shared_ptr<NS::Object>& target, const std::string& selector)
{
    // A null target or an empty selector is ignored.
    if (!target || selector.empty())
        return;
    // A pair already present is not added again.
    for (auto& existing : m_targets) {
        if (existing.object.lock() == target && existing.selector == selector)
            return;
    }
    m_targets.push_back({ target, selector });
}

void GestureRecognizer::removeTarget(const NS::Object* target, const std::string& selector)
{
    std::erase_if(m_targets, [&](const Target& t) {
        // A null target or an empty selector acts as a wildcard, so removeTarget(nullptr, "")
        // clears every target.
        return (!target || t.object.lock().get() == target) && (selector.empty() || t.selector == selector);
    });
}

std::vector<std::string> GestureRecognizer::actionSelectors() const
{
    std::vector<std::string> selectors;
    for (auto& target : m_targets) {
        // Targets that have gone are left out.
        if (!target.object.expired())
            selectors.push_back(target.selector);
    }
    return selectors;
}

bool GestureRecognizer::setDelegateObject(const std::shared_ptr<NS::Object>& object)
{
    // Only an object implementing GestureRecognizerDelegate is taken; otherwise the delegate stays
    // as it was and false is returned.
    auto delegate = std::dynamic_pointer_cast<GestureRecognizerDelegate>(object);
    if (!delegate)
        return false;
    m_delegate = delegate;
    return true;
}

CG::Point GestureRecognizer::locationInView(const View* view) const
{
    // m_location is in window coordinates, so a null view gets them as they are.
    return view ? view->convertPointFromView(m_location, nullptr) : m_location;
}

bool GestureRecognizer::handleTap(const Touch& touch)
{
    auto keep = self<GestureRecognizer>();
    if (auto delegate = this->delegate()) {
        // If the delegate refuses either question, nothing is sent, the state is unchanged and
        // false is returned.
        if (!delegate->shouldReceiveTouch(*this, touch) || !delegate->gestureRecognizerShouldBegin(*this))
            return false;
    }
    m_location = touch.locationInWindow();
    // Ended holds only while the actions run, so targets that read the state see Ended.
    m_state = GestureRecognizerState::Ended;
    // Iterates a copy, so targets may add or remove targets while handling the action.
    auto targets = m_targets;
    for (auto& target : targets) {
        if (auto object = target.object.lock())
            ClassRegistry::shared().sendAction(*object, target.selector, this);
    }
    m_state = GestureRecognizerState::Possible;
    return true;
}

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::create(
    const std::shared_ptr<NS::Object>& target, const std::string& selector)
{
    auto recognizer = std::shared_ptr<TapGestureRecognizer>(new TapGestureRecognizer);
    // A null target or empty selector is ignored here too, which leaves a recognizer with no
    // targets.
    recognizer->addTarget(target, selector);
    return recognizer;
}

} // namespace UI
