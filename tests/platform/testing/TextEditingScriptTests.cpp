// Editing text anywhere in it, through the driver's script steps as a person at a desktop keyboard and pointer
// would: caret moves by character (a character as a reader sees it), word and line, erasing at the insertion
// point, Shift selections, the clipboard, clicks, double clicks and drags; and the delegates asked with the range
// each change really replaces.
#include <Testing/ScriptRunner.h>
#include <UI/Keyboard.h>
#include <UI/Pasteboard.h>
#include <UI/TextField.h>
#include <UI/TextView.h>
#include <UI/UIKit.h>

#include <CG/Font.h>
#include <NS/NotificationCenter.h>
#include <NS/RunLoop.h>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records every change the views ask for, and refuses those that would make a text longer than `limit` UTF-16
// units, as a form's length check does. It may refuse editing, and may set the text itself while it is asked.
class EditingDelegate : public UI::TextFieldDelegate, public UI::TextViewDelegate, public NS::Object {
public:
    std::vector<std::string> asked;
    std::size_t limit = 1000;
    bool mayBegin = true;
    std::optional<std::string> setWhileAsked;

    bool textFieldShouldBeginEditing(UI::TextField&) override { return mayBegin; }
    bool textViewShouldBeginEditing(UI::TextView&) override { return mayBegin; }
    bool shouldChangeCharactersInRange(UI::TextField& field, UI::TextRange range, const std::string& text) override
    {
        const bool answered = answer(field.text(), range, text);
        if (setWhileAsked)
            field.setText(*std::exchange(setWhileAsked, std::nullopt));
        return answered;
    }
    bool shouldChangeTextInRange(UI::TextView& view, UI::TextRange range, const std::string& text) override
    {
        const bool answered = answer(view.text(), range, text);
        if (setWhileAsked)
            view.setText(*std::exchange(setWhileAsked, std::nullopt));
        return answered;
    }

private:
    bool answer(const std::string& before, UI::TextRange range, const std::string& text)
    {
        asked.push_back(std::to_string(range.location) + "+" + std::to_string(range.length) + ":" + text);
        std::size_t units = 0;
        for (unsigned char c : before + text)
            units += (c & 0xC0) != 0x80 ? ((c & 0xF8) == 0xF0 ? 2 : 1) : 0;
        std::size_t replaced = range.length;
        return units - replaced <= limit;
    }
};

struct ScriptedEditing : ::testing::Test {
    std::shared_ptr<UI::Window> window = UI::Window::create({ 0, 0, 375, 400 });
    std::shared_ptr<UI::ViewController> screen = UI::ViewController::create();
    std::shared_ptr<UI::TextField> name = UI::TextField::create({ 10, 20, 300, 30 });
    std::shared_ptr<UI::TextField> password = UI::TextField::create({ 10, 60, 300, 30 });
    std::shared_ptr<UI::TextView> note = UI::TextView::create({ 10, 120, 300, 150 });
    std::shared_ptr<EditingDelegate> delegate = std::make_shared<EditingDelegate>();

    void SetUp() override
    {
        UI::Keyboard::reset();
        UI::Pasteboard::generalPasteboard().reset();
        name->setAccessibilityIdentifier("name");
        name->setBorderStyle(UI::TextBorderStyle::RoundedRect);
        password->setAccessibilityIdentifier("password");
        password->setSecureTextEntry(true);
        note->setAccessibilityIdentifier("note");
        note->setFont(CG::Font::systemFont(15));
        for (auto* field : { name.get(), password.get() })
            field->setDelegate(delegate);
        note->setDelegate(delegate);
        for (auto view : std::vector<std::shared_ptr<UI::View>> { name, password, note })
            screen->view()->addSubview(view);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        if (auto responder = UI::Responder::currentFirstResponder())
            responder->resignFirstResponder();
        window.reset();
        UI::Pasteboard::generalPasteboard().reset();
        UI::Keyboard::reset();
        NS::RunLoop::main().reset();
        NS::NotificationCenter::defaultCenter().removeAll();
    }

