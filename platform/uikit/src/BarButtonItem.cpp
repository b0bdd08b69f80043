/*
 * Creates bar button items, including system items that get fixed titles. Every setter calls
 * changed() after storing its value, so whatever watches the item is told after each change.
 * sendAction looks up the selector through the class registry on a target the item holds only
 * weakly.
 */
#include <UI/BarButtonItem.h>

#include <UI/ClassRegistry.h>
#include <UI/View.h>

namespace UI {

std::shared_ptr<BarButtonItem> BarButtonItem::create(std::optional<std::string> title, BarButtonItemStyle style,
    const std::shared_ptr<NS::Object>& target, std::string selector)
{
    auto item = std::shared_ptr<BarButtonItem>(new BarButtonItem);
    item->m_title = std::move(title);
    item->m_style = style;
    item->m_target = target;
    item->m_selector = std::move(selector);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithImage(
    CG::ImagePtr image, BarButtonItemStyle style, const std::shared_ptr<NS::Object>& target, std::string selector)
{
    // An item made from an image has no title.
    auto item = create(std::nullopt, style, target, std::move(selector));
    item->m_image = std::move(image);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithSystemItem(
    BarButtonSystemItem systemItem, const std::shared_ptr<NS::Object>& target, std::string selector)
{
    std::optional<std::string> title;
    switch (systemItem) {
    case BarButtonSystemItem::Done:
        title = "Done";
        break;
    case BarButtonSystemItem::Cancel:
        title = "Cancel";
        break;
    case BarButtonSystemItem::Edit:
        title = "Edit";
        break;
    case BarButtonSystemItem::Save:
        title = "Save";
        break;
    case BarButtonSystemItem::Add:
        title = "+";
        break;
    // System items with no case here get no title.
    default:
        break;
    }
    auto item
        = create(title, systemItem == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Plain,
            target, std::move(selector));
    item->m_systemItem = systemItem;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithCustomView(std::shared_ptr<View> view)
{
    auto item = create();
    item->m_customView = std::move(view);
    return item;
}

void BarButtonItem::setTitle(std::optional<std::string> title)
{
    m_title = std::move(title);
    changed();
}

void BarButtonItem::setImage(CG::ImagePtr image)
{
    m_image = std::move(image);
    changed();
}

void BarButtonItem::setWidth(double width)
{
    m_width = width;
    changed();
}

void BarButtonItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
    changed();
}

void BarButtonItem::setTintColor(std::optional<CG::Color> color)
{
    m_tintColor = color;
    changed();
}

void BarButtonItem::setCustomView(std::shared_ptr<View> view)
{
    m_customView = std::move(view);
    changed();
}

bool BarButtonItem::sendAction()
{
    // A disabled item, or one with no selector, sends nothing and returns false.
    if (!m_enabled || m_selector.empty())
        return false;
    auto target = m_target.lock();
    // The target is held weakly, so once it is gone the action is not sent.
    if (!target)
        return false;
    // This keeps the item alive while its action runs, in case the action releases the item.
    auto keep = self<BarButtonItem>();
    return ClassRegistry::shared().sendAction(*target, m_selector, this);
}

} // namespace UI
