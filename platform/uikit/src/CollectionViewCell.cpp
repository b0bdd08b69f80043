/*
 * A grid cell with a content view and optional background and selected-background views, all
 * stretched over the cell on each layout. The selected background is shown only while the cell is
 * selected.
 */
#include <UI/CollectionViewCell.h>

#include "CellParts.h"

namespace UI {

CollectionViewCell::CollectionViewCell(const CG::Rect& frame)
    : View(frame)
    , m_contentView(detail::makeContentView(*this, frame))
{
}

void CollectionViewCell::setSelected(bool selected, bool)
{
    // The animated flag is unused.
    m_selected = selected;
    updateBackgrounds();
}

void CollectionViewCell::setBackgroundView(std::shared_ptr<View> view)
{
    detail::replaceFillingView(*this, m_backgroundView, std::move(view));
}

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    // The content view is passed along so that the selected background is placed in relation to
    // it.
    detail::replaceFillingView(*this, m_selectedBackgroundView, std::move(view), m_contentView.get());
    updateBackgrounds();
}

void CollectionViewCell::updateBackgrounds()
{
    // Without a selected-background view, selection has no visible effect here.
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setHidden(!m_selected);
}

void CollectionViewCell::layoutSubviews()
{
    View::layoutSubviews();
    // Runs updateBackgrounds again after resizing so the selected background matches m_selected.
    detail::fillHost(*this, { m_contentView.get(), m_backgroundView.get(), m_selectedBackgroundView.get() });
    updateBackgrounds();
}

} // namespace UI
