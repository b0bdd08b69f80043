/*
 * Holds the title, title view, back-button settings and left and right bar button items shown for
 * one controller. Every setter stores its value and then calls changed(), which runs the one
 * registered observer if there is one. The single-item setters replace the whole matching list
 * with a one-element list, or with an empty list when given null.
 */
#include <UI/NavigationItem.h>

namespace UI {

std::shared_ptr<NavigationItem> NavigationItem::create(std::optional<std::string> title)
{
    auto item = std::shared_ptr<NavigationItem>(new NavigationItem);
    item->m_title = std::move(title);
    return item;
}

// With no observer set, the change goes unreported.
void NavigationItem::changed()
{
    if (m_changed)
        m_changed();
}

void NavigationItem::setChangeObserver(BarButtonItem::ChangeObserver observer)
{
    // Setting an observer replaces any earlier one.
    m_changed = std::move(observer);
    // Notifies at once, so the new observer can sync with the current state.
    changed();
}

void NavigationItem::setTitle(std::optional<std::string> title)
{
    m_title = std::move(title);
    changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view)
{
    m_titleView = std::move(view);
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool)
{
    // A null item clears the left items instead of storing a null entry.
    setLeftBarButtonItems(item ? std::vector { item } : std::vector<std::shared_ptr<BarButtonItem>> {});
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool)
{
    setRightBarButtonItems(item ? std::vector { item } : std::vector<std::shared_ptr<BarButtonItem>> {});
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool)
{
    m_left = std::move(items);
    changed();
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool)
{
    m_right = std::move(items);
    changed();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    m_back = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool)
{
    m_hidesBackButton = hides;
    changed();
}

} // namespace UI
