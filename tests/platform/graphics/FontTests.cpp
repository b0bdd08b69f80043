#include <CG/Font.h>

#include <gtest/gtest.h>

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

} // namespace
