/*
 * Turns a data source's items into a strip laid end to end, with `m_offset` naming the point of
 * that strip that sits at the picker's middle. reloadData fetches titles and images and keeps one
 * item view per item, measureItems gives each item its width and middle, and every change of
 * offset goes through moveTo or swipeBy and then placeItems. placeItems, the drawer and touchEnded
 * all take each item's frame from placementOfItem, so hit testing, the driver and the picture
 * agree. The selection lives in `m_selected` and is clamped whenever it is read. Taps and endSwipe
 * select and tell the delegate, while reloadData and the look setters only recentre.
 */
#include <Picker/HorizontalPickerView.h>

#include "PickerDrawer.h"

#include <NS/RunLoop.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Picker {

namespace {

    // One item of the strip: shows its title to the driver and passes taps on to the picker.
    class HorizontalPickerItemView final : public UI::View {
    public:
        static std::shared_ptr<HorizontalPickerItemView> create() { return adopt(new HorizontalPickerItemView); }
        // An image-only item has an empty title, so it shows no text to the driver.
        std::string visibleText() const override { return title; }
        std::string className() const override { return "HorizontalPickerItem"; }
        std::string title;

    private:
        // The frame stays empty until placeItems sets it.
        HorizontalPickerItemView()
            : View({})
        {
        }
    };

    // The length of every animated move of the strip made by moveTo.
    constexpr double animationDuration = 0.25;

} // namespace

std::shared_ptr<HorizontalPickerView> HorizontalPickerView::create(const CG::Rect& frame)
{
    // call_once adds the drawer exactly once for all pickers, before the first picker exists to be
    // drawn.
    static std::once_flag drawerAdded;
    std::call_once(drawerAdded, addPickerDrawer);
    return adopt(new HorizontalPickerView(frame));
}

HorizontalPickerView::HorizontalPickerView(const CG::Rect& frame)
    : View(frame)
    , m_font(CG::Font::systemFont(20))
    , m_selectedFont(CG::Font::boldSystemFont(20))
{
    // Keeps item views that reach past the picker's edges from showing outside it.
    setClipsToBounds(true);
}

void HorizontalPickerView::setFont(const CG::Font& font)
{
    m_font = font;
    // Widths depend on both fonts, so the strip is measured again and recentred on the selected
    // item without animation, because every middle may have moved.
    measureItems();
    moveTo(m_items.empty() ? 0 : m_items[std::size_t(clamped(m_selected))].middle, false);
}

void HorizontalPickerView::setSelectedFont(const CG::Font& font)
{
    m_selectedFont = font;
    measureItems();
    moveTo(m_items.empty() ? 0 : m_items[std::size_t(clamped(m_selected))].middle, false);
}

void HorizontalPickerView::setInteritemSpacing(double spacing)
{
    // Negative spacing becomes 0, so no item is narrower than its content.
    m_interitemSpacing = std::max(0.0, spacing);
    measureItems();
    moveTo(m_items.empty() ? 0 : m_items[std::size_t(clamped(m_selected))].middle, false);
}

void HorizontalPickerView::setStyle(HorizontalPickerViewStyle style)
{
    m_style = style;
    // The style changes only how the strip maps to frames, not the widths, so only the placement
    // is redone.
    placeItems();
}

void HorizontalPickerView::setStartingItem(int item)
{
    // Once items are loaded the selection is left alone; the starting item takes effect only while
    // the picker is empty.
    m_startingItem = std::max(0, item);
    if (m_items.empty())
        m_selected = m_startingItem;
}

// Example with 5 items: clamped(7) is 4 and clamped(-2) is 0. With no items the upper bound is
// max(0, -1) = 0, so every value maps to 0, and callers check for emptiness before indexing.
int HorizontalPickerView::clamped(int item) const { return std::clamp(item, 0, std::max(0, int(m_items.size()) - 1)); }

// `m_selected` may lie past the items (starting item 3 with only 2 items), so reading it clamps,
// giving 1.
int HorizontalPickerView::selectedItem() const { return m_items.empty() ? -1 : clamped(m_selected); }

