#pragma once

#include <UI/Label.h>
#include <UI/Outlet.h>
#include <UI/TableViewCell.h>

#include <memory>

// A table row with one label, for layouts that list a moment's details.
class MomentDetailTableViewCell : public UI::TableViewCell {
public:
    static std::shared_ptr<MomentDetailTableViewCell> create()
    {
        return adopt(new MomentDetailTableViewCell(UI::TableViewCellStyle::Default, "MomentDetailTableViewCell"));
    }

    UI::Outlet<UI::Label> functionLabel;

    void awakeFromNib() override { UI::TableViewCell::awakeFromNib(); }
    void setSelected(bool selected, bool animated) override { UI::TableViewCell::setSelected(selected, animated); }

protected:
    using UI::TableViewCell::TableViewCell;
};
