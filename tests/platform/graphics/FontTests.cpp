#include <CG/Context.h>
#include <CG/Font.h>
#include <CG/Image.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using CG::Font;

TEST(Font, ScreenFontNamesMapToPackagedFaces)
{
    struct Case {
        const char* name;
        const char* family;
        Font::Weight weight;
        bool italic;
    };
    using W = Font::Weight;
    const Case cases[] = {
        { "HelveticaNeue-Light", "DejaVu Sans", W::Light, false },
        { "HelveticaNeue-Bold", "DejaVu Sans", W::Bold, false },
        { "HelveticaNeue", "DejaVu Sans", W::Regular, false },
        { "HelveticaNeue-Medium", "DejaVu Sans", W::Bold, false },
        { "HelveticaNeue-LightItalic", "DejaVu Sans", W::Light, true },
        { "Helvetica-BoldOblique", "DejaVu Sans", W::Bold, true },
        { "Arial-BoldMT", "DejaVu Sans", W::Bold, false },
        { "Menlo-Regular", "DejaVu Sans Mono", W::Regular, false },
        { "Georgia-Italic", "DejaVu Serif", W::Regular, true },
    };
    for (const auto& c : cases) {
        auto font = Font::fontWithName(c.name, 20);
        ASSERT_TRUE(font) << c.name;
        EXPECT_EQ(font->fontName(), c.name);
        EXPECT_EQ(font->pointSize(), 20);
        EXPECT_EQ(font->familyName(), c.family) << c.name;
        EXPECT_EQ(font->weight(), c.weight) << c.name;
        EXPECT_EQ(font->isItalic(), c.italic) << c.name;
    }
    for (const char* unknown : { "", "NoSuchFont", "HelveticaNeueX-Bold", "-Bold" })
        EXPECT_FALSE(Font::fontWithName(unknown, 20)) << unknown;
    EXPECT_FALSE(Font::fontWithName("HelveticaNeue", 0));
}

TEST(Font, MeasuringWrapsAndLimitsLines)
{
    auto font = Font::systemFont(17);
    EXPECT_EQ(CG::measureText("", font), (CG::Size { 0, 0 }));
    const double line = font.lineHeight();
    EXPECT_GT(line, 17);
    EXPECT_LT(line, 24);

    auto one = CG::measureText("Hello", font);
    auto two = CG::measureText("Hello Hello", font);
    EXPECT_NEAR(one.height, line, 0.5);
    EXPECT_GT(two.width, one.width * 1.8);
    EXPECT_GT(font.withSize(34).lineHeight(), line * 1.9);

    const char* long_text = "A moment worth keeping, captured in class on a sunny morning";
    auto wrapped = CG::measureText(long_text, font, 120);
    EXPECT_LE(wrapped.width, 120);
    EXPECT_GT(wrapped.height, 3 * line - 1);
    auto limited = CG::measureText(long_text, font, 120, 2);
    EXPECT_NEAR(limited.height, 2 * line, 1);
    // Bytes that are not UTF-8 are measured, not refused.
    EXPECT_GT(CG::measureText(std::string("\xff\xfe ok", 5), font).width, 0);
}

TEST(Font, BoldTextIsWiderThanLightText)
{
    auto light = *Font::fontWithName("HelveticaNeue-Light", 20);
    auto bold = *Font::fontWithName("HelveticaNeue-Bold", 20);
    EXPECT_GT(CG::measureText("Tuesday", bold).width, CG::measureText("Tuesday", light).width);
}

