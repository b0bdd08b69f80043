#pragma once

#include <UI/View.h>

namespace UI {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) { }
};

// A view whose content is larger than its bounds. The content offset is the bounds origin.
class ScrollView : public View {
public:
    static std::shared_ptr<ScrollView> create(const CG::Rect& frame = {}) { return adopt(new ScrollView(frame)); }

    CG::Point contentOffset() const { return bounds().origin; }
    void setContentOffset(CG::Point offset, bool animated = false);
    CG::Size contentSize() const { return m_contentSize; }
    void setContentSize(CG::Size size) { m_contentSize = size; }
    CG::EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(CG::EdgeInsets insets);
    CG::EdgeInsets scrollIndicatorInsets() const { return m_indicatorInsets; }
    void setScrollIndicatorInsets(CG::EdgeInsets insets) { m_indicatorInsets = insets; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool showsVerticalScrollIndicator() const { return m_showsVertical; }
    void setShowsVerticalScrollIndicator(bool shows) { m_showsVertical = shows; }
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontal; }
    void setShowsHorizontalScrollIndicator(bool shows) { m_showsHorizontal = shows; }

    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return m_scrollDelegate.lock(); }
    void setScrollDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { m_scrollDelegate = delegate; }

    // The offsets the content can take: from -inset.top to contentSize − height + inset.bottom (at least the top).
    CG::Point minimumContentOffset() const;
    CG::Point maximumContentOffset() const;
    // Scrolls by a distance as a drag would (clamped to the content), telling the delegate.
    void scrollBy(CG::Float dx, CG::Float dy);

protected:
    explicit ScrollView(const CG::Rect& frame);

private:
    CG::Size m_contentSize;
    CG::EdgeInsets m_contentInset;
    CG::EdgeInsets m_indicatorInsets;
    bool m_scrollEnabled { true };
    bool m_bounces { true };
    bool m_showsVertical { true };
    bool m_showsHorizontal { true };
    std::weak_ptr<ScrollViewDelegate> m_scrollDelegate;
};

} // namespace UI
