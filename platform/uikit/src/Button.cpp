/*
 * A Button keeps separate maps of titles, title colours, images and background images, each keyed
 * by a ControlState value, and resolves the current state through a fallback lookup. Every setter,
 * and each change to enabled or selected, calls updateContent. updateContent pushes the resolved
 * values into three subviews, stacked background, then image, then label, hides the ones that are
 * empty and requests layout. layoutSubviews then centres the image and the title together as one
 * row.
 */
#include <UI/Button.h>

#include <algorithm>

namespace UI {

Button::Button(ButtonType type, const CG::Rect& frame)
    : Control(frame)
    , m_type(type)
    , m_titleLabel(Label::create())
    , m_imageView(ImageView::create(CG::Rect {}))
    , m_backgroundView(ImageView::create(CG::Rect {}))
{
    m_titleLabel->setTextAlignment(CG::TextAlignment::Center);
    // System buttons use 15-point text in the tint colour. Other button types use 18-point white
    // text.
    m_titleLabel->setFont(CG::Font::systemFont(type == ButtonType::System ? 15 : 18));
    m_titleLabel->setTextColor(type == ButtonType::System ? defaultTintColor() : CG::Color::whiteColor());
    m_imageView->setContentMode(ContentMode::Center);
    m_backgroundView->setHidden(true);
    m_imageView->setHidden(true);
    // All three subviews start hidden and are shown by updateContent once there is content for
    // them.
    m_titleLabel->setHidden(true);
    addSubview(m_backgroundView);
    addSubview(m_imageView);
    addSubview(m_titleLabel);
}

template <class T> std::optional<T> Button::lookup(const std::map<unsigned, T>& values, unsigned state)
{
    // Lookup tries the exact state first, then Selected if the state includes it, then Normal. For
    // example, Selected|Highlighted with only Normal and Selected set resolves to the Selected
    // value.
    if (auto it = values.find(state); it != values.end())
        return it->second;
    // Disabled or highlighted while selected: the selected value, then the normal one.
    if (state & ControlState::Selected) {
        if (auto it = values.find(ControlState::Selected); it != values.end())
            return it->second;
    }
    if (auto it = values.find(ControlState::Normal); it != values.end())
        return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, unsigned state)
{
    m_titles[state] = std::move(title);
    updateContent();
}

std::optional<std::string> Button::titleForState(unsigned state) const
{
    auto title = lookup(m_titles, state);
    // The title map stores optionals, so a nullopt stored for an exact state is found and
    // returned. No fallback happens for that state.
    return title ? *title : std::nullopt;
}

void Button::setTitleColor(std::optional<CG::Color> color, unsigned state)
{
    // Passing nullopt erases the entry, so that state falls back to Selected or Normal.
    if (color)
        m_titleColors[state] = *color;
    else
        m_titleColors.erase(state);
    updateContent();
}

std::optional<CG::Color> Button::titleColorForState(unsigned state) const { return lookup(m_titleColors, state); }

void Button::setImage(ImagePtr image, unsigned state)
{
    m_images[state] = std::move(image);
    updateContent();
}

ImagePtr Button::imageForState(unsigned state) const { return lookup(m_images, state).value_or(nullptr); }

void Button::setBackgroundImage(ImagePtr image, unsigned state)
{
    m_backgroundImages[state] = std::move(image);
    updateContent();
}

ImagePtr Button::backgroundImageForState(unsigned state) const
{
    return lookup(m_backgroundImages, state).value_or(nullptr);
}

void Button::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    updateContent();
}

void Button::setSelected(bool selected)
{
    Control::setSelected(selected);
    updateContent();
}

void Button::updateContent()
{
    invalidateIntrinsicContentSize();
    auto current = state();
    auto title = titleForState(current);
    m_titleLabel->setText(title);
    m_titleLabel->setHidden(!title || title->empty());
    auto color = titleColorForState(current);
    if (!color)
        color = m_type == ButtonType::System ? tintColor() : CG::Color::whiteColor();
    // A disabled button with no colour of its own for Disabled is drawn faded. An alpha of 1.0
    // becomes 0.35.
    if (!isEnabled() && !m_titleColors.count(ControlState::Disabled))
        color = color->withAlpha(color->alpha * 0.35);
    m_titleLabel->setTextColor(*color);
    auto image = imageForState(current);
    m_imageView->setImage(image);
    m_imageView->setHidden(!image);
    auto background = backgroundImageForState(current);
    m_backgroundView->setImage(background);
    m_backgroundView->setHidden(!background);
    setNeedsLayout();
}

CG::Size Button::sizeThatFits(CG::Size size) const
{
    auto titleSize = m_titleLabel->isHidden() ? CG::Size {} : m_titleLabel->sizeThatFits(size);
    auto imageSize = m_imageView->image() ? m_imageView->image()->size() : CG::Size {};
    // The image and title sit side by side, so their widths add and the taller of the two sets the
    // height.
    return { titleSize.width + imageSize.width, std::max(titleSize.height, imageSize.height) };
}

void Button::layoutSubviews()
{
    auto b = bounds();
    m_backgroundView->setFrame({ 0, 0, b.width(), b.height() });
    auto imageSize = m_imageView->image() ? m_imageView->image()->size() : CG::Size {};
    auto titleSize = m_titleLabel->isHidden() ? CG::Size {} : m_titleLabel->sizeThatFits({ b.width(), b.height() });
    // The title is narrowed to the room left after the image, and never below zero.
    titleSize.width = std::min(titleSize.width, std::max(0.0, b.width() - imageSize.width));
    // x centres the combined row. For example, a width of 100 with an image 20 wide and a title 40
    // wide gives x = 20.
    double x = (b.width() - imageSize.width - titleSize.width) / 2;
    if (m_titleLabel->isHidden()) {
        // An image alone fills the button (drawn by its content mode).
        m_imageView->setFrame({ 0, 0, b.width(), b.height() });
    } else {
        m_imageView->setFrame({ x, (b.height() - imageSize.height) / 2, imageSize.width, imageSize.height });
    }
    // The title goes right after the image and is centred vertically.
    m_titleLabel->setFrame(
        { x + imageSize.width, (b.height() - titleSize.height) / 2, titleSize.width, titleSize.height });
}

} // namespace UI
