/*
 * Builds a table row view from a content view made at construction, an optional text label created
 * on first use, and optional background and selected-background views. The selected background
 * shows only while the cell is selected and its selection style is not None. Every setter that can
 * change that rule, and each layout pass, re-applies it. Layout stretches the content view and
 * both backgrounds to fill the cell.
 */
#include <UI/TableViewCell.h>

#include "CellParts.h"

namespace UI {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier, const CG::Rect& frame)
    : View(frame)
    , m_style(style)
    , m_reuseIdentifier(std::move(reuseIdentifier))
    , m_contentView(detail::makeContentView(*this, frame))
{
}

const std::shared_ptr<Label>& TableViewCell::textLabel()
{
    // The label is made inside the content view on first access; callers get a reference to the
    // member.
    if (!m_textLabel)
        m_textLabel = detail::makeTextLabel(*m_contentView);
    return m_textLabel;
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style)
{
    m_selectionStyle = style;
    updateBackgrounds();
}

void TableViewCell::setSelected(bool selected, bool)
{
    m_selected = selected;
    updateBackgrounds();
}

// Highlighting is stored only and does not change which background shows.
void TableViewCell::setHighlighted(bool highlighted, bool) { m_highlighted = highlighted; }

void TableViewCell::setBackgroundView(std::shared_ptr<View> view)
{
    detail::replaceFillingView(*this, m_backgroundView, std::move(view));
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    detail::replaceFillingView(*this, m_selectedBackgroundView, std::move(view), m_contentView.get());
    updateBackgrounds();
}

void TableViewCell::updateBackgrounds()
{
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setHidden(!(m_selected && m_selectionStyle != TableViewCellSelectionStyle::None));
}

void TableViewCell::layoutSubviews()
{
    View::layoutSubviews();
    detail::fillHost(*this, { m_contentView.get(), m_backgroundView.get(), m_selectedBackgroundView.get() });
    updateBackgrounds();
}

} // namespace UI
