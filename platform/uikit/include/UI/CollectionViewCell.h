#pragma once

#include <UI/View.h>

#include <memory>
#include <string>

namespace UI {

// One item of a collection. Content goes into `contentView`, which fills the cell. Like table cells, an
// off-screen cell keeps its state until the collection hands it out again (after prepareForReuse).
class CollectionViewCell : public View {
public:
    // initWithFrame:
    static std::shared_ptr<CollectionViewCell> create(const CG::Rect& frame = { 0, 0, 50, 50 })
    {
        return adopt(new CollectionViewCell(frame));
    }
    static const char* kindName() { return "CollectionViewCell"; }

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(std::string identifier) { m_reuseIdentifier = std::move(identifier); }

    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    bool isSelected() const { return m_selected; }
    // The collection sets this as items are selected; the selected background shows while selected.
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted) { m_highlighted = highlighted; }

    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View>);
    const std::shared_ptr<View>& selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View>);

    virtual void prepareForReuse() { }
    void layoutSubviews() override;

protected:
    explicit CollectionViewCell(const CG::Rect& frame);

private:
    void updateBackgrounds();

    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_selectedBackgroundView;
    bool m_selected { false };
    bool m_highlighted { false };
};

} // namespace UI
