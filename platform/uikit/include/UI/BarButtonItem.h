#pragma once

#include <CG/Color.h>
#include <CG/Image.h>
#include <NS/Object.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace UI {

class View;

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };
enum class BarButtonSystemItem {
    None = -1,
    Done = 0,
    Cancel = 1,
    Edit = 2,
    Save = 3,
    Add = 4,
    FlexibleSpace = 5,
    FixedSpace = 6
};

// A button of a navigation bar or toolbar: a title or image, a target and selector (held weakly; sender =
// the item), an enabled flag and a tint. Bars draw it as a button and redraw it when it changes.
class BarButtonItem : public NS::Object {
public:
    static std::shared_ptr<BarButtonItem> create(std::optional<std::string> title = std::nullopt,
        BarButtonItemStyle style = BarButtonItemStyle::Plain, const std::shared_ptr<NS::Object>& target = nullptr,
        std::string selector = {});
    static std::shared_ptr<BarButtonItem> createWithImage(
        CG::ImagePtr image, BarButtonItemStyle style, const std::shared_ptr<NS::Object>& target, std::string selector);
    static std::shared_ptr<BarButtonItem> createWithSystemItem(
        BarButtonSystemItem item, const std::shared_ptr<NS::Object>& target = nullptr, std::string selector = {});
    static std::shared_ptr<BarButtonItem> createWithCustomView(std::shared_ptr<View> view);

    const std::optional<std::string>& title() const { return m_title; }
    void setTitle(std::optional<std::string> title);
    const CG::ImagePtr& image() const { return m_image; }
    void setImage(CG::ImagePtr image);
    BarButtonItemStyle style() const { return m_style; }
    void setStyle(BarButtonItemStyle style) { m_style = style; }
    BarButtonSystemItem systemItem() const { return m_systemItem; }
    bool isSpace() const
    {
        return m_systemItem == BarButtonSystemItem::FlexibleSpace || m_systemItem == BarButtonSystemItem::FixedSpace;
    }
    double width() const { return m_width; }
    void setWidth(double width);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    std::optional<CG::Color> tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<CG::Color> color);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    const std::shared_ptr<View>& customView() const { return m_customView; }
    void setCustomView(std::shared_ptr<View> view);
    const std::string& accessibilityIdentifier() const { return m_accessibilityIdentifier; }
    void setAccessibilityIdentifier(std::string identifier) { m_accessibilityIdentifier = std::move(identifier); }

    std::shared_ptr<NS::Object> target() const { return m_target.lock(); }
    void setTarget(const std::shared_ptr<NS::Object>& target) { m_target = target; }
    const std::string& action() const { return m_selector; }
    void setAction(std::string selector) { m_selector = std::move(selector); }

    // A tap on the item: sends the action when enabled and the target lives. Returns whether it was sent.
    bool sendAction();

    // Bars that show the item are told when it changes.
    using ChangeObserver = std::function<void()>;
    void setChangeObserver(ChangeObserver observer) { m_changed = std::move(observer); }

protected:
    BarButtonItem() = default;
    void changed()
    {
        if (m_changed)
            m_changed();
    }

private:
    std::optional<std::string> m_title;
    CG::ImagePtr m_image;
    BarButtonItemStyle m_style { BarButtonItemStyle::Plain };
    BarButtonSystemItem m_systemItem { BarButtonSystemItem::None };
    double m_width { 0 };
    bool m_enabled { true };
    std::optional<CG::Color> m_tintColor;
    int m_tag { 0 };
    std::shared_ptr<View> m_customView;
    std::string m_accessibilityIdentifier;
    std::weak_ptr<NS::Object> m_target;
    std::string m_selector;
    ChangeObserver m_changed;
};

} // namespace UI
