#pragma once

#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/Outlet.h>
#include <UI/TableViewCell.h>
#include <UI/TextField.h>

#include <memory>
#include <string>

// A table row for one text input: an icon, a caption and a text field, loaded from the nib
// "TextInputTableViewCell" and registered under the same reuse identifier. The screens fill the icon, the
// caption, the placeholder, the text, the delegate and the tag; the row itself only fixes the look of its
// caption and field, again at every layout pass.
class TextInputTableViewCell : public UI::TableViewCell {
public:
    // initWithStyle:reuseIdentifier:
    static std::shared_ptr<TextInputTableViewCell> create(
        UI::TableViewCellStyle style = UI::TableViewCellStyle::Default, std::string reuseIdentifier = {})
    {
        return adopt(new TextInputTableViewCell(style, std::move(reuseIdentifier)));
    }

    UI::Outlet<UI::ImageView> labelImage;
    UI::Outlet<UI::Label> labelView;
    UI::Outlet<UI::TextField> textField;

    void layoutSubviews() override;

protected:
    TextInputTableViewCell(UI::TableViewCellStyle style, std::string reuseIdentifier);
};
