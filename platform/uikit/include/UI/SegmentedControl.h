#pragma once

#include <UI/AttributedString.h>
#include <UI/Control.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace UI {

// A row of segments, one selected (or none: -1). A tap on another segment selects it and sends
// value-changed; setting the index by program sends nothing. Taps go to the control alone.
class SegmentedControl : public Control {
public:
    static std::shared_ptr<SegmentedControl> create(std::vector<std::string> titles = {}, const CG::Rect& frame = {})
    {
        auto control = adopt(new SegmentedControl(frame));
        control->m_titles = std::move(titles);
        return control;
    }

    static constexpr int noSegment = -1;

    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index)
    {
        m_selected = index >= 0 && index < numberOfSegments() ? index : noSegment;
        setNeedsDisplay();
    }
    int numberOfSegments() const { return static_cast<int>(m_titles.size()); }
    std::optional<std::string> titleForSegmentAtIndex(int index) const;
    void setTitle(const std::string& title, int index);
    void insertSegmentWithTitle(const std::string& title, int index, bool animated = false);
    void removeAllSegments();

    void setTitleTextAttributes(TextAttributes attributes, unsigned state);
    std::optional<TextAttributes> titleTextAttributesForState(unsigned state) const;
    // Appearance setters (one per state, so a proxy can record them).
    void setNormalTitleTextAttributes(TextAttributes attributes)
    {
        setTitleTextAttributes(std::move(attributes), ControlState::Normal);
    }
    void setSelectedTitleTextAttributes(TextAttributes attributes)
    {
        setTitleTextAttributes(std::move(attributes), ControlState::Selected);
    }

    // The segment under a point of the control's own coordinates, or -1.
    int segmentAtPoint(CG::Point point) const;
    bool takesTapAlone() const override { return true; }
    std::string visibleText() const override;

protected:
    explicit SegmentedControl(const CG::Rect& frame)
        : Control(frame)
    {
    }
    void handleTap(const Touch&) override;

private:
    std::vector<std::string> m_titles;
    int m_selected { noSegment };
    std::map<unsigned, TextAttributes> m_titleAttributes;
};

} // namespace UI
