#pragma once

// Pieces that cells and header views share.

#include <UI/Label.h>
#include <UI/View.h>

#include <algorithm>
#include <initializer_list>
#include <memory>

namespace UI::detail {

// A view that fills its host: the content view of a cell.
inline std::shared_ptr<View> makeContentView(View& host, const CG::Rect& frame)
{
    auto content = View::create({ 0, 0, frame.width(), frame.height() });
    content->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
    host.addSubview(content);
    return content;
}

// The label a cell makes on first use, inset in its content view.
inline std::shared_ptr<Label> makeTextLabel(View& contentView)
{
    auto size = contentView.bounds().size;
    auto label = Label::create({ 15, 0, std::max(0.0, size.width - 30), size.height });
    label->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
    contentView.addSubview(label);
    return label;
}

// Puts `view` in `slot`, replacing the view there: it fills the host, below `above` (or at the back).
inline void replaceFillingView(
    View& host, std::shared_ptr<View>& slot, std::shared_ptr<View> view, const View* above = nullptr)
{
    if (slot == view)
        return;
    if (slot)
        slot->removeFromSuperview();
    slot = std::move(view);
    if (!slot)
        return;
    slot->setFrame({ {}, host.bounds().size });
    if (above)
        host.insertSubviewBelowSubview(slot, above);
    else
        host.insertSubview(slot, 0);
}

// Lays the given views (null ones skipped) over the whole of their host.
inline void fillHost(View& host, std::initializer_list<View*> views)
{
    CG::Rect filled { {}, host.bounds().size };
    for (auto* view : views) {
        if (view)
            view->setFrame(filled);
    }
}

} // namespace UI::detail