void HorizontalPickerView::reloadData()
{
    NS::assertMainThread("HorizontalPickerView::reloadData");
    // Holds the picker alive across the data-source calls below.
    auto keep = self<HorizontalPickerView>();
    auto source = m_dataSource.lock();
    // A missing data source or a negative count gives no items.
    const int count = source ? std::max(0, source->numberOfItemsInPickerView(*this)) : 0;
    std::vector<Item> items(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto& item = items[std::size_t(i)];
        item.title = source->titleForItem(*this, i).value_or("");
        if (item.title.empty())
            item.image = source->imageForItem(*this, i);
        // Views are kept for the items that remain.
        item.view = std::size_t(i) < m_items.size() ? m_items[std::size_t(i)].view : HorizontalPickerItemView::create();
        // The title is copied onto the view, where the driver reads it.
        static_cast<HorizontalPickerItemView&>(*item.view).title = item.title;
        // New views are added here; reused ones are already subviews.
        if (!item.view->superview())
            addSubview(item.view);
    }
    // Views of items past the new count leave the picker.
    for (std::size_t i = items.size(); i < m_items.size(); ++i)
        m_items[i].view->removeFromSuperview();
    m_items = std::move(items);
    measureItems();
    // The selection is clamped only when items exist. With none, `m_selected` keeps its value,
    // such as the starting item, for the next load.
    if (!m_items.empty())
        m_selected = clamped(m_selected);
    moveTo(m_items.empty() ? 0 : m_items[std::size_t(m_selected)].middle, false);
}

void HorizontalPickerView::measureItems()
{
    // Example: titles 40.3 and 30 wide with spacing 20 give widths 61 and 50 and middles 30.5 and
    // 86. Half the spacing falls on each side of the content, and the wider of the two fonts is
    // used so an item keeps its width when it becomes selected.
    double along = 0;
    for (auto& item : m_items) {
        double content = 0;
        if (!item.title.empty())
            content = std::max(
                CG::measureText(item.title, m_font).width, CG::measureText(item.title, m_selectedFont).width);
        else if (item.image)
            content = item.image->size().width;
        item.width = std::ceil(content) + m_interitemSpacing;
        item.middle = along + item.width / 2;
        along += item.width;
    }
}

// Does nothing with no items, and the delegate is not told. Otherwise the delegate is told even
// when the item was selected already.
void HorizontalPickerView::selectItem(int item, bool animated, bool notifyDelegate)
{
    NS::assertMainThread("HorizontalPickerView::selectItem");
    if (m_items.empty())
        return;
    // Keeps the picker alive through the delegate call.
    auto keep = self<HorizontalPickerView>();
    m_selected = clamped(item);
    moveTo(m_items[std::size_t(m_selected)].middle, animated);
    if (notifyDelegate) {
        if (auto delegate = m_delegate.lock())
            delegate->didSelectItem(*this, m_selected);
    }
}

// `m_selected` is untouched, so a later reload or font change recentres on the selected item, not
// on this one.
void HorizontalPickerView::scrollToItem(int item, bool animated)
{
    if (!m_items.empty())
        moveTo(m_items[std::size_t(clamped(item))].middle, animated);
}

void HorizontalPickerView::swipeBy(double dx)
{
    // Non-finite movements are ignored so the offset stays a number.
    if (m_items.empty() || !std::isfinite(dx))
        return;
    // The strip stops with the first or last item's middle at the picker's middle. The selection
    // does not change until endSwipe.
    m_offset = std::clamp(m_offset + dx, m_items.front().middle, m_items.back().middle);
    placeItems();
}

void HorizontalPickerView::endSwipe()
{
    if (!m_items.empty())
        selectItem(itemNearestMiddle(), true, true);
}

// The strict `<` lets the earlier item win a tie. With middles 30.5 and 86, offset 58.25 picks
// item 0.
int HorizontalPickerView::itemNearestMiddle() const
{
    int nearest = 0;
    for (int i = 1; i < int(m_items.size()); ++i) {
        if (std::abs(m_items[std::size_t(i)].middle - m_offset)
            < std::abs(m_items[std::size_t(nearest)].middle - m_offset))
            nearest = i;
    }
    return nearest;
}

// An unanimated move sets the offset and places items at once. An animated one does both inside
// the animation block, holding the picker weakly so a pending animation neither keeps it alive nor
// touches it once it is gone.
void HorizontalPickerView::moveTo(double offset, bool animated)
{
    if (!animated) {
        m_offset = offset;
        placeItems();
        return;
    }
    std::weak_ptr<HorizontalPickerView> weak = self<HorizontalPickerView>();
    UI::View::animateWithDuration(animationDuration, [weak, offset] {
        if (auto picker = weak.lock()) {
            picker->m_offset = offset;
            picker->placeItems();
        }
    });
}

