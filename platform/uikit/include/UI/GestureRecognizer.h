#pragma once

#include <CG/Geometry.h>
#include <NS/Object.h>
#include <UI/Responder.h>

#include <memory>
#include <string>
#include <vector>

namespace UI {

class GestureRecognizer;
class View;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    // gestureRecognizer:shouldReceiveTouch: — NO keeps this recogniser out of the tap.
    virtual bool shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
};

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };

// Turns taps on its view into actions (target + selector, sender = the recogniser). It belongs to one view at
// a time. Targets and the delegate are held weakly.
class GestureRecognizer : public NS::Object {
public:
    ~GestureRecognizer() override = default;

    void addTarget(const std::shared_ptr<NS::Object>& target, const std::string& selector);
    void removeTarget(const NS::Object* target, const std::string& selector);
    // The selectors of the live targets, in the order added.
    std::vector<std::string> actionSelectors() const;

    View* view() const { return m_view; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // YES (default): a recognised tap is not delivered to the hit view.
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool cancels) { m_cancelsTouchesInView = cancels; }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& delegate) { m_delegate = delegate; }
    // For loaders: sets the delegate when `object` is one. False otherwise.
    bool setDelegateObject(const std::shared_ptr<NS::Object>& object);
    GestureRecognizerState state() const { return m_state; }

    // Where the recognised tap was, in `view`'s coordinates (the window's when null).
    CG::Point locationInView(const View* view) const;

    // Whether a single tap can trigger this recogniser.
    virtual bool recognizesTap() const { return false; }

    // Routing: asks the delegate, then fires the actions. Returns whether it fired.
    bool handleTap(const Touch&);

protected:
    GestureRecognizer() = default;

private:
    friend class View;
    struct Target {
        std::weak_ptr<NS::Object> object;
        std::string selector;
    };
    std::vector<Target> m_targets;
    View* m_view { nullptr };
    bool m_enabled { true };
    bool m_cancelsTouchesInView { true };
    std::weak_ptr<GestureRecognizerDelegate> m_delegate;
    GestureRecognizerState m_state { GestureRecognizerState::Possible };
    CG::Point m_location;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<TapGestureRecognizer> create(
        const std::shared_ptr<NS::Object>& target = nullptr, const std::string& selector = {});
    int numberOfTapsRequired() const { return m_taps; }
    void setNumberOfTapsRequired(int taps) { m_taps = taps; }
    int numberOfTouchesRequired() const { return m_touches; }
    void setNumberOfTouchesRequired(int touches) { m_touches = touches; }
    bool recognizesTap() const override { return m_taps == 1 && m_touches == 1; }

protected:
    TapGestureRecognizer() = default;

private:
    int m_taps { 1 };
    int m_touches { 1 };
};

} // namespace UI
