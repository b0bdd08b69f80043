#pragma once

#include <CG/Geometry.h>
#include <NS/Object.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The editing keys of a desktop keyboard, which the window host (and the test driver) hand to the first
// responder: the arrows, Home, End, Backspace, Delete, and the commands of Control+A, C, X and V.
enum class EditingKey { Left, Right, Up, Down, Home, End, Backspace, Delete, SelectAll, Copy, Cut, Paste };
struct KeyModifiers {
    bool shift { false };
    bool control { false };
    bool operator==(const KeyModifiers&) const = default;
};
// A key named as scripts name it: modifiers joined by '+' before the key ("shift+ctrl+left", "ctrl+a", "delete",
// "home"); the letters a, c, x and v mean their command with ctrl. Nothing for a name it does not know.
std::optional<std::pair<EditingKey, KeyModifiers>> editingKeyNamed(std::string_view name);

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
    // An editing key pressed while this is first responder. False when it does nothing here.
    virtual bool pressKey(EditingKey key, KeyModifiers modifiers)
    {
        (void)key;
        (void)modifiers;
        return false;
    }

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
