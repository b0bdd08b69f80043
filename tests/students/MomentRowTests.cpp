// The row of a moment: what shows at once, what follows from the record's requests, and a reused row that never
// shows what arrives late for the moment it showed before.
#include "BrowsingFixture.h"

#include "students/MomentTableViewCell.h"

#include <UI/Nib.h>

namespace {

class MomentRowTest : public BrowsingTest {
protected:
    static std::shared_ptr<MomentTableViewCell> makeRow()
    {
        auto row = UI::Nib::nibWithNibName("MomentTableViewCell").value()->instantiateAs<MomentTableViewCell>().value();
        EXPECT_TRUE(row);
        return row;
    }
};

TEST_F(MomentRowTest, ShowsTheRecordAtOnceAndItsMediaWhenTheyArrive)
{
    auto child = addStudent("Mia");
    auto broken = storedMoment(1, NS::Data(std::vector<std::uint8_t>(300, 1)), "video.mov");
    struct Case {
        const char* name;
        std::shared_ptr<Moment> moment;
        std::string caption;
        bool voice;
        bool thumbnail;
        bool videoMark;
    };
    const Case cases[] = {
        { "photo with notes and voice", addMoment(child, { .notes = "Counted to ten", .voice = true }),
            "Counted to ten", true, true, false },
        { "photo, empty notes", addMoment(child, { .notes = "" }), MomentTableViewCell::noNotesCaption, false, true,
            false },
        { "video", addMoment(child, { .notes = "Ran", .video = true }), "Ran", false, true, true },
        { "video without a picture", broken, MomentTableViewCell::noNotesCaption, false, false, false },
    };
    for (const auto& c : cases) {
        auto row = makeRow();
        row->videoIndicatorToCaptionConstraint->setConstant(99);
        row->withMoment(c.moment);
        EXPECT_EQ(row->moment(), c.moment) << c.name;
        EXPECT_EQ(row->captionLabel->text(), c.caption) << c.name;
        if (c.moment->getDate()) {
            NS::DateFormatter formatter;
            formatter.setDateFormat("MMM dd, yyyy");
            EXPECT_EQ(row->dateLabel->text(), formatter.stringFromDate(*c.moment->getDate())) << c.name;
        }
        EXPECT_TRUE(row->photoOrVideoIndicator->isHidden()) << c.name;
        EXPECT_FALSE(row->momentImageView->image()) << c.name;
        EXPECT_EQ(row->imageToCaptionConstraint->constant(), -row->momentImageView->frame().width()) << c.name;
        if (!c.voice) { // no voice file: answered before withMoment returns
            EXPECT_EQ(row->videoIndicatorToCaptionConstraint->constant(), 10.0) << c.name;
        }

        waitUntil([&] { return row->momentImageView->image() != nullptr; });
        waitUntil([&] { return row->videoIndicatorToCaptionConstraint->constant() != 99; });
        EXPECT_EQ(row->voiceIndicator->isHidden(), !c.voice) << c.name;
        EXPECT_EQ(row->videoIndicatorToCaptionConstraint->constant(), c.voice ? 34.0 : 10.0) << c.name;
        EXPECT_EQ(row->imageToCaptionConstraint->constant(), 8.0) << c.name;
        EXPECT_EQ(row->momentImageView->image() == CG::Image::imageNamed("placeHolder"), !c.thumbnail) << c.name;
        EXPECT_EQ(row->momentImageView->contentMode(),
            c.thumbnail ? UI::ContentMode::ScaleAspectFill : UI::ContentMode::ScaleAspectFit)
            << c.name;
        EXPECT_FLOAT_EQ(row->momentImageView->layer()->cornerRadius(), 3.0) << c.name;
        EXPECT_EQ(row->photoOrVideoIndicator->isHidden(), !c.videoMark) << c.name;

        // Layout passes give the look and touch nothing else.
        row->layoutSubviews();
        EXPECT_EQ(row->dateLabel->textColor(), CG::Color::lightGrayColor()) << c.name;
        EXPECT_EQ(row->captionLabel->textColor(), CG::Color::darkGrayColor()) << c.name;
        EXPECT_EQ(row->backgroundColor(), CG::Color::white(1.0, 0.1)) << c.name;
        EXPECT_FLOAT_EQ(row->voiceIndicator->layer()->cornerRadius(), 3.0) << c.name;
        EXPECT_EQ(row->captionLabel->text(), c.caption) << c.name;
        EXPECT_EQ(row->imageToCaptionConstraint->constant(), 8.0) << c.name;
    }
}

// A row asks for the photo at the size it shows it: a large photo comes decoded just large enough to cover the
// thumbnail, off the main thread, and the whole photo is never decoded for a row.
TEST_F(MomentRowTest, AsksForThePhotoAtTheSizeItShowsIt)
{
    auto child = addStudent("Mia");
    addMoment(child, { .notes = "large", .width = 1600, .height = 1200 });
    relaunch();
    auto moment = loadMoments(loadStudents().at(0)).at(0);
    auto row = makeRow();
    EXPECT_EQ(row->thumbnailPixelSize(), (CG::Size { 140, 140 })); // 70 points at scale 2
    auto decodesOnMain = CG::testing::mainThreadDecodes();
    row->withMoment(moment);
    waitUntil([&] { return row->momentImageView->image() != nullptr; });
    auto shown = row->momentImageView->image();
    EXPECT_GE(shown->pixelHeight(), 140);
    EXPECT_GE(shown->pixelWidth(), 140);
    EXPECT_LT(shown->pixelHeight(), 280) << "decoded far larger than shown";
    EXPECT_FALSE(moment->image()) << "the whole photo was decoded";
    EXPECT_EQ(CG::testing::mainThreadDecodes(), decodesOnMain);
}

TEST_F(MomentRowTest, AReusedRowIgnoresWhatArrivesLateForTheMomentItShowedBefore)
{
    auto child = addStudent("Mia");
    addMoment(child, { .notes = "first", .voice = true });
    addMoment(child, { .notes = "second", .shade = 40 });
    relaunch();
    auto moments = loadMoments(loadStudents().at(0));
    ASSERT_EQ(moments.size(), 2u);
    auto first = moments[0]->objectForKey("notes") == Cloud::Value("first") ? moments[0] : moments[1];
    auto second = first == moments[0] ? moments[1] : moments[0];
    auto row = makeRow();
    Cloud::testing::holdCompletions(true);
    row->withMoment(first);
    row->withMoment(second);
    // Held: the first moment's voice note and photo, the second's photo.
    waitUntil([] { return Cloud::testing::heldCompletionCount() == 3; });
    // The second moment's answers first, then the first moment's, late.
    Cloud::testing::holdCompletions(false);
    for (auto i = Cloud::testing::heldCompletionCount(); i-- > 0;)
        Cloud::testing::releaseCompletion(i);
    settle();
    waitUntil([&] { return row->momentImageView->image() != nullptr; });
    // Both photos are decoded by now, the first one's answer included.
    NS::waitForBackgroundIdle();
    settle();

    EXPECT_EQ(row->moment(), second);
    EXPECT_EQ(row->captionLabel->text(), "second");
    EXPECT_EQ(row->momentImageView->image(), keptPicture(*second, row->thumbnailPixelSize()));
    EXPECT_NE(row->momentImageView->image(), keptPicture(*first, row->thumbnailPixelSize()));
    EXPECT_TRUE(row->voiceIndicator->isHidden());
    EXPECT_EQ(row->videoIndicatorToCaptionConstraint->constant(), 10.0);
    EXPECT_TRUE(row->photoOrVideoIndicator->isHidden());
}

} // namespace
