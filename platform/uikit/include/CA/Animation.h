#pragma once

#include <NS/Object.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace CA {

class Animation;

class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(Animation&) { }
    virtual void animationDidStop(Animation&, bool finished) { (void)finished; }
};

// A timed change of a layer property, run on the main loop's clock. Layer values are not touched: the model
// value stays what the program set (the animation is a presentation effect).
class Animation : public NS::Object {
public:
    static std::shared_ptr<Animation> create() { return std::shared_ptr<Animation>(new Animation); }

    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    float repeatCount() const { return m_repeatCount; }
    void setRepeatCount(float count) { m_repeatCount = count; }
    bool isRemovedOnCompletion() const { return m_removedOnCompletion; }
    void setRemovedOnCompletion(bool remove) { m_removedOnCompletion = remove; }

    // Held weakly.
    std::shared_ptr<AnimationDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<AnimationDelegate>& delegate) { m_delegate = delegate; }

    // The default length of an animation that sets none.
    static constexpr double defaultDuration = 0.25;

protected:
    Animation() = default;

private:
    double m_duration { defaultDuration };
    float m_repeatCount { 0 };
    bool m_removedOnCompletion { true };
    std::weak_ptr<AnimationDelegate> m_delegate;
};

// Animates one key path ("transform.rotation", "opacity", ...) from one number to another.
class BasicAnimation : public Animation {
public:
    static std::shared_ptr<BasicAnimation> animationWithKeyPath(std::string keyPath)
    {
        auto animation = std::shared_ptr<BasicAnimation>(new BasicAnimation);
        animation->m_keyPath = std::move(keyPath);
        return animation;
    }

    const std::string& keyPath() const { return m_keyPath; }
    std::optional<double> fromValue() const { return m_from; }
    void setFromValue(double value) { m_from = value; }
    std::optional<double> toValue() const { return m_to; }
    void setToValue(double value) { m_to = value; }

protected:
    BasicAnimation() = default;

private:
    std::string m_keyPath;
    std::optional<double> m_from;
    std::optional<double> m_to;
};

// Switches shared by view animations and layer animations.
struct AnimationSettings {
    // When set, every animation completes at once: its completion runs on the next turn of the main loop
    // instead of after its duration on the clock.
    static bool completesImmediately();
    static void setCompletesImmediately(bool);
};

} // namespace CA
