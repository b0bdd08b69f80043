#pragma once

#include <UI/BarButtonItem.h>
#include <UI/View.h>

#include <memory>
#include <optional>
#include <vector>

namespace UI {

// A bar of items laid out left to right; flexible spaces share the room left over.
class Toolbar : public View {
public:
    static std::shared_ptr<Toolbar> create(const CG::Rect& frame = {}) { return adopt(new Toolbar(frame)); }

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    std::optional<CG::Color> barTintColor() const { return m_barTintColor; }
    void setBarTintColor(std::optional<CG::Color> color) { m_barTintColor = color; }
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent) { m_translucent = translucent; }
    // The views drawn for the items (spaces have none), in item order.
    const std::vector<std::shared_ptr<View>>& itemViews() const { return m_itemViews; }

    void layoutSubviews() override;

protected:
    explicit Toolbar(const CG::Rect& frame)
        : View(frame)
    {
    }

private:
    std::vector<std::shared_ptr<BarButtonItem>> m_items;
    std::vector<std::shared_ptr<View>> m_itemViews;
    std::optional<CG::Color> m_barTintColor;
    bool m_translucent { true };
};

} // namespace UI
