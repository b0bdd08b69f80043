#pragma once

// What navigation bars and toolbars share: the view drawn for an item, and how an item asks its bar to lay out again.
#include <UI/BarButtonItem.h>
#include <UI/Button.h>
#include <UI/View.h>

#include <algorithm>
#include <memory>

namespace UI::bar {

// The view a bar shows for an item: its custom view, or a button that sends the item's action.
inline std::shared_ptr<View> makeItemView(const std::shared_ptr<BarButtonItem>& item, CG::Color barTint)
{
    if (item->customView())
        return item->customView();
    auto button = Button::create(ButtonType::System);
    button->setTitle(item->title());
    button->setImage(item->image());
    auto tint = item->tintColor().value_or(barTint);
    button->setTintColor(tint);
    button->setTitleColor(tint);
    button->setEnabled(item->isEnabled());
    button->setTag(item->tag());
    button->setAccessibilityIdentifier(item->accessibilityIdentifier());
    std::weak_ptr<BarButtonItem> weak = item;
    button->addHandler(
        [weak](NS::Object*) {
            if (auto tapped = weak.lock())
                tapped->sendAction();
        },
        ControlEvents::TouchUpInside);
    auto size = button->sizeThatFits({});
    button->setFrame({ 0, 0, std::max(size.width + 16, item->width() > 0 ? item->width() : 44.0), 44 });
    return button;
}

inline double itemWidth(const std::shared_ptr<View>& view) { return view->frame().width(); }

// Items outlive bars (their controllers keep them): they hold the bar weakly.
inline BarButtonItem::ChangeObserver relayoutObserver(std::weak_ptr<View> bar)
{
    return [bar] {
        if (auto view = bar.lock())
            view->setNeedsLayout();
    };
}

} // namespace UI::bar
