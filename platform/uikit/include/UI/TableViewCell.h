#pragma once

#include <UI/Label.h>
#include <UI/View.h>

#include <memory>
#include <string>

namespace UI {

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };

// One row of a table. Content goes into `contentView`, which fills the cell. A cell that leaves the screen
// keeps everything set on it (text, recognisers, pending work) until the table hands it out again for
// another row; prepareForReuse runs just before that and changes nothing unless a subclass does.
class TableViewCell : public View {
public:
    // initWithStyle:reuseIdentifier:
    static std::shared_ptr<TableViewCell> create(
        TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {})
    {
        return adopt(new TableViewCell(style, std::move(reuseIdentifier)));
    }
    static const char* kindName() { return "TableViewCell"; }

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    // Set by the table for the cells it makes from a registration.
    void setReuseIdentifier(std::string identifier) { m_reuseIdentifier = std::move(identifier); }
    TableViewCellStyle style() const { return m_style; }

    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    // A label in the content view, made on first use.
    const std::shared_ptr<Label>& textLabel();

    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style);
    bool isSelected() const { return m_selected; }
    // The table sets this as rows are selected and deselected; the selected background shows while selected
    // (unless the selection style is None).
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated);

    // Views behind the content, filling the cell; the selected one shows only while selected.
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View>);
    const std::shared_ptr<View>& selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View>);

    virtual void prepareForReuse() { }
    void layoutSubviews() override;
    std::string visibleText() const override { return m_textLabel ? m_textLabel->visibleText() : std::string(); }

protected:
    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier, const CG::Rect& frame = { 0, 0, 320, 44 });

private:
    void updateBackgrounds();

    TableViewCellStyle m_style;
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_selectedBackgroundView;
    TableViewCellSelectionStyle m_selectionStyle { TableViewCellSelectionStyle::Default };
    bool m_selected { false };
    bool m_highlighted { false };
};

} // namespace UI