TEST(Font, MeasuringFromSeveralThreadsAgrees)
{
    auto font = *Font::fontWithName("HelveticaNeue-Light", 20);
    const auto expected = CG::measureText("Thursday afternoon", font, 100);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                mismatches[t] += CG::measureText("Thursday afternoon", font, 100) != expected;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// A layout is kept by every argument that shapes it: a text asked for at one width, line count, size or alignment
// is never answered with the layout kept for another.
TEST(Font, AKeptLayoutAnswersOnlyForItsOwnArguments)
{
    const std::string text = "A moment worth keeping, captured in class on a sunny morning";
    const auto font = Font::systemFont(17);
    const auto narrow = CG::measureText(text, font, 120);
    struct Case {
        const char* what;
        CG::Size size;
    };
    const Case cases[] = {
        { "wider", CG::measureText(text, font, 300) },
        { "fewer lines", CG::measureText(text, font, 120, 2) },
        { "larger", CG::measureText(text, font.withSize(20), 120) },
    };
    for (const auto& c : cases)
        EXPECT_NE(c.size, narrow) << c.what;
    EXPECT_GT(cases[0].size.width, narrow.width);
    EXPECT_LT(cases[0].size.height, narrow.height);
    EXPECT_EQ(CG::measureText(text, font, 120), narrow) << "asked again, the first answer";

    // The insertion point of the same text in the same font: at its end at each width, and beside a centred text.
    const auto endNarrow = CG::TextBlock(text, font, 120).insertionPoint(text.size());
    const auto endWide = CG::TextBlock(text, font, 300).insertionPoint(text.size());
    EXPECT_GT(endNarrow.y(), endWide.y());
    const auto left = CG::TextBlock("Hi", font, 300).insertionPoint(0);
    const auto centred = CG::TextBlock("Hi", font, 300, CG::TextAlignment::Center).insertionPoint(0);
    EXPECT_GT(centred.x(), left.x() + 100);
}

// A text is laid out once for its measurement, its insertion points and its drawing into a box of any height at
// any scale; the layout drawn is the one measured, so the ink ends where the measurement says.
TEST(Font, ATextMeasuredAndDrawnAtAnyScaleIsLaidOutOnce)
{
    const std::string note = "Beans were planted in paper cups and watered before lunch; tomorrow we measure them.";
    const auto font = Font::systemFont(15);
    const CG::TextBlock block(note, font, 200);
    const auto measured = block.size();
    const auto end = block.insertionPoint(note.size());
    const auto made = CG::testing::textLayoutsMade();
    CG::TextStyle style;
    style.numberOfLines = 0;
    style.lineBreakMode = CG::LineBreakMode::WordWrap;
    style.centerVertically = false;
    for (double scale : { 1.0, 2.0, 3.0 }) {
        auto context = CG::Context::createBitmap({ 220, 200 }, scale);
        ASSERT_TRUE(context);
        context->drawText(note, { 0, 0, 200, 200 }, font, CG::Color::blackColor(), style);
        EXPECT_EQ(CG::testing::textLayoutsMade() - made, 0u) << "drawn at " << scale << "x";
        auto image = context->makeImage();
        int lowestInk = -1;
        for (int y = 0; y < image->pixelHeight(); ++y)
            for (int x = 0; x < image->pixelWidth(); ++x)
                if (image->pixelAt(x, y).alpha > 0)
                    lowestInk = y;
        EXPECT_GT(lowestInk / scale, end.minY()) << "the last line is drawn at " << scale << "x";
        EXPECT_LE(lowestInk / scale, measured.height) << "drawn at " << scale << "x";
    }
}

// The kept layouts go least recently used first and are bounded by what they hold: a text in use is never laid
// out again however many others come and go, and a long text typed a key at a time keeps only a few megabytes.
TEST(Font, KeptLayoutsGoLeastRecentlyUsedFirstWithinAFewMegabytes)
{
    const auto font = Font::systemFont(15);
    const std::string title = "Class of 2026";
    CG::measureText(title, font);
    const auto made = CG::testing::textLayoutsMade();
    for (int i = 0; i < 1500; ++i) {
        CG::measureText("Moment " + std::to_string(i), font);
        CG::measureText(title, font);
    }
    EXPECT_EQ(CG::testing::textLayoutsMade() - made, 1500u) << "the title in use was laid out again";

    std::string note;
    std::size_t most = 0;
    for (int i = 0; i < 2000; ++i) {
        note += "The children planted beans "[i % 27];
        CG::measureText(note, font, 300);
        most = std::max(most, CG::testing::keptTextLayoutBytes());
    }
    EXPECT_LE(most, std::size_t(8) << 20);
    EXPECT_GT(CG::measureText(note, font, 300).height, 100);
}

} // namespace
