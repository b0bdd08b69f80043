/*
 * Declares a control that keeps a title, a title colour, an image and a background image for each
 * control state, in maps keyed by that state. The current… getters read the entry for the present
 * state(), and the overridden setEnabled and setSelected change that state. A title label, an
 * image view and a background image view show the chosen values, and layoutSubviews places them.
 * intrinsicContentSize reuses sizeThatFits with an empty size.
 */
#pragma once

#include <UI/Control.h>
#include <UI/ImageView.h>
#include <UI/Label.h>

#include <map>
#include <optional>
#include <string>

namespace UI {

enum class ButtonType { Custom = 0, System = 1 };

// A control with a title, an image and a background image per state. A state without its own value uses the
// normal one. A tap on an enabled button sends touch-up-inside and nothing else sees the tap.
class Button : public Control {
public:
    static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom, const CG::Rect& frame = {})
    {
        // The constructor is protected, so instances come only through create or buttonWithType,
        // which wrap the new object with adopt.
        return adopt(new Button(type, frame));
    }
    // Keeps create's default empty frame, so the caller must size the button afterwards.
    static std::shared_ptr<Button> buttonWithType(ButtonType type) { return create(type); }

    ButtonType buttonType() const { return m_type; }

    void setTitle(std::optional<std::string> title, unsigned state = ControlState::Normal);
    std::optional<std::string> titleForState(unsigned state) const;
    // Reads from state(), so the same button shows a different title once it is disabled or
    // selected, with no separate stored current value.
    std::optional<std::string> currentTitle() const { return titleForState(this->state()); }
    void setTitleColor(std::optional<CG::Color> color, unsigned state = ControlState::Normal);
    std::optional<CG::Color> titleColorForState(unsigned state) const;
    void setImage(ImagePtr image, unsigned state = ControlState::Normal);
    ImagePtr imageForState(unsigned state) const;
    ImagePtr currentImage() const { return imageForState(state()); }
    void setBackgroundImage(ImagePtr image, unsigned state = ControlState::Normal);
    ImagePtr backgroundImageForState(unsigned state) const;
    ImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

    const std::shared_ptr<Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<ImageView>& imageView() const { return m_imageView; }

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;

    bool takesTapAlone() const override { return true; }
    // A state with no title gives an empty string.
    std::string visibleText() const override { return currentTitle().value_or(""); }
    CG::Size sizeThatFits(CG::Size size) const override;
    // The title and image side by side.
    CG::Size intrinsicContentSize() const override { return sizeThatFits({}); }
    void layoutSubviews() override;

protected:
    Button(ButtonType type, const CG::Rect& frame);

private:
    // One static helper serves all four maps, since each is keyed by state.
    template <class T> static std::optional<T> lookup(const std::map<unsigned, T>& values, unsigned state);
    void updateContent();

    ButtonType m_type;
    // Each entry is itself optional, so a state's entry can hold no title.
    std::map<unsigned, std::optional<std::string>> m_titles;
    // Holds plain colours, even though setTitleColor and titleColorForState pass optionals.
    std::map<unsigned, CG::Color> m_titleColors;
    std::map<unsigned, ImagePtr> m_images;
    std::map<unsigned, ImagePtr> m_backgroundImages;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
    // A separate subview for background images, apart from m_imageView, which shows the foreground
    // image.
    std::shared_ptr<ImageView> m_backgroundView;
};

} // namespace UI
