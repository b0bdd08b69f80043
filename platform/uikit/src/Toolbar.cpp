/*
 * Lays out a horizontal row of bar button items. Setting items moves each item's change observer
 * to this toolbar so that item changes trigger a relayout. Each layout pass discards the previous
 * item views and builds new ones. It measures the fixed content, then splits the leftover width
 * evenly among the flexible spaces.
 */
#include <UI/Toolbar.h>

#include "BarItemViews.h"

#include <algorithm>

namespace UI {

using bar::itemWidth;
using bar::makeItemView;
using bar::relayoutObserver;

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool)
{
    // The outgoing items' observers are cleared so those items no longer relayout this toolbar.
    for (auto& item : m_items)
        item->setChangeObserver(nullptr);
    m_items = std::move(items);
    auto relayout = relayoutObserver(weakSelf<View>());
    for (auto& item : m_items)
        item->setChangeObserver(relayout);
    setNeedsLayout();
}

void Toolbar::layoutSubviews()
{
    for (auto& view : m_itemViews) {
        // A view that has since been moved into another superview is left where it is.
        if (view->superview() == this)
            view->removeFromSuperview();
    }
    m_itemViews.clear();
    auto b = bounds();
    auto tint = tintColor();
    std::vector<std::shared_ptr<View>> views;
    double used = 0;
    int flexible = 0;
    for (auto& item : m_items) {
        if (item->systemItem() == BarButtonSystemItem::FlexibleSpace) {
            ++flexible;
            // Spaces get a null slot so that views stays index-aligned with m_items.
            views.push_back(nullptr);
        } else if (item->systemItem() == BarButtonSystemItem::FixedSpace) {
            used += item->width();
            views.push_back(nullptr);
        } else {
            auto view = makeItemView(item, tint);
            used += itemWidth(view);
            views.push_back(view);
        }
    }
    double margin = 8;
    // For example, a width of 320 minus the two 8-point margins minus 200 used leaves 104, and two
    // flexible spaces get 52 each. Overflowing content leaves 0 spare.
    double spare = std::max(0.0, b.width() - 2 * margin - used);
    double flex = flexible ? spare / flexible : 0;
    double x = margin;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        auto& item = m_items[i];
        if (!views[i]) {
            x += item->systemItem() == BarButtonSystemItem::FlexibleSpace ? flex : item->width();
            continue;
        }
        auto& view = views[i];
        // Each item keeps its own height and is centred vertically.
        view->setFrame({ x, (b.height() - view->frame().height()) / 2, itemWidth(view), view->frame().height() });
        x += itemWidth(view);
        addSubview(view);
        m_itemViews.push_back(view);
    }
}

} // namespace UI
