/*
 * Font, colour and alignment, and the keyboard settings, are declared here as two independent
 * mixins for text views such as TextField. TextStyling stores the style and calls the protected
 * hook textStyleChanged after each setter, so the owning view can react; TextField redraws.
 * TextInputTraits only stores values that other code reads, with no hook.
 */
#pragma once

#include <CG/Color.h>
#include <CG/Font.h>

namespace UI {

enum class ReturnKeyType { Default = 0, Go = 1, Next = 4, Search = 6, Send = 7, Done = 9 };
enum class KeyboardType {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    EmailAddress = 7,
    DecimalPad = 8
};
enum class TextAutocorrectionType { Default = 0, No = 1, Yes = 2 };
enum class TextAutocapitalizationType { None = 0, Words = 1, Sentences = 2, AllCharacters = 3 };

// Font, colour and alignment of the text a view shows.
class TextStyling {
public:
    const CG::Font& font() const { return m_font; }
    void setFont(CG::Font font)
    {
        m_font = std::move(font);
        // The value is stored before the hook runs, so an override reads the new style; an
        // unchanged value still triggers it.
        textStyleChanged();
    }
    CG::Color textColor() const { return m_textColor; }
    void setTextColor(CG::Color color)
    {
        m_textColor = color;
        textStyleChanged();
    }
    CG::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(CG::TextAlignment alignment)
    {
        m_alignment = alignment;
        textStyleChanged();
    }

protected:
    // There is no default font, so every deriving view must pass one; colour starts black and
    // alignment Natural.
    explicit TextStyling(CG::Font font)
        : m_font(std::move(font))
    {
    }
    // Protected, so outside code cannot delete a view through a TextStyling pointer.
    virtual ~TextStyling() = default;
    // The view showing the text draws it again.
    virtual void textStyleChanged() { }

private:
    CG::Font m_font;
    CG::Color m_textColor { CG::Color::blackColor() };
    CG::TextAlignment m_alignment { CG::TextAlignment::Natural };
};

// How the keyboard serves a text input.
class TextInputTraits {
public:
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { m_returnKeyType = type; }
    KeyboardType keyboardType() const { return m_keyboardType; }
    void setKeyboardType(KeyboardType type) { m_keyboardType = type; }
    bool isSecureTextEntry() const { return m_secure; }
    // Only stored here; TextField reads it to show bullets and to refuse copy and cut.
    void setSecureTextEntry(bool secure) { m_secure = secure; }
    // What a keyboard that corrects or capitalises may do to the typed text (addresses and passwords: nothing).
    TextAutocorrectionType autocorrectionType() const { return m_autocorrection; }
    void setAutocorrectionType(TextAutocorrectionType type) { m_autocorrection = type; }
    TextAutocapitalizationType autocapitalizationType() const { return m_autocapitalization; }
    void setAutocapitalizationType(TextAutocapitalizationType type) { m_autocapitalization = type; }

private:
    ReturnKeyType m_returnKeyType { ReturnKeyType::Default };
    KeyboardType m_keyboardType { KeyboardType::Default };
    bool m_secure { false };
    TextAutocorrectionType m_autocorrection { TextAutocorrectionType::Default };
    // Unlike the other traits, this one does not start at its first enumerator.
    TextAutocapitalizationType m_autocapitalization { TextAutocapitalizationType::Sentences };
};

} // namespace UI
