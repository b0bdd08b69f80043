#pragma once

#include <CG/Font.h>
#include <CG/Image.h>
#include <UI/View.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Picker {

class HorizontalPickerView;

// What the picker shows: the number of items, a title per item, and an image per item, asked for only when
// the item has no title (an absent or empty one).
class HorizontalPickerViewDataSource {
public:
    virtual ~HorizontalPickerViewDataSource() = default;
    virtual int numberOfItemsInPickerView(HorizontalPickerView&) = 0;
    virtual std::optional<std::string> titleForItem(HorizontalPickerView&, int item)
    {
        (void)item;
        return std::nullopt;
    }
    virtual CG::ImagePtr imageForItem(HorizontalPickerView&, int item)
    {
        (void)item;
        return nullptr;
    }
};

class HorizontalPickerViewDelegate {
public:
    virtual ~HorizontalPickerViewDelegate() = default;
    // The item a person settled on, by a tap or at the end of a swipe (also when it was selected already).
    virtual void didSelectItem(HorizontalPickerView&, int item) { (void)item; }
};

enum class HorizontalPickerViewStyle {
    Wheel, // items on a turning drum: the farther from the middle, the narrower, until they turn out of sight
    Flat, // items side by side
};

// A horizontally scrolling strip of items, the selected one in the middle. A tap on an item selects it; a
// swipe moves the strip and, when it ends, the item nearest the middle is selected and centred. Either way
// the delegate hears of the item. The picker starts with the item at `startingItem()` selected (3 unless set;
// the last item when there are fewer), and reloadData keeps the current item selected without telling the
// delegate. Each item is a subview that shows its title as visible text, so the test driver finds and taps
// items by title; the renderer draws the strip (a drawer of this module's own), with the selected item in the
// selected-item font and colour and, when the edge fade is on, both ends fading out. Main thread only.
class HorizontalPickerView : public UI::View {
public:
    static constexpr int defaultStartingItem = 3;

    static std::shared_ptr<HorizontalPickerView> create(const CG::Rect& frame = {});

    std::shared_ptr<HorizontalPickerViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<HorizontalPickerViewDataSource>& dataSource) { m_dataSource = dataSource; }
    std::shared_ptr<HorizontalPickerViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<HorizontalPickerViewDelegate>& delegate) { m_delegate = delegate; }

    // Look. Fonts and colours of items and of the selected item; space between items; wheel or flat; fading
    // ends (a gradient mask over the outer fifth of each side).
    const CG::Font& font() const { return m_font; }
    void setFont(const CG::Font&);
    const CG::Font& selectedFont() const { return m_selectedFont; }
    void setSelectedFont(const CG::Font&);
    CG::Color textColor() const { return m_textColor; }
    void setTextColor(CG::Color color) { m_textColor = color; }
    CG::Color selectedTextColor() const { return m_selectedTextColor; }
    void setSelectedTextColor(CG::Color color) { m_selectedTextColor = color; }
    double interitemSpacing() const { return m_interitemSpacing; }
    void setInteritemSpacing(double);
    HorizontalPickerViewStyle style() const { return m_style; }
    void setStyle(HorizontalPickerViewStyle);
    bool fadesEdges() const { return m_fadesEdges; }
    void setFadesEdges(bool fades) { m_fadesEdges = fades; }

    // The item selected before the first load of items (and while there are none).
    int startingItem() const { return m_startingItem; }
    void setStartingItem(int item);

    // Asks the data source again: the count, the titles and images. The selected item stays selected (or the
    // last item, when fewer remain) and is centred; the delegate is not told.
    void reloadData();
    int numberOfItems() const { return int(m_items.size()); }
    // The selected item; -1 while there are no items.
    int selectedItem() const;
    // Selects and centres an item (clamped to the items), telling the delegate only when asked to.
    void selectItem(int item, bool animated = false, bool notifyDelegate = false);
    // Centres an item without selecting it.
    void scrollToItem(int item, bool animated = false);

    // A swipe as a finger makes it: the strip follows by dx points (positive moves later items towards the
    // middle), no further than the first or last item; endSwipe settles on the item nearest the middle.
    void swipeBy(double dx);
    void endSwipe();
    // Where the strip is: the distance along the flat strip from the first item's middle to the picker's.
    double offset() const { return m_offset; }

    // The title and image the item shows (empty / null when it has none).
    std::string titleOfItem(int item) const;
    CG::ImagePtr imageOfItem(int item) const;
    // The view of an item (null when out of range).
    std::shared_ptr<UI::View> itemView(int item) const;

    // How an item is drawn: its frame in the picker (narrowed by the wheel) and how much it is squeezed
    // sideways (1 in the flat style and in the middle of the wheel). On the wheel an item that reaches past a
    // quarter turn shows only its part before it: `hiddenBefore` and `hiddenAfter` are the lengths of the item
    // (along the flat strip) turned out of sight on its left and right, and the frame holds the rest at its
    // own squeeze, so the item is cut where it turns away rather than pressed whole into what is left.
    // Items turned wholly out of sight are hidden.
    struct ItemPlacement {
        CG::Rect frame;
        double squeeze { 1 };
        double hiddenBefore { 0 };
        double hiddenAfter { 0 };
        bool visible { false };
    };
    ItemPlacement placementOfItem(int item) const;

    void layoutSubviews() override;
    void setFrame(const CG::Rect&) override;
    void touchEnded(const UI::Touch&) override;

protected:
    explicit HorizontalPickerView(const CG::Rect& frame);

private:
    struct Item {
        std::string title;
        CG::ImagePtr image;
        double width { 0 };
        double middle { 0 }; // along the flat strip
        std::shared_ptr<UI::View> view;
    };
    void measureItems();
    void placeItems();
    void moveTo(double offset, bool animated);
    int itemNearestMiddle() const;
    int clamped(int item) const;

    std::weak_ptr<HorizontalPickerViewDataSource> m_dataSource;
    std::weak_ptr<HorizontalPickerViewDelegate> m_delegate;
    CG::Font m_font;
    CG::Font m_selectedFont;
    CG::Color m_textColor { CG::Color::darkGrayColor() };
    CG::Color m_selectedTextColor { CG::Color::blackColor() };
    double m_interitemSpacing { 20 };
    HorizontalPickerViewStyle m_style { HorizontalPickerViewStyle::Flat };
    bool m_fadesEdges { false };
    int m_startingItem { defaultStartingItem };
    int m_selected { defaultStartingItem };
    double m_offset { 0 };
    std::vector<Item> m_items;
};

} // namespace Picker
