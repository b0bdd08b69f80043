/*
 * Tests the text-input table row as built from its nib, with rowFromNib giving each test a fresh
 * row. One test checks that the three outlets are connected and sit inside the row. The other,
 * twice over, sets a different look together with content on the label and field, runs
 * layoutSubviews, and checks that the look is reset while the content stays.
 */
#include "students/TextInputTableViewCell.h"

#include <UI/Nib.h>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<TextInputTableViewCell> rowFromNib()
{
    auto cell
        = UI::Nib::nibWithNibName("TextInputTableViewCell").value()->instantiateAs<TextInputTableViewCell>().value();
    EXPECT_TRUE(cell);
    return cell;
}

TEST(TextInputRow, NibConnectsItsThreeViewsInsideTheRow)
{
    auto cell = rowFromNib();
    // All three outlets must be connected before their positions in the view tree are checked.
    ASSERT_TRUE(cell->labelImage && cell->labelView && cell->textField);
    for (UI::View* view : { static_cast<UI::View*>(cell->labelImage.get().get()),
             static_cast<UI::View*>(cell->labelView.get().get()), static_cast<UI::View*>(cell->textField.get().get()) })
        EXPECT_TRUE(view->isDescendantOfView(cell.get()));
}

// Every layout pass puts back the row's look, whatever a screen set in between; what the screen fills in
// (text, placeholder and its colour, caption, icon, tag) stays.
TEST(TextInputRow, LayoutRestoresTheLookAndKeepsTheContent)
{
    auto cell = rowFromNib();
    auto field = cell->textField.get();
    // A 30% black placeholder that layout must leave exactly as set.
    auto placeholder = UI::AttributedString("First Name", { CG::Color::blackColor().withAlpha(0.3), std::nullopt });
    // Two passes show the reset happens on every layout, not just the first.
    for (int pass = 0; pass < 2; ++pass) {
        cell->labelView->setTextColor(CG::Color::redColor());
        cell->labelView->setText("First Name");
        field->setTextColor(CG::Color::redColor());
        field->setBorderStyle(UI::TextBorderStyle::RoundedRect);
        field->setReturnKeyType(UI::ReturnKeyType::Done);
        field->setAttributedPlaceholder(placeholder);
        field->setText("Ada");
        field->setTag(3);

        cell->layoutSubviews();

        EXPECT_EQ(cell->labelView->textColor(), CG::Color::darkGrayColor());
        EXPECT_EQ(field->textColor(), CG::Color::lightGrayColor());
        EXPECT_EQ(field->borderStyle(), UI::TextBorderStyle::None);
        EXPECT_EQ(field->returnKeyType(), UI::ReturnKeyType::Default);
        EXPECT_EQ(field->attributedPlaceholder(), placeholder);
        EXPECT_EQ(field->text(), "Ada");
        EXPECT_EQ(field->tag(), 3);
        EXPECT_EQ(cell->labelView->text(), "First Name");
    }
}

} // namespace
