/*
 * Holds what a navigation bar shows for one controller: a title or title view, ordered left and
 * right button lists, a back item and a flag that hides the back button. The single-item getters
 * read the first entry of the matching list, so the single and list forms describe the same list.
 * A change observer, of the type bar button items use, is kept with the item.
 */
#pragma once

#include <UI/BarButtonItem.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace UI {

// Only declared, since the item holds its title view through a shared pointer.
class View;

// What a navigation bar shows for one controller: title (or title view), left and right items, the back
// item its successor shows, and whether the back button is hidden.
class NavigationItem : public NS::Object {
public:
    static std::shared_ptr<NavigationItem> create(std::optional<std::string> title = std::nullopt);

    const std::optional<std::string>& title() const { return m_title; }
    void setTitle(std::optional<std::string> title);
    const std::shared_ptr<View>& titleView() const { return m_titleView; }
    void setTitleView(std::shared_ptr<View> view);

    // Null when the list is empty; with several items only the first one comes back.
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return m_left.empty() ? nullptr : m_left.front(); }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return m_right.empty() ? nullptr : m_right.front(); }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return m_left; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return m_right; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return m_back; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides, bool animated = false);

    void setChangeObserver(BarButtonItem::ChangeObserver observer);

protected:
    // Protected, so items are made through create(), which returns a shared pointer.
    NavigationItem() = default;

private:
    void changed();
    std::optional<std::string> m_title;
    std::shared_ptr<View> m_titleView;
    std::vector<std::shared_ptr<BarButtonItem>> m_left;
    std::vector<std::shared_ptr<BarButtonItem>> m_right;
    std::shared_ptr<BarButtonItem> m_back;
    // False by default, so the back button shows unless an item turns it off.
    bool m_hidesBackButton { false };
    BarButtonItem::ChangeObserver m_changed;
};

} // namespace UI
