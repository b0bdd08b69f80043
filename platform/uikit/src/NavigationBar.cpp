/*
 * Shows the top of a stack of navigation items as a bar with a back button, left and right item
 * views and a centred title. Changing the stack or the title attributes marks the bar for layout.
 * Each layoutSubviews pass then discards the previous item views and builds new ones from the top
 * item. observeTopItem points the top item's change observer, and its bar button items' observers,
 * at a relayout callback; items leaving the top have their observer cleared.
 */
#include <UI/NavigationBar.h>

#include <UI/Screen.h>

#include "BarItemViews.h"

#include <algorithm>

namespace UI {

using bar::itemWidth;
using bar::makeItemView;
using bar::relayoutObserver;

NavigationBar::NavigationBar(const CG::Rect& frame)
    : View(frame)
{
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool)
{
    // Old items stop triggering relayout before the stack is replaced.
    for (auto& item : m_items)
        item->setChangeObserver(nullptr);
    m_items = std::move(items);
    observeTopItem();
}

void NavigationBar::pushNavigationItem(const std::shared_ptr<NavigationItem>& item, bool)
{
    if (!item)
        return;
    if (auto top = topItem())
        top->setChangeObserver(nullptr);
    m_items.push_back(item);
    observeTopItem();
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItemAnimated(bool)
{
    // Popping an empty stack returns nullptr and schedules no layout.
    if (m_items.empty())
        return nullptr;
    auto popped = m_items.back();
    popped->setChangeObserver(nullptr);
    m_items.pop_back();
    observeTopItem();
    return popped;
}

void NavigationBar::observeTopItem()
{
    if (auto top = topItem()) {
        auto relayout = relayoutObserver(weakSelf<View>());
        top->setChangeObserver(relayout);
        for (auto* items : { &top->leftBarButtonItems(), &top->rightBarButtonItems() }) {
            for (auto& item : *items)
                item->setChangeObserver(relayout);
        }
    }
    // Layout is requested even when the stack is now empty, so the previous item views get
    // removed.
    setNeedsLayout();
}

void NavigationBar::setTitleTextAttributes(std::optional<TextAttributes> attributes)
{
    m_titleTextAttributes = std::move(attributes);
    setNeedsLayout();
}

void NavigationBar::setBackgroundImage(ImagePtr image, BarMetrics metrics)
{
    m_backgroundImages[metrics] = std::move(image);
}

ImagePtr NavigationBar::backgroundImageForBarMetrics(BarMetrics metrics) const
{
    auto it = m_backgroundImages.find(metrics);
    // Metrics with no image set give nullptr.
    return it == m_backgroundImages.end() ? nullptr : it->second;
}

void NavigationBar::clearItemViews()
{
    auto remove = [this](const std::shared_ptr<View>& view) {
        // Views no longer under this bar, such as a title view added elsewhere, are left where
        // they are.
        if (view && view->superview() == this)
            view->removeFromSuperview();
    };
    remove(m_backButton);
    remove(m_titleLabel);
    remove(m_titleView);
    for (auto& view : m_leftViews)
        remove(view);
    for (auto& view : m_rightViews)
        remove(view);
    m_backButton = nullptr;
    m_titleLabel = nullptr;
    m_titleView = nullptr;
    m_leftViews.clear();
    m_rightViews.clear();
}

void NavigationBar::layoutSubviews()
{
    clearItemViews();
    auto top = topItem();
    if (!top)
        return;
    // Items added since the last pass are watched too.
    auto relayout = relayoutObserver(weakSelf<View>());
    for (auto* items : { &top->leftBarButtonItems(), &top->rightBarButtonItems() }) {
        for (auto& item : *items)
            item->setChangeObserver(relayout);
    }
    auto b = bounds();
    auto tint = tintColor();
    double left = 8, right = b.width() - 8;
    // The back button appears only when the top item has no left items, does not hide it, and a
    // back item exists.
    if (top->leftBarButtonItems().empty() && !top->hidesBackButton()) {
        if (auto back = backItem()) {
            auto title = back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
            m_backButton = Button::create(ButtonType::System);
            m_backButton->setTitle("\u2039 " + title.value_or("Back"));
            m_backButton->setTitleColor(tint);
            m_backButton->setAccessibilityIdentifier("back");
            // The handler holds the bar weakly: the bar owns the button and the button its
            // handler, so a strong capture would keep all three alive.
            std::weak_ptr<NavigationBar> weak = self<NavigationBar>();
            m_backButton->addHandler(
                [weak](NS::Object*) {
                    auto bar = weak.lock();
                    if (!bar)
                        return;
                    // A back action set on the bar replaces the default pop.
                    if (bar->m_backAction)
                        bar->m_backAction();
                    else
                        bar->popNavigationItemAnimated(true);
                },
                ControlEvents::TouchUpInside);
            auto size = m_backButton->sizeThatFits({});
            // The fitted width plus 8 is capped at a third of the bar. On a 375-wide bar a fitted
            // 60 gives 68, while a fitted 150 gives 125.
            m_backButton->setFrame({ left, 0, std::min(size.width + 8, b.width() / 3), b.height() });
            addSubview(m_backButton);
            left += m_backButton->frame().width() + 8;
        }
    }
    for (auto& item : top->leftBarButtonItems()) {
        auto view = makeItemView(item, tint);
        view->setFrame({ left, (b.height() - view->frame().height()) / 2, itemWidth(view), view->frame().height() });
        addSubview(view);
        m_leftViews.push_back(view);
        left += itemWidth(view) + 8;
    }
    for (auto& item : top->rightBarButtonItems()) {
        auto view = makeItemView(item, tint);
        // Right items are placed from the right edge inward, so the first item sits rightmost.
        right -= itemWidth(view);
        view->setFrame({ right, (b.height() - view->frame().height()) / 2, itemWidth(view), view->frame().height() });
        right -= 8;
        addSubview(view);
        m_rightViews.push_back(view);
    }
    // The larger of the two insets is used on both sides so the title stays centred on the bar.
    // With width 320, left at 100 and right at 260, side is max(100, 60) = 100, giving a title
    // frame 120 wide at x 100.
    double side = std::max(left, b.width() - right);
    CG::Rect titleFrame { side, 0, std::max(0.0, b.width() - 2 * side), b.height() };
    if (top->titleView()) {
        m_titleView = top->titleView();
        auto size = m_titleView->frame().size;
        // A title view keeps its own size and is centred on the whole bar, not fitted into
        // titleFrame.
        m_titleView->setFrame(
            { (b.width() - size.width) / 2, (b.height() - size.height) / 2, size.width, size.height });
        addSubview(m_titleView);
    } else if (top->title()) {
        m_titleLabel = Label::create(titleFrame);
        m_titleLabel->setText(top->title());
        m_titleLabel->setFont(CG::Font::boldSystemFont(17));
        m_titleLabel->setTextAlignment(CG::TextAlignment::Center);
        // Title text attributes override only the colour and font they set; otherwise the bold
        // 17-point font and the default colour stay.
        if (m_titleTextAttributes) {
            if (m_titleTextAttributes->foregroundColor)
                m_titleLabel->setTextColor(*m_titleTextAttributes->foregroundColor);
            if (m_titleTextAttributes->font)
                m_titleLabel->setFont(*m_titleTextAttributes->font);
        }
        addSubview(m_titleLabel);
    }
}

} // namespace UI
