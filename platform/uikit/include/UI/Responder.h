#pragma once

#include <CG/Geometry.h>
#include <NS/Object.h>

#include <memory>
#include <string>

namespace UI {

class View;

// A tap as a recogniser's delegate and the hit view see it.
class Touch {
public:
    Touch(std::shared_ptr<View> view, CG::Point locationInWindow)
        : m_view(std::move(view))
        , m_location(locationInWindow)
    {
    }
    // The view the tap hit; may be null.
    const std::shared_ptr<View>& view() const { return m_view; }
    CG::Point locationInWindow() const { return m_location; }
    // The location in `view`'s coordinates (in the window's when `view` is null).
    CG::Point locationInView(const View* view) const;

private:
    std::shared_ptr<View> m_view;
    CG::Point m_location;
};

// Something that can take text input and receive taps. Exactly one responder at a time is the first
// responder; only text fields and text views accept the role. Making a new one first resigns the old one
// (its did-end callback runs before this returns). The keyboard model follows: a first responder with no
// keyboard up posts will-show and did-show; resigning with no successor posts will-hide and did-hide.
class Responder : public NS::Object {
public:
    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    // The current first responder, or null.
    static std::shared_ptr<Responder> currentFirstResponder();

    // A tap the hit view does not handle goes up the responder chain.
    virtual void touchEnded(const Touch& touch);

    // Text typed while this is first responder, one character (code point) or "\n" at a time.
    virtual void insertText(const std::string& text) { (void)text; }
    virtual void deleteBackward() { }

protected:
    Responder() = default;
    // Hooks of the text classes around the change of role; the base does the bookkeeping and keyboard.
    virtual bool shouldBeginFirstResponder() { return true; }
    virtual void didBeginFirstResponder() { }
    virtual bool shouldEndFirstResponder() { return true; }
    virtual void didEndFirstResponder() { }

private:
    friend class Keyboard;
};

} // namespace UI
