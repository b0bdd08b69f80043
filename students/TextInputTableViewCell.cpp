/*
 * Registers the text-input row by name with its three outlets, and after each base layout pass
 * fixes its caption and field colours, the borderless field and the default return key.
 */
#include "students/TextInputTableViewCell.h"

#include <UI/ClassRegistry.h>

namespace {
UI::ClassRegistration<TextInputTableViewCell> registration("TextInputTableViewCell", [](auto& c) {
    c.inherits("TableViewCell")
        .outlet("labelImage", &TextInputTableViewCell::labelImage)
        .outlet("labelView", &TextInputTableViewCell::labelView)
        .outlet("textField", &TextInputTableViewCell::textField);
});
}

TextInputTableViewCell::TextInputTableViewCell(UI::TableViewCellStyle style, std::string reuseIdentifier)
    : UI::TableViewCell(style, std::move(reuseIdentifier))
{
}

void TextInputTableViewCell::layoutSubviews()
{
    // The base layout runs first; the styling then overrides whatever the nib or a screen set for
    // these properties.
    UI::TableViewCell::layoutSubviews();
    labelView->setTextColor(CG::Color::darkGrayColor());
    textField->setTextColor(CG::Color::lightGrayColor());
    textField->setBorderStyle(UI::TextBorderStyle::None);
    textField->setReturnKeyType(UI::ReturnKeyType::Default);
}
