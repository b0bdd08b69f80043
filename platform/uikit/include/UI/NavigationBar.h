#pragma once

#include <UI/AttributedString.h>
#include <UI/BarButtonItem.h>
#include <UI/Button.h>
#include <UI/NavigationItem.h>
#include <UI/View.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace UI {

enum class BarMetrics { Default = 0, Compact = 1 };
enum class BarStyle { Default = 0, Black = 1 };

// A bar of navigation items: the top item's title and buttons, and a back button (titled by the item below)
// unless the top item hides it or has a left item. Used by a navigation controller (one shared bar) or alone.
class NavigationBar : public View {
public:
    static std::shared_ptr<NavigationBar> create(const CG::Rect& frame = {}) { return adopt(new NavigationBar(frame)); }
    static constexpr double defaultHeight = 44;

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
    std::shared_ptr<NavigationItem> topItem() const { return m_items.empty() ? nullptr : m_items.back(); }
    std::shared_ptr<NavigationItem> backItem() const
    {
        return m_items.size() < 2 ? nullptr : m_items[m_items.size() - 2];
    }
    void pushNavigationItem(const std::shared_ptr<NavigationItem>& item, bool animated = false);
    std::shared_ptr<NavigationItem> popNavigationItemAnimated(bool animated = false);

    std::optional<CG::Color> barTintColor() const { return m_barTintColor; }
    void setBarTintColor(std::optional<CG::Color> color) { m_barTintColor = color; }
    const std::optional<TextAttributes>& titleTextAttributes() const { return m_titleTextAttributes; }
    void setTitleTextAttributes(std::optional<TextAttributes> attributes);
    // setBackgroundImage:forBarMetrics: (the default metrics is the one drawn).
    void setBackgroundImage(ImagePtr image, BarMetrics metrics = BarMetrics::Default);
    ImagePtr backgroundImageForBarMetrics(BarMetrics metrics = BarMetrics::Default) const;
    // An empty image turns the default background off (the bar's background colour shows).
    const ImagePtr& shadowImage() const { return m_shadowImage; }
    void setShadowImage(ImagePtr image) { m_shadowImage = std::move(image); }
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent) { m_translucent = translucent; }
    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style) { m_barStyle = style; }

    // What the back button does (a navigation controller pops); by default the bar pops its own top item.
    void setBackAction(std::function<void()> action) { m_backAction = std::move(action); }
    // The views drawn for the current items (rebuilt at each layout).
    const std::shared_ptr<Button>& backButton() const { return m_backButton; }
    const std::shared_ptr<Label>& titleLabel() const { return m_titleLabel; }
    std::vector<std::shared_ptr<View>> leftItemViews() const { return m_leftViews; }
    std::vector<std::shared_ptr<View>> rightItemViews() const { return m_rightViews; }

    void layoutSubviews() override;
    CG::Size sizeThatFits(CG::Size size) const override { return { size.width, defaultHeight }; }

protected:
    explicit NavigationBar(const CG::Rect& frame);

private:
    void observeTopItem();
    void clearItemViews();

    std::vector<std::shared_ptr<NavigationItem>> m_items;
    std::optional<CG::Color> m_barTintColor;
    std::optional<TextAttributes> m_titleTextAttributes;
    std::map<BarMetrics, ImagePtr> m_backgroundImages;
    ImagePtr m_shadowImage;
    bool m_translucent { true };
    BarStyle m_barStyle { BarStyle::Default };
    std::function<void()> m_backAction;
    std::shared_ptr<Button> m_backButton;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<View> m_titleView;
    std::vector<std::shared_ptr<View>> m_leftViews;
    std::vector<std::shared_ptr<View>> m_rightViews;
};

} // namespace UI
