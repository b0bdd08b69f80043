#include <UI/TableViewHeaderFooterView.h>

namespace UI {

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier, const CG::Rect& frame)
    : View(frame)
    , m_reuseIdentifier(std::move(reuseIdentifier))
    , m_contentView(View::create({ 0, 0, frame.width(), frame.height() }))
{
    m_contentView->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
    addSubview(m_contentView);
}

const std::shared_ptr<Label>& TableViewHeaderFooterView::textLabel()
{
    if (!m_textLabel) {
        auto size = m_contentView->bounds().size;
        m_textLabel = Label::create({ 15, 0, std::max(0.0, size.width - 30), size.height });
        m_textLabel->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
        m_contentView->addSubview(m_textLabel);
    }
    return m_textLabel;
}

void TableViewHeaderFooterView::setBackgroundView(std::shared_ptr<View> view)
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

void TableViewHeaderFooterView::layoutSubviews()
{
    View::layoutSubviews();
    CG::Rect filled { {}, bounds().size };
    m_contentView->setFrame(filled);
    if (m_backgroundView)
        m_backgroundView->setFrame(filled);
}

} // namespace UI