    // Runs script lines; the failure message, or "" when every step passed.
    std::string run(const std::string& script)
    {
        Testing::Driver driver(window);
        Testing::ScriptRunner runner(driver);
        std::istringstream in(script);
        std::ostringstream out;
        runner.run(in, out);
        return out.str();
    }

    UI::EditableText& editor(const std::string& which)
    {
        return which == "note"    ? static_cast<UI::EditableText&>(*note)
            : which == "password" ? static_cast<UI::EditableText&>(*password)
                                  : static_cast<UI::EditableText&>(*name);
    }
};

// Each case starts with the text set by program in a focused view (the insertion point at its end), runs its
// steps, then types "|" to show where the insertion point ended.
TEST_F(ScriptedEditing, KeysMoveEraseSelectAndUseTheClipboard)
{
    struct Case {
        const char* what;
        const char* view;
        const char* text;
        const char* steps;
        const char* expected;
        const char* clipboard = nullptr;
    };
    const Case cases[] = {
        { "typing goes in at the insertion point", "name", "bens", "key left\nkey left\ntype \"a\"", "bea|ns" },
        { "a decomposed accent moves as one", "name", "cafe\u0301!", "key left\nkey left", "caf|e\u0301!" },
        { "an emoji with its skin tone erases as one", "name", "ok\U0001F44D\U0001F3FD", "key backspace", "ok|" },
        { "a flag moves and erases as one", "name", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA",
            "key left\nkey backspace", "|\U0001F1E9\U0001F1EA" },
        { "a joined family moves as one", "note", "a\U0001F468\u200D\U0001F469\u200D\U0001F467b", "key left\nkey left",
            "a|\U0001F468\u200D\U0001F469\u200D\U0001F467b" },
        { "right steps over a decomposed accent and a flag", "name", "e\u0301\U0001F1EB\U0001F1F7!",
            "key home\nkey right\nkey right", "e\u0301\U0001F1EB\U0001F1F7|!" },
        { "delete erases after the insertion point", "name", "abc", "key home\nkey delete", "|bc" },
        { "delete erases an emoji with its skin tone, then a joined family, as one", "note",
            "\U0001F44D\U0001F3FD\U0001F468\u200D\U0001F469\u200D\U0001F467!", "key ctrl+home\nkey delete\nkey delete",
            "|!" },
        { "ctrl+left goes to word starts", "name", "The children planted beans", "key ctrl+left\nkey ctrl+left",
            "The children |planted beans" },
        { "ctrl+right goes to word ends", "name", "The children", "key home\nkey ctrl+right", "The| children" },
        { "ctrl+right from inside a word stops at its end, then past punctuation at the next one's", "name",
            "red, ripe apple", "key home\nkey right\nkey ctrl+right\nkey ctrl+right", "red, ripe| apple" },
        { "digits count as words", "name", "room 12 today", "key ctrl+left\nkey ctrl+left\nkey ctrl+right",
            "room 12| today" },
        { "ctrl+backspace erases the word", "name", "red apple", "key ctrl+backspace", "red |" },
        { "shift extends, typing replaces the selection", "name", "red apple",
            "key home\nkey shift+ctrl+right\nselected \"red\"\ntype \"green\"", "green| apple" },
        { "an arrow without shift collapses the selection", "name", "abc", "key ctrl+a\nkey left", "|abc" },
        { "select all and erase", "note", "two\nlines", "key ctrl+a\nselected \"two\\nlines\"\nkey backspace", "|" },
        { "cut then paste elsewhere", "name", "one two",
            "key home\nkey shift+ctrl+right\nkey ctrl+x\nkey end\nkey ctrl+v", " twoone|" },
        { "copy then paste", "name", "ab", "key ctrl+a\nkey ctrl+c\nkey end\nkey ctrl+v", "abab|" },
        { "a field pastes line breaks as blanks", "name", "x", "key ctrl+v", "xa b c|", "a\nb\r\nc" },
        { "a field pastes separators and control characters as blanks", "name", "x", "key ctrl+v",
            "xa b c d e f g h i j k|", "a\u2028b\u2029c\vd\fe\u0085f\tg\rh\x01i\x7fj\u009Fk" },
        { "a field pastes joined emoji and accents whole", "name", "x", "key ctrl+v",
            "x\U0001F468\u200D\U0001F469 e\u0301|", "\U0001F468\u200D\U0001F469 e\u0301" },
        { "a note pastes line breaks as they are", "note", "x", "key ctrl+v", "xa\nb|", "a\nb" },
        { "a password gives nothing to cut", "password", "secret", "key ctrl+a\nkey ctrl+x\nkey end", "secret|",
            "kept" },
        { "down keeps the column", "note", "abc\nabcdef\nab", "key ctrl+home\nkey right\nkey right\nkey down",
            "abc\nab|cdef\nab" },
        { "down keeps the column across a short line", "note", "abcdefgh\nab\nabcdef",
            "key ctrl+home\nkey right\nkey right\nkey right\nkey right\nkey right\nkey down\nkey down",
            "abcdefgh\nab\nabcde|f" },
        { "up keeps the column across a short line", "note", "abcdef\nab\nabcdefgh",
            "key left\nkey left\nkey left\nkey up\nkey up", "abcde|f\nab\nabcdefgh" },
        { "down past the last line goes to the end", "note", "abc\nab", "key ctrl+home\nkey down\nkey down",
            "abc\nab|" },
        { "up past the first line goes to the start", "note", "abc\nab", "key up\nkey up", "|abc\nab" },
        { "home and end keep to the line", "note", "one\ntwo\nthree", "key up\nkey home\nkey shift+end",
            "one\n|\nthree" },
        { "shift+up selects to the line above", "note", "ab\ncd", "key shift+up\nselected \"\\ncd\"", "ab|" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.clipboard)
            UI::Pasteboard::generalPasteboard().setString(c.clipboard);
        auto& edited = editor(c.view);
        if (std::string(c.view) == "note")
            note->setText(c.text);
        else
            dynamic_cast<UI::TextField&>(edited).setText(c.text);
        ASSERT_TRUE(dynamic_cast<UI::View&>(edited).becomeFirstResponder());
        EXPECT_EQ(run(std::string(c.steps) + "\ntype \"|\"\n"), "");
        EXPECT_EQ(edited.text(), c.expected);
        if (c.clipboard && std::string(c.view) == "password") {
            EXPECT_EQ(UI::Pasteboard::generalPasteboard().string(), c.clipboard) << "the clipboard is untouched";
        }
        UI::Pasteboard::generalPasteboard().reset();
    }
}

