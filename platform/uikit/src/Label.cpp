/*
 * Keeps plain text and optional attributed text in step. Setting either one redraws the label,
 * relays it out and re-measures it. The attributed string's own color and font, when set, override
 * the label's style. Measuring goes through CG::measureText with the label's line count.
 */
#include <UI/Label.h>

namespace UI {

Label::Label(const CG::Rect& frame)
    : View(frame)
    , TextStyling(CG::Font::systemFont(17))
{
    setUserInteractionEnabled(false);
}

void Label::setText(std::optional<std::string> text)
{
    m_text = std::move(text);
    m_attributedText.reset();
    setNeedsDisplay();
    setNeedsLayout();
    invalidateIntrinsicContentSize();
}

void Label::setAttributedText(std::optional<AttributedString> text)
{
    m_attributedText = std::move(text);
    // The plain text mirrors the attributed string, because sizeThatFits reads only m_text.
    if (m_attributedText)
        m_text = m_attributedText->string();
    else
        m_text.reset();
    setNeedsDisplay();
    setNeedsLayout();
    invalidateIntrinsicContentSize();
}

CG::Color Label::effectiveTextColor() const
{
    if (m_attributedText && m_attributedText->attributes().foregroundColor)
        return *m_attributedText->attributes().foregroundColor;
    return textColor();
}

CG::Font Label::effectiveFont() const
{
    if (m_attributedText && m_attributedText->attributes().font)
        return *m_attributedText->attributes().font;
    return font();
}

CG::Size Label::intrinsicContentSize() const
{
    // A label of several lines wraps at its present width.
    return sizeThatFits({ m_numberOfLines == 1 ? 0 : bounds().width(), 0 });
}

CG::Size Label::sizeThatFits(CG::Size size) const
{
    if (!m_text || m_text->empty())
        return { 0, 0 };
    // A single-line label never wraps, so it passes a width of zero whatever width it is offered.
    double maxWidth = m_numberOfLines == 1 ? 0 : size.width;
    return CG::measureText(*m_text, effectiveFont(), maxWidth, m_numberOfLines);
}

} // namespace UI
