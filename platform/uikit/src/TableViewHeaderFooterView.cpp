/*
 * Builds a reusable header or footer from a content view made at construction, an optional text
 * label created on first use, and an optional background. Each layout pass stretches the content
 * view and background to fill the view.
 */
#include <UI/TableViewHeaderFooterView.h>

#include "CellParts.h"

namespace UI {

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier, const CG::Rect& frame)
    : View(frame)
    , m_reuseIdentifier(std::move(reuseIdentifier))
    , m_contentView(detail::makeContentView(*this, frame))
{
}

const std::shared_ptr<Label>& TableViewHeaderFooterView::textLabel()
{
    // The label is made inside the content view on first access and then reused.
    if (!m_textLabel)
        m_textLabel = detail::makeTextLabel(*m_contentView);
    return m_textLabel;
}

void TableViewHeaderFooterView::setBackgroundView(std::shared_ptr<View> view)
{
    detail::replaceFillingView(*this, m_backgroundView, std::move(view));
}

void TableViewHeaderFooterView::layoutSubviews()
{
    View::layoutSubviews();
    detail::fillHost(*this, { m_contentView.get(), m_backgroundView.get() });
}

} // namespace UI
