#include <UI/TableViewCell.h>

namespace UI {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier, const CG::Rect& frame)
    : View(frame)
    , m_style(style)
    , m_reuseIdentifier(std::move(reuseIdentifier))
    , m_contentView(View::create({ 0, 0, frame.width(), frame.height() }))
{
    m_contentView->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
    addSubview(m_contentView);
}

const std::shared_ptr<Label>& TableViewCell::textLabel()
{
    if (!m_textLabel) {
        auto size = m_contentView->bounds().size;
        m_textLabel = Label::create({ 15, 0, std::max(0.0, size.width - 30), size.height });
        m_textLabel->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
        m_contentView->addSubview(m_textLabel);
    }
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

void TableViewCell::setHighlighted(bool highlighted, bool) { m_highlighted = highlighted; }

void TableViewCell::setBackgroundView(std::shared_ptr<View> view)
{
    if (m_backgroundView == view)
        return;
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    if (m_backgroundView) {
        m_backgroundView->setFrame({ {}, bounds().size });
        insertSubview(m_backgroundView, 0);
    }
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    if (m_selectedBackgroundView == view)
        return;
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = std::move(view);
    if (m_selectedBackgroundView) {
        m_selectedBackgroundView->setFrame({ {}, bounds().size });
        insertSubviewBelowSubview(m_selectedBackgroundView, m_contentView.get());
    }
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
    CG::Rect filled { {}, bounds().size };
    m_contentView->setFrame(filled);
    if (m_backgroundView)
        m_backgroundView->setFrame(filled);
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setFrame(filled);
    updateBackgrounds();
}

} // namespace UI