// The pointer: a click places the insertion point at the nearest boundary, a double click selects the word,
// a drag selects from the press to the pointer; the selection and the insertion point are drawn where they stand.
TEST_F(ScriptedEditing, ClicksDoubleClicksAndDragsPlaceAndSelect)
{
    note->setText("beans and peas");
    const auto font = note->font();
    const auto inset = UI::TextView::textContainerInset;
    // Points (from the note's top-left corner) in the middle of the line, at a byte offset of the text.
    auto at = [&](std::size_t offset) {
        const auto caret = CG::TextBlock(note->text(), font, 290).insertionPoint(offset);
        return std::to_string(caret.x() + inset.left) + " " + std::to_string(caret.midY() + inset.top);
    };
    EXPECT_EQ(run("click \"note\" " + at(7) + "\ntype \"|\""), "");
    EXPECT_EQ(note->text(), "beans a|nd peas");
    EXPECT_EQ(run("key backspace\nclick \"note\" " + at(11) + " 2\nselected \"peas\""), "");
    // A double click on a word's first letter selects that word; one past the end of the text, its last word.
    auto onFirstLetter = [&](std::size_t offset) {
        const auto caret = CG::TextBlock(note->text(), font, 290).insertionPoint(offset);
        return std::to_string(caret.x() + inset.left + 1) + " " + std::to_string(caret.midY() + inset.top);
    };
    EXPECT_EQ(run("click \"note\" " + onFirstLetter(6) + " 2\nselected \"and\""), "");
    EXPECT_EQ(run("click \"note\" 280 " + std::to_string(inset.top + 5) + " 2\nselected \"peas\""), "");
    EXPECT_EQ(run("drag \"note\" " + at(2) + " " + at(9) + "\nselected \"ans and\""), "");
    EXPECT_EQ(note->selectedRange(), (UI::TextRange { 2, 7 }));
    // A drag ending before its press selects backwards: Shift+Right then shrinks the selection from its start.
    EXPECT_EQ(run("drag \"note\" " + at(9) + " " + at(2) + "\nkey shift+right\nselected \"ns and\""), "");

    // In a field, a click left of the text goes to its start and one right of it to its end.
    name->setText("abcdef");
    EXPECT_EQ(run("click \"name\" 2 15\ntype \"<\"\nclick \"name\" 295 15\ntype \">\""), "");
    EXPECT_EQ(name->text(), "<abcdef>");

    // A password's insertion point stands among its bullets, one for each UTF-16 unit (two for an emoji): a click
    // after the fourth bullet goes after the emoji, and the insertion point is drawn there.
    password->setText("ab\U0001F600cd");
    const std::string bullets = password->visibleText();
    ASSERT_EQ(bullets.size(), 6 * std::string("\u2022").size());
    const auto afterFour = CG::TextBlock(bullets, password->font()).insertionPoint(4 * 3).x();
    EXPECT_EQ(run("click \"password\" " + std::to_string(afterFour + 1) + " 15"), "");
    EXPECT_DOUBLE_EQ(password->caretRect().minX(), afterFour);
    EXPECT_EQ(run("key left"), "");
    EXPECT_DOUBLE_EQ(password->caretRect().minX(), CG::TextBlock(bullets, password->font()).insertionPoint(2 * 3).x());
    EXPECT_EQ(run("key right\ntype \"|\""), "");
    EXPECT_EQ(password->text(), "ab\U0001F600|cd");

    // A field or a note whose delegate refuses editing takes no insertion point from a tap.
    delegate->mayBegin = false;
    name->resignFirstResponder();
    password->resignFirstResponder();
    note->setText("beans");
    name->setText("abcdef");
    EXPECT_EQ(run("click \"name\" 2 15\nclick \"note\" 6 12"), "");
    EXPECT_FALSE(name->isFirstResponder());
    EXPECT_FALSE(note->isFirstResponder());
    EXPECT_EQ(name->selectedRange(), (UI::TextRange { 6, 0 }));
    EXPECT_EQ(note->selectedRange(), (UI::TextRange { 5, 0 }));
    delegate->mayBegin = true;

    // Steps that cannot run fail with their line.
    EXPECT_EQ(run("key \"hyper+left\""), "script: line 1: key failed (\"hyper+left\")\n");
    EXPECT_EQ(run("drag \"name\" 1 2 3"), "script: line 1: wrong number of arguments for \"drag\"\n");
}

