#pragma once

#include <CG/Font.h>
#include <UI/AttributedString.h>
#include <UI/TextStyling.h>
#include <UI/View.h>

#include <optional>
#include <string>

namespace UI {

// Read-only text. `text` absent differs from "". Setting attributed text sets the plain text too.
class Label : public View, public TextStyling {
public:
    static std::shared_ptr<Label> create(const CG::Rect& frame = {}) { return adopt(new Label(frame)); }

    const std::optional<std::string>& text() const { return m_text; }
    void setText(std::optional<std::string> text);
    const std::optional<AttributedString>& attributedText() const { return m_attributedText; }
    void setAttributedText(std::optional<AttributedString> text);

    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines)
    {
        m_numberOfLines = lines;
        setNeedsDisplay();
    }
    CG::LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(CG::LineBreakMode mode)
    {
        m_lineBreakMode = mode;
        setNeedsDisplay();
    }
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { m_adjustsFontSize = adjusts; }

    // The text as drawn: colour and font from the attributed text when it has them.
    CG::Color effectiveTextColor() const;
    CG::Font effectiveFont() const;

    CG::Size sizeThatFits(CG::Size size) const override;
    // The text's size on one line (several lines: wrapped at the present width).
    CG::Size intrinsicContentSize() const override;
    std::string visibleText() const override { return m_text.value_or(""); }

protected:
    void textStyleChanged() override { setNeedsDisplay(); }
    explicit Label(const CG::Rect& frame);

private:
    std::optional<std::string> m_text;
    std::optional<AttributedString> m_attributedText;
    int m_numberOfLines { 1 };
    CG::LineBreakMode m_lineBreakMode { CG::LineBreakMode::TruncatingTail };
    bool m_adjustsFontSize { false };
};

} // namespace UI