std::string HorizontalPickerView::titleOfItem(int item) const
{
    return item >= 0 && item < int(m_items.size()) ? m_items[std::size_t(item)].title : std::string();
}

CG::ImagePtr HorizontalPickerView::imageOfItem(int item) const
{
    return item >= 0 && item < int(m_items.size()) ? m_items[std::size_t(item)].image : nullptr;
}

std::shared_ptr<UI::View> HorizontalPickerView::itemView(int item) const
{
    return item >= 0 && item < int(m_items.size()) ? m_items[std::size_t(item)].view : nullptr;
}

HorizontalPickerView::ItemPlacement HorizontalPickerView::placementOfItem(int index) const
{
    ItemPlacement placement;
    if (index < 0 || index >= int(m_items.size()))
        return placement;
    const auto& item = m_items[std::size_t(index)];
    const auto size = bounds().size;
    const double middle = size.width / 2;
    // `left` and `right` are the item's edges measured from the picker's middle along the flat
    // strip. Example: width 61, middle 30.5, offset 30.5 gives -30.5 and 30.5, so in a 300-wide
    // picker the frame is x 119.5, width 61.
    double left = item.middle - item.width / 2 - m_offset;
    double right = left + item.width;
    double shownWidth = item.width;
    if (m_style == HorizontalPickerViewStyle::Wheel) {
        // The strip wraps a drum whose radius is half the picker's width: a point d along the strip from the
        // middle shows at radius × sin(d / radius), and turns out of sight a quarter turn away. What lies past
        // the quarter turn is round the back of the drum: only the part before it shows.
        const double radius = std::max(1.0, middle);
        // The length of strip a quarter turn covers, for example about 235.6 for radius 150.
        const double quarter = radius * M_PI / 2;
        const double shownLeft = std::clamp(left, -quarter, quarter);
        const double shownRight = std::clamp(right, -quarter, quarter);
        // Example with radius 150: edges -260 and -199 hide 24.4 before the quarter turn, leaving
        // 36.6 of strip shown. That part maps to about -150 to -145.6 on screen, giving a squeeze
        // near 0.12.
        placement.hiddenBefore = std::clamp(-quarter - left, 0.0, item.width);
        placement.hiddenAfter = std::clamp(right - quarter, 0.0, item.width);
        shownWidth = std::max(0.0, shownRight - shownLeft);
        left = radius * std::sin(shownLeft / radius);
        right = radius * std::sin(shownRight / radius);
    }
    placement.frame = { middle + left, 0, std::max(0.0, right - left), size.height };
    // Squeeze is screen width per flat width shown. It is 1 when nothing shows, to avoid dividing
    // by zero.
    placement.squeeze = shownWidth > 0 ? placement.frame.width() / shownWidth : 1;
    // Visible means at least half a point wide and overlapping the picker's bounds.
    placement.visible
        = placement.frame.width() >= 0.5 && placement.frame.maxX() > 0 && placement.frame.x() < size.width;
    return placement;
}

void HorizontalPickerView::placeItems()
{
    // Writes each placement into the item view's frame and hidden flag, which is what hit testing
    // and the driver see.
    for (int i = 0; i < int(m_items.size()); ++i) {
        auto placement = placementOfItem(i);
        auto& view = *m_items[std::size_t(i)].view;
        view.setFrame(placement.frame);
        view.setHidden(!placement.visible);
    }
}

// Layout and frame changes move the picker's middle, so items are placed again.
void HorizontalPickerView::layoutSubviews()
{
    View::layoutSubviews();
    placeItems();
}

void HorizontalPickerView::setFrame(const CG::Rect& frame)
{
    View::setFrame(frame);
    placeItems();
}

void HorizontalPickerView::touchEnded(const UI::Touch& touch)
{
    // The touch is matched first by the item view it landed on, then by its x against visible item
    // frames. The first match wins, and a touch on no item selects nothing.
    int tapped = -1;
    for (int i = 0; i < int(m_items.size()) && tapped < 0; ++i) {
        if (touch.view() == m_items[std::size_t(i)].view)
            tapped = i;
    }
    if (tapped < 0) {
        const double x = touch.locationInView(this).x;
        for (int i = 0; i < int(m_items.size()) && tapped < 0; ++i) {
            auto placement = placementOfItem(i);
            if (placement.visible && x >= placement.frame.x() && x < placement.frame.maxX())
                tapped = i;
        }
    }
    if (tapped >= 0)
        selectItem(tapped, true, true);
}

} // namespace Picker