// Each change asks the delegate with the range it replaces, in UTF-16 units: typing and erasing in the middle,
// replacing a selection, erasing an emoji (two units), pasting; a refused change leaves text and selection.
TEST_F(ScriptedEditing, DelegatesAreAskedWithTheRangeEachChangeReplaces)
{
    name->setText("a\U0001F600bc");
    ASSERT_TRUE(name->becomeFirstResponder());
    EXPECT_EQ(run("key home\nkey right\ntype \"X\"\nkey delete\nkey shift+right\ntype \"Y\"\nkey left\nkey left\n"
                  "key backspace"),
        "");
    EXPECT_EQ(name->text(), "XYc");
    EXPECT_EQ(delegate->asked, (std::vector<std::string> { "1+0:X", "2+2:", "2+1:Y", "0+1:" }));

    // A form's length limit holds against typing in the middle and against a paste.
    delegate->asked.clear();
    delegate->limit = 4;
    UI::Pasteboard::generalPasteboard().setString("long paste");
    EXPECT_EQ(run("key home\ntype \"12\"\ntype \"3\"\nkey ctrl+v"), "");
    EXPECT_EQ(name->text(), "1XYc");
    EXPECT_EQ(name->selectedRange(), (UI::TextRange { 1, 0 }));
    EXPECT_EQ(delegate->asked, (std::vector<std::string> { "0+0:1", "1+0:2", "1+0:3", "1+0:long paste" }));

    // A text view's delegate sees the same.
    delegate->asked.clear();
    delegate->limit = 1000;
    note->setText("ab\ncd");
    ASSERT_TRUE(note->becomeFirstResponder());
    EXPECT_EQ(run("key up\ntype \"\\n\"\nkey ctrl+a\nkey ctrl+x"), "");
    EXPECT_EQ(delegate->asked, (std::vector<std::string> { "2+0:\n", "0+6:" }));
    EXPECT_EQ(UI::Pasteboard::generalPasteboard().string(), "ab\n\ncd");
}

