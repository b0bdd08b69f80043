// Typed text stays in view: a field scrolls sideways to its end while it is edited, a text view scrolls down to
// its insertion point, shows it, and scrolls by a drag or the wheel over the whole wrapped text.
#include <Render/Renderer.h>

#include <UI/Keyboard.h>
#include <UI/Responder.h>
#include <UI/TextField.h>
#include <UI/TextView.h>
#include <UI/Window.h>

#include <NS/NotificationCenter.h>
#include <NS/RunLoop.h>

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

namespace {

struct TextEditing : ::testing::Test {
    void TearDown() override
    {
        if (auto responder = UI::Responder::currentFirstResponder())
            responder->resignFirstResponder();
        UI::Keyboard::reset();
        NS::RunLoop::main().reset();
        NS::NotificationCenter::defaultCenter().removeAll();
    }
    // Whether a pixel of `rect` (points) is darker than mid grey in every channel: ink of black text.
    static bool hasInk(const CG::Image& image, CG::Rect rect, double scale)
    {
        const auto& pixels = image.pixels();
        const int width = image.pixelWidth();
        for (int y = int(rect.minY() * scale); y < int(rect.maxY() * scale); ++y) {
            for (int x = int(rect.minX() * scale); x < int(rect.maxX() * scale); ++x) {
                const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
                if (pixels[i] < 110 && pixels[i + 1] < 110 && pixels[i + 2] < 110 && pixels[i + 3] > 200)
                    return true;
            }
        }
        return false;
    }
};

// Dots have ink only at the baseline, a capital M up to the cap height: the upper half of the line just left of
// the insertion point shows the last letters typed, not the dots before them cut off with an ellipsis.
TEST_F(TextEditing, AFieldScrollsToTheEndOfTheTextBeingTyped)
{
    auto field = UI::TextField::create({ 0, 0, 120, 30 });
    field->setBorderStyle(UI::TextBorderStyle::RoundedRect);
    field->setFont(CG::Font::systemFont(15));
    field->setBackgroundColor(CG::Color::whiteColor());
    ASSERT_TRUE(field->becomeFirstResponder());
    for (int i = 0; i < 60; ++i)
        field->insertText(".");
    field->insertText("MM");

    const auto text = field->textRect();
    const double width = CG::measureText(field->text(), field->font()).width;
    EXPECT_DOUBLE_EQ(field->textScrollOffset(), width + UI::TextField::caretWidth - text.width());
    auto image = Render::Renderer::snapshot(*field, 2);
    ASSERT_TRUE(image);
    const double line = field->font().lineHeight();
    const CG::Rect lastLetters { text.maxX() - 20, text.midY() - line / 2 + 2, 16, line / 2 - 2 };
    EXPECT_TRUE(hasInk(*image, lastLetters, 2)) << "the end of the text shows";

    field->resignFirstResponder();
    EXPECT_EQ(field->textScrollOffset(), 0) << "not being edited: the start shows";
    field->setText("short");
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(field->textScrollOffset(), 0);
}

TEST_F(TextEditing, ATextViewFollowsItsInsertionPointAndScrollsOverItsWholeText)
{
    auto view = UI::TextView::create({ 0, 0, 200, 80 });
    view->setBackgroundColor(CG::Color::whiteColor());
    ASSERT_TRUE(view->becomeFirstResponder());
    for (int i = 1; i <= 12; ++i)
        view->insertText("Line " + std::to_string(i) + "\n");
    view->insertText("End");

    const double lines = CG::measureText(view->text(), view->font(), 190).height;
    EXPECT_GE(view->contentSize().height, lines + 16);
    const auto caret = view->caretRect();
    const double top = view->contentOffset().y;
    EXPECT_GT(top, 0);
    EXPECT_GE(caret.minY(), top);
    EXPECT_LE(caret.maxY(), top + view->bounds().height()) << "the insertion point is in view";
    // The arrows bring the insertion point into view too: Control+Home to the top, Down line by line back down.
    view->pressKey(UI::EditingKey::Home, { .control = true });
    EXPECT_EQ(view->contentOffset().y, 0);
    for (int i = 0; i < 12; ++i)
        view->pressKey(UI::EditingKey::Down, {});
    view->pressKey(UI::EditingKey::End, {});
    EXPECT_EQ(view->contentOffset().y, top);
    EXPECT_EQ(view->caretRect(), caret);

    // The insertion point is drawn where it stands, in the tint colour.
    auto image = Render::Renderer::snapshot(*view, 2);
    ASSERT_TRUE(image);
    const int x = int((caret.midX() - view->contentOffset().x) * 2), y = int((caret.midY() - top) * 2);
    const std::size_t at = (std::size_t(y) * std::size_t(image->pixelWidth()) + std::size_t(x)) * 4;
    const auto tint = view->tintColor();
    EXPECT_NEAR(image->pixels()[at + 2] / 255.0, tint.blue, 0.1);
    EXPECT_NEAR(image->pixels()[at] / 255.0, tint.red, 0.1);

    // A drag or the wheel reaches both ends of the text.
    view->scrollBy(0, -10000);
    EXPECT_EQ(view->contentOffset().y, 0);
    view->scrollBy(0, 10000);
    EXPECT_EQ(view->contentOffset().y, view->contentSize().height - view->bounds().height());

    // Emptied, it is no longer scrolled past its end.
    view->setText("");
    EXPECT_EQ(view->contentOffset().y, 0);

    // The insertion point's line is a line of the note: a last empty line counts in its height, and so does the
    // one line of an empty note.
    const auto inset = UI::TextView::textContainerInset;
    view->setText("One\nTwo");
    const double twoLines = view->contentSize().height;
    view->setText("One\nTwo\n");
    EXPECT_NEAR(view->contentSize().height, twoLines + view->font().lineHeight(), 1);
    EXPECT_LE(view->caretRect().maxY(), view->contentSize().height - inset.bottom);
    view->setText("");
    EXPECT_NEAR(view->contentSize().height, view->font().lineHeight() + inset.top + inset.bottom, 1);
}

// The insertion point is found, and the frame drawn, with the layout the text is measured with: a key typed into a
// long note lays the text out once, whatever its length.
TEST_F(TextEditing, AKeyTypedIntoALongNoteLaysItOutOnce)
{
    auto window = UI::Window::create({ 0, 0, 375, 667 });
    auto note = UI::TextView::create({ 10, 300, 355, 160 });
    window->addSubview(note);
    ASSERT_TRUE(note->becomeFirstResponder());
    Render::FrameBuffer frames;
    for (int i = 0; i < 400; ++i) {
        const auto before = CG::testing::textLayoutsMade();
        note->insertText(std::string(1, "Beans were planted today. "[i % 26]));
        window->layoutPass();
        frames.update(*window, 2);
        ASSERT_EQ(CG::testing::textLayoutsMade() - before, 1u) << "key " << i;
    }
    EXPECT_EQ(note->text().size(), 400u);
}

// The selection is drawn on a wash of the tint behind its text, and the insertion point is hidden while it shows;
// in a field and in a text view alike.
TEST_F(TextEditing, TheSelectionIsDrawnBehindItsText)
{
    auto field = UI::TextField::create({ 0, 0, 200, 30 });
    field->setText("beans and peas");
    auto view = UI::TextView::create({ 0, 0, 200, 60 });
    view->setText("beans and peas");
    for (UI::View* shown : std::initializer_list<UI::View*> { field.get(), view.get() }) {
        shown->setBackgroundColor(CG::Color::whiteColor());
        ASSERT_TRUE(shown->becomeFirstResponder());
        auto& editor = dynamic_cast<UI::EditableText&>(*shown);
        editor.setSelectedRange({ 6, 3 }); // "and"
        auto rects = field.get() == shown ? field->selectionRects() : view->selectionRects();
        ASSERT_EQ(rects.size(), 1u);
        auto image = Render::Renderer::snapshot(*shown, 2);
        ASSERT_TRUE(image);
        auto pixel = [&](double x, double y) {
            const std::size_t at = (std::size_t(y * 2) * std::size_t(image->pixelWidth()) + std::size_t(x * 2)) * 4;
            return std::array<int, 3> { image->pixels()[at], image->pixels()[at + 1], image->pixels()[at + 2] };
        };
        const auto& rect = rects.front();
        const auto washed = pixel(rect.minX() + 1, rect.minY() + 1);
        EXPECT_LT(washed[0], 230) << "tinted";
        EXPECT_GT(washed[2], washed[0] + 20) << "tinted";
        const auto plain = pixel(rect.maxX() + 30, rect.minY() + 1);
        EXPECT_EQ(plain, (std::array<int, 3> { 255, 255, 255 })) << "outside the selection";
        // Collapsed, it is gone and the insertion point stands at its end.
        editor.setSelectedRange({ 9, 0 });
        auto collapsed = Render::Renderer::snapshot(*shown, 2);
        const std::size_t at = (std::size_t((rect.minY() + 1) * 2) * std::size_t(collapsed->pixelWidth())
                                   + std::size_t((rect.minX() + 1) * 2))
            * 4;
        EXPECT_GT(collapsed->pixels()[at], 240);
        shown->resignFirstResponder();
    }
}

} // namespace
