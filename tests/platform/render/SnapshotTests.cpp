// A small scene drawn and compared with a reference picture. Only the packaged fonts are used, so every
// machine draws the same glyphs; a small per-pixel tolerance absorbs rounding differences between library
// versions. Run with KEEPSAKE_UPDATE_REFERENCES=1 to rewrite the reference after a deliberate change.
#include <Render/Renderer.h>

#include <UI/ActivityIndicatorView.h>
#include <UI/Application.h>
#include <UI/ImagePickerController.h>
#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/SegmentedControl.h>
#include <UI/TextField.h>
#include <UI/VisualEffectView.h>
#include <UI/Window.h>

#include <NS/RunLoop.h>

#include "support/Snapshot.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using CG::Color;

// Builds one fixed 200×170 scene compared against `scene.png`. Any change here changes the
// picture, and the reference must then be rewritten.
std::shared_ptr<UI::View> makeScene()
{
    auto root = UI::View::create({ 0, 0, 200, 170 });
    root->setBackgroundColor(Color::rgb255(240, 240, 240));

    auto header = UI::Label::create({ 0, 6, 200, 30 });
    header->setText("Keepsake");
    header->setFont(*CG::Font::fontWithName("HelveticaNeue-Bold", 20));
    header->setTextColor(Color::rgb255(255, 37, 80));
    header->setTextAlignment(CG::TextAlignment::Center);
    root->addSubview(header);

    auto card = UI::View::create({ 10, 42, 180, 60 });
    card->setBackgroundColor(Color::white(0.94));
    card->layer()->setCornerRadius(12);
    card->layer()->setBorderWidth(1);
    card->layer()->setBorderColor(Color::darkGrayColor());
    root->addSubview(card);

    // 40×20 gradient: red is x * 6 (up to 234), green is 120 + y * 6 (up to 234), and blue is a
    // constant 200.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            pixels.insert(pixels.end(), { std::uint8_t(x * 6), std::uint8_t(120 + y * 6), 200, 255 });
    auto photo = UI::ImageView::create(CG::Rect { 8, 8, 44, 44 });
    photo->setImage(CG::Image::createWithPixels(40, 20, pixels));
    // AspectFill scales 40×20 by 2.2 to 88×44, clipped to the 44×44 frame. A radius of 22, half of
    // 44, makes the clip a circle.
    photo->setContentMode(UI::ContentMode::ScaleAspectFill);
    photo->setClipsToBounds(true);
    photo->layer()->setCornerRadius(22);
    card->addSubview(photo);

    auto caption = UI::Label::create({ 60, 8, 112, 44 });
    caption->setText("Tuesday morning, three moments");
    caption->setFont(*CG::Font::fontWithName("HelveticaNeue-Light", 14));
    // Two lines let the caption wrap within its 112-point width.
    caption->setNumberOfLines(2);
    card->addSubview(caption);

    auto field = UI::TextField::create({ 10, 110, 120, 24 });
    field->setBorderStyle(UI::TextBorderStyle::RoundedRect);
    field->setPlaceholder("Name");
    field->setFont(CG::Font::systemFont(13));
    root->addSubview(field);

    auto spinner = UI::ActivityIndicatorView::create(UI::ActivityIndicatorViewStyle::Gray, { 150, 110, 24, 24 });
    spinner->startAnimating();
    root->addSubview(spinner);

    auto sort = UI::SegmentedControl::create({ "Date", "Name" }, { 10, 140, 180, 24 });
    sort->setSelectedSegmentIndex(0);
    sort->setTintColor(Color::rgb255(255, 37, 80));
    root->addSubview(sort);

    // A frosted panel over the card's edge, with a label in its content view.
    auto panel = UI::VisualEffectView::create(
        UI::BlurEffect::effectWithStyle(UI::BlurEffectStyle::Light), { 130, 70, 70, 44 });
    // The badge fills the panel's whole 70×44 content view, so the centred "3" sits in the panel's
    // middle.
    auto badge = UI::Label::create({ 0, 0, 70, 44 });
    badge->setText("3");
    badge->setTextAlignment(CG::TextAlignment::Center);
    panel->contentView()->addSubview(badge);
    root->addSubview(panel);
    return root;
}

// The committed reference picture `name`.
std::string reference(const std::string& name) { return std::string(KEEPSAKE_RENDER_REFERENCES) + "/" + name; }

TEST(Snapshot, SceneMatchesTheReference)
{
    auto scene = makeScene();
    // Scale 2 doubles the 200×170 scene to 400×340 pixels, checked before comparing.
    auto image = Render::Renderer::snapshot(*scene, 2);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 400);
    ASSERT_EQ(image->pixelHeight(), 340);
    // Compares the scene view itself with the stored reference file.
    keepsake::testing::expectMatchesReference(*scene, reference("scene.png"));
}

// The photo library's grid of a folder's pictures, presented full screen.
TEST(Snapshot, PhotoLibraryPickerMatchesTheReference)
{
    const std::string pictures = keepsake::testing::makeTempDir("pictures");
    const std::pair<const char*, Color> files[] = { { "Blocks.jpg", Color::redColor() },
        { "Painting.png", Color::rgb255(40, 120, 220) }, { "Sandpit.png", Color::rgb255(230, 190, 60) } };
    // Three solid 6×4 pictures are written into the temporary folder that serves as the photo
    // library.
    for (const auto& [name, color] : files)
        ASSERT_TRUE(
            CG::Image::imageWithColor(color, { 6, 4 }, 1)->PNGRepresentation()->writeToFile(pictures + "/" + name));
    ::setenv("KEEPSAKE_PHOTO_LIBRARY", pictures.c_str(), 1);
    auto window = UI::Window::create();
    auto screen = UI::ViewController::create();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto picker = UI::ImagePickerController::create();
    picker->setSourceType(UI::ImagePickerControllerSourceType::PhotoLibrary);
    screen->presentViewController(picker, false);
    // The order matters: run the main loop so the presentation happens, then lay out. Then wait
    // for the background preview work, run the loop again so its results arrive, and lay out once
    // more so the grid shows the previews.
    NS::RunLoop::main().runUntilIdle();
    window->layoutPass();
    NS::waitForBackgroundIdle(); // the previews
    NS::RunLoop::main().runUntilIdle();
    window->layoutPass();
    ::unsetenv("KEEPSAKE_PHOTO_LIBRARY");
    keepsake::testing::expectMatchesReference(*window, reference("photo-library.png"));
    // Resets the shared application so this window and presented picker don't carry into later
    // tests.
    UI::Application::sharedApplication().reset();
}

// Names as teachers type them: letters DejaVu has stay DejaVu's; emoji and other scripts come from the fallback
// faces (colour emoji, Noto) rather than as boxes.
TEST(Snapshot, EmojiAndEveryScriptShowAsLetters)
{
    auto root = UI::View::create({ 0, 0, 200, 120 });
    root->setBackgroundColor(Color::whiteColor());
    const char* names[] = { "Zoë Ångström 😀", "Chloé 🎨🦋🌈", "अनन्या · مريم", "Łukasz Ñúñez ☺" };
    for (int i = 0; i < 4; ++i) {
        // Four 26-point-tall labels placed 28 points apart from y 6, which fits in the 120-point
        // root.
        auto label = UI::Label::create({ 8, 6.0 + i * 28, 184, 26 });
        label->setText(std::string(names[i]));
        label->setFont(*CG::Font::fontWithName("HelveticaNeue", 16));
        root->addSubview(label);
    }
    // Compares the labels against `names.png`.
    keepsake::testing::expectMatchesReference(*root, reference("names.png"));
}

} // namespace
