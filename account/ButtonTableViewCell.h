#pragma once

#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/Outlet.h>
#include <UI/TableViewCell.h>

#include <memory>
#include <string>

// A table row that acts as a button: an icon and a caption, from the nib "ButtonTableViewCell" (registered
// under the same reuse identifier). The screen fills both and attaches the tap; the row only fixes its look,
// again at every layout pass.
class ButtonTableViewCell : public UI::TableViewCell {
public:
    // initWithStyle:reuseIdentifier:
    static std::shared_ptr<ButtonTableViewCell> create(
        UI::TableViewCellStyle style = UI::TableViewCellStyle::Default, std::string reuseIdentifier = {})
    {
        return adopt(new ButtonTableViewCell(style, std::move(reuseIdentifier)));
    }

    UI::Outlet<UI::ImageView> labelImage;
    UI::Outlet<UI::Label> labelView;

    void layoutSubviews() override;

protected:
    ButtonTableViewCell(UI::TableViewCellStyle style, std::string reuseIdentifier);
};
