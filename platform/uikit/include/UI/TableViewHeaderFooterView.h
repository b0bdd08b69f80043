#pragma once

#include <UI/Label.h>
#include <UI/View.h>

#include <memory>
#include <string>

namespace UI {

// A section header (or footer) of a table, reused like cells. Content goes into `contentView`; a background
// view, when set, fills the view behind it (setting another replaces it).
class TableViewHeaderFooterView : public View {
public:
    // initWithReuseIdentifier:
    static std::shared_ptr<TableViewHeaderFooterView> create(std::string reuseIdentifier = {})
    {
        return adopt(new TableViewHeaderFooterView(std::move(reuseIdentifier)));
    }
    static const char* kindName() { return "TableViewHeaderFooterView"; }

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(std::string identifier) { m_reuseIdentifier = std::move(identifier); }

    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    const std::shared_ptr<Label>& textLabel();
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View>);

    virtual void prepareForReuse() { }
    void layoutSubviews() override;

protected:
    explicit TableViewHeaderFooterView(std::string reuseIdentifier, const CG::Rect& frame = { 0, 0, 320, 28 });

private:
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<View> m_backgroundView;
};

} // namespace UI
