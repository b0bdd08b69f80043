/*
 * A segmented control holding its segment titles in a vector, a selected index and title
 * attributes per control state. A tap maps its point to one of the equal-width segments. If the
 * selection changes, the control sends ValueChanged. Out-of-range indices are ignored by setters
 * and answered with nullopt by getters.
 */
#include <UI/SegmentedControl.h>

#include <algorithm>

namespace UI {

std::optional<std::string> SegmentedControl::titleForSegmentAtIndex(int index) const
{
    if (index < 0 || index >= numberOfSegments())
        return std::nullopt;
    return m_titles[static_cast<std::size_t>(index)];
}

void SegmentedControl::setTitle(const std::string& title, int index)
{
    if (index >= 0 && index < numberOfSegments())
        m_titles[static_cast<std::size_t>(index)] = title;
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, int index, bool)
{
    // The index is clamped, so -1 inserts at the front and a large index appends. A selection at
    // or after the insertion point shifts along with its segment.
    index = std::clamp(index, 0, numberOfSegments());
    m_titles.insert(m_titles.begin() + index, title);
    if (m_selected >= index)
        ++m_selected;
}

void SegmentedControl::removeAllSegments()
{
    m_titles.clear();
    m_selected = noSegment;
}

void SegmentedControl::setTitleTextAttributes(TextAttributes attributes, unsigned state)
{
    m_titleAttributes[state] = std::move(attributes);
}

std::optional<TextAttributes> SegmentedControl::titleTextAttributesForState(unsigned state) const
{
    auto it = m_titleAttributes.find(state);
    return it == m_titleAttributes.end() ? std::nullopt : std::optional(it->second);
}

int SegmentedControl::segmentAtPoint(CG::Point point) const
{
    auto b = bounds();
    if (m_titles.empty() || b.width() <= 0 || !b.contains(point))
        return noSegment;
    // Segments share the width equally. With 3 segments across 300 points, x = 250 gives 250 / 100
    // = index 2. The clamp keeps edge points within 0 to count - 1.
    int index = static_cast<int>((point.x - b.x()) / (b.width() / numberOfSegments()));
    return std::clamp(index, 0, numberOfSegments() - 1);
}

void SegmentedControl::handleTap(const Touch& touch)
{
    int index = segmentAtPoint(touch.locationInView(this));
    // Tapping the segment already selected sends no event.
    if (index == noSegment || index == m_selected)
        return;
    m_selected = index;
    sendActionsForControlEvents(ControlEvents::ValueChanged);
}

std::string SegmentedControl::visibleText() const
{
    std::string text;
    // Titles are joined with " | ", for example "A | B | C".
    for (auto& title : m_titles)
        text += (text.empty() ? "" : " | ") + title;
    return text;
}

} // namespace UI
