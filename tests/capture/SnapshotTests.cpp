// Each screen of the road drawn in one representative state and compared with its reference picture. Run with
// KEEPSAKE_UPDATE_REFERENCES=1 to rewrite the references after a deliberate change (and look at them).
#include "ScreenFixture.h"
#include "support/Snapshot.h"

#include "capture/StudentCollectionViewCell.h"
#include "capture/TKCaptureViewController.h"
#include "capture/TKMediaViewController.h"
#include "capture/TKTagCategoryViewController.h"
#include "capture/TKTagStudentViewController.h"

#include <Render/Renderer.h>

#include <cstdlib>

namespace {

// The share of pixels whose channels differ by more than `tolerance` (of 255).
class SnapshotTest : public ScreenTest {
protected:
    // Settles first so pending layout and main-loop work are done before drawing. The reference is
    // KEEPSAKE_CAPTURE_REFERENCES + "/" + name + ".png", so "tiles" is compared with tiles.png in
    // that directory.
    void compare(const std::string& name, UI::View& view)
    {
        settle();
        keepsake::testing::expectMatchesReference(view, std::string(KEEPSAKE_CAPTURE_REFERENCES) + "/" + name + ".png");
    }
};

}

// One test walks the screens in order, and each block starts from the screen the last one left.
// SCOPED_TRACE labels which picture failed, and an ASSERT failure skips every block after it.
TEST_F(SnapshotTest, TheScreensOfTheRoad)
{
    auto children = addChildren({ "Ada", "Ben", "Cleo", "Dev", "Esme" });
    // Ada has two moment ids, so her tile in the "tiles" picture shows a count of 2.
    children[0]->setObject(std::vector<std::string> { "m1", "m2" }, "moments");
    openApp();
    advance(0.5);
    {
        SCOPED_TRACE("camera");
        compare("capture", *m_window);
    }
    {
        SCOPED_TRACE("compose, with a photo, a voice note and a typed note");
        ASSERT_TRUE(driver().tap("capture"));
        waitUntil([&] { return topAs<TKMediaViewController>() != nullptr; });
        settle();
        ASSERT_TRUE(driver().tap("record"));
        // The recording lasts half a second on the manual clock before the second tap on record.
        advance(0.5);
        ASSERT_TRUE(driver().tap("record"));
        ASSERT_TRUE(driver().tap("text"));
        ASSERT_TRUE(driver().type("Built a tower of nine blocks\n"));
        compare("compose", *m_window);
    }
    {
        SCOPED_TRACE("tag students, two ticked");
        ASSERT_TRUE(driver().tap("tag"));
        waitUntil([&] {
            return topAs<TKTagStudentViewController>() && !topAs<TKTagStudentViewController>()->students.empty();
        });
        settle();
        ASSERT_TRUE(driver().tap("Ada"));
        ASSERT_TRUE(driver().tap("Dev"));
        compare("tagStudents", *m_window);
    }
    {
        SCOPED_TRACE("tag category, two ticked");
        ASSERT_TRUE(driver().tap("tagCategory"));
        ASSERT_TRUE(driver().tap("Language & Literacy"));
        ASSERT_TRUE(driver().tap("Arts"));
        compare("tagCategory", *m_window);
    }
    {
        SCOPED_TRACE("compose while recording a voice note, text-only moment");
        // This block builds a fresh compose screen rather than using the road. `initWithRecording`
        // and media type 0 are set before it appears, then it is pushed alone on top of the camera
        // root.
        auto screen = std::dynamic_pointer_cast<TKMediaViewController>(instantiate("TKMediaViewController"));
        state.setMediaType(0);
        screen->initWithRecording = true;
        navigation().popToRootViewControllerAnimated(false);
        settle();
        navigation().pushViewController(screen, false);
        settle();
        compare("voice", *m_window);
        // Presses record once more, as a tap would, then pops the screen so the next block starts
        // from the camera.
        screen->recordButtonPressed(nullptr);
        navigation().popViewControllerAnimated(false);
        settle();
    }
    {
        SCOPED_TRACE("the tile of a child and the Untagged tile");
        // The strip holds two 123-by-151 tiles at x 2 and 127 with 2-point margins: 2 + 123 + 2 +
        // 123 + 2 = 252 wide, and 151 + 2 + 2 = 155 high.
        auto strip = UI::View::create({ 0, 0, 252, 155 });
        strip->setBackgroundColor(CG::Color::white(0.94));
        auto nib = UI::Nib::nibWithNibName("StudentCollectionViewCell").value();
        auto child = nib->instantiateAs<StudentCollectionViewCell>().value();
        child->setFrame({ 2, 2, 123, 151 });
        child->withStudentData(children[0]);
        auto untagged = nib->instantiateAs<StudentCollectionViewCell>().value();
        untagged->setFrame({ 127, 2, 123, 151 });
        untagged->withUntaggedData();
        strip->addSubview(child);
        strip->addSubview(untagged);
        // Only the child's tile is ticked. `layoutIfNeeded` runs after that, and `compare` settles
        // once more before drawing.
        child->setChecked(true);
        strip->layoutIfNeeded();
        compare("tiles", *strip);
    }
}