// A delegate may set the text itself while it is asked and still allow the change: the change then goes where it
// still can in the new text, on a boundary of its characters, and the insertion point stays inside the text.
TEST_F(ScriptedEditing, ADelegateThatSetsTheTextWhileAskedLeavesTheInsertionPointInsideIt)
{
    struct Case {
        const char* what;
        const char* view;
        const char* text;
        const char* moves;
        const char* change;
        const char* setWhileAsked;
        const char* expected;
        UI::TextRange selected;
    };
    const Case cases[] = {
        { "a shorter text: typed at its end", "name", "abcdef", "", "type \"X\"", "ab", "abX", { 3, 0 } },
        { "an emptied text: nothing left to erase", "note", "abcdef", "", "key backspace", "", "", { 0, 0 } },
        { "a selection reaching past the new end", "name", "abcdef", "key home\nkey right\nkey shift+end", "type \"X\"",
            "a", "aX", { 2, 0 } },
        { "the old offset inside a character of the new text", "name", "abc", "key left\nkey left", "type \"X\"",
            "\u00E9\u00E9", "X\u00E9\u00E9", { 1, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& edited = editor(c.view);
        if (std::string(c.view) == "note")
            note->setText(c.text);
        else
            dynamic_cast<UI::TextField&>(edited).setText(c.text);
        ASSERT_TRUE(dynamic_cast<UI::View&>(edited).becomeFirstResponder());
        EXPECT_EQ(run(c.moves), "");
        delegate->setWhileAsked = c.setWhileAsked;
        EXPECT_EQ(run(c.change), "");
        EXPECT_EQ(edited.text(), c.expected);
        EXPECT_EQ(edited.selectedRange(), c.selected);
        delegate->setWhileAsked.reset();
    }
}

// A range set by program is kept within the text and widened to whole characters as a reader sees them: never
// half of an emoji's UTF-16 pair, nor an accent without its letter.
TEST_F(ScriptedEditing, ARangeSetByProgramCoversWholeCharacters)
{
    struct Case {
        const char* text;
        UI::TextRange range;
        const char* selected;
        UI::TextRange widened;
    };
    const Case cases[] = {
        { "a\U0001F44D\U0001F3FDb", { 2, 1 }, "\U0001F44D\U0001F3FD", { 1, 4 } },
        { "cafe\u0301!", { 4, 1 }, "e\u0301", { 3, 2 } },
        { "cafe\u0301!", { 3, 1 }, "e\u0301", { 3, 2 } },
        { "ab", { 1, 10 }, "b", { 1, 1 } },
        { "ab", { 5, 0 }, "", { 2, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + (" " + std::to_string(c.range.location) + "+" + std::to_string(c.range.length)));
        name->setText(c.text);
        name->setSelectedRange(c.range);
        EXPECT_EQ(name->selectedText(), c.selected);
        EXPECT_EQ(name->selectedRange(), c.widened);
    }
}

} // namespace
