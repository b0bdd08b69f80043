/*
 * Checks the renderer piece by piece. The cases cover where each content mode places content, and
 * pixel probes of snapshots with clipping, rounded corners, borders, alpha, hidden views, sibling
 * order and a shifted bounds origin. They also cover layer contents stretched or letterboxed,
 * table-cell separators, a content drawer registered from outside, and the opaque window and
 * zero-size view cases. `expectPixels` compares each probed channel within 0.02 and names the
 * failing coordinate.
 */
#include <Render/Renderer.h>

#include <UI/TableView.h>
#include <UI/TableViewCell.h>
#include <UI/View.h>
#include <UI/Window.h>

#include <gtest/gtest.h>

namespace {

using CG::Color;
using UI::ContentMode;

TEST(Renderer, ContentRectFollowsTheContentMode)
{
    // The bounds start at 10,20, so every expected rect includes that offset.
    const CG::Rect bounds { 10, 20, 100, 50 };
    struct Case {
        ContentMode mode;
        CG::Size content;
        CG::Rect expected;
    };
    // Traced for 100×50 bounds. AspectFit 20×20 uses scale min(5, 2.5) = 2.5, giving 50×50 at x 10
    // + 25 = 35. AspectFill uses scale 5, giving 100×100 at y 20 − 25 = −5. AspectFit 400×100 uses
    // scale 0.25, giving 100×25 at y 20 + 12.5 = 32.5. Center places 20×10 at 10 + 40 and 20 + 20.
    // BottomRight places it at 10 + 80 and 20 + 40. A zero dimension falls back to the bounds.
    const Case cases[] = {
        { ContentMode::ScaleToFill, { 10, 10 }, bounds },
        { ContentMode::ScaleAspectFit, { 20, 20 }, { 35, 20, 50, 50 } },
        { ContentMode::ScaleAspectFill, { 20, 20 }, { 10, -5, 100, 100 } },
        { ContentMode::ScaleAspectFit, { 400, 100 }, { 10, 32.5, 100, 25 } },
        { ContentMode::Center, { 20, 10 }, { 50, 40, 20, 10 } },
        { ContentMode::TopLeft, { 20, 10 }, { 10, 20, 20, 10 } },
        { ContentMode::BottomRight, { 20, 10 }, { 90, 60, 20, 10 } },
        { ContentMode::ScaleAspectFill, { 0, 10 }, bounds }, // nothing to scale
    };
    for (const auto& c : cases)
        EXPECT_EQ(Render::contentRect(c.mode, c.content, bounds), c.expected) << int(c.mode);
}

// Pixel probes of a snapshot at scale 1.
struct Probe {
    // Coordinates are snapshot pixels, which equal points only at scale 1.
    int x, y;
    Color expected;
};

void expectPixels(const CG::Image& image, std::initializer_list<Probe> probes)
{
    for (const auto& p : probes) {
        auto actual = image.pixelAt(p.x, p.y);
        EXPECT_NEAR(actual.red, p.expected.red, 0.02) << p.x << "," << p.y;
        EXPECT_NEAR(actual.green, p.expected.green, 0.02) << p.x << "," << p.y;
        EXPECT_NEAR(actual.blue, p.expected.blue, 0.02) << p.x << "," << p.y;
        EXPECT_NEAR(actual.alpha, p.expected.alpha, 0.02) << p.x << "," << p.y;
    }
}

TEST(Renderer, DrawsTheTreeInOrderWithClipsBordersAndAlpha)
{
    auto root = UI::View::create({ 0, 0, 100, 100 });
    root->setBackgroundColor(Color::whiteColor());

    // A rounded, masking card whose child overflows it; a border over both.
    auto card = UI::View::create({ 10, 10, 40, 40 });
    card->setBackgroundColor(Color::rgba(0, 0, 1));
    // The corner radius of 10 together with `setClipsToBounds` clips both the card's fill and its
    // child to the rounded shape.
    card->layer()->setCornerRadius(10);
    card->setClipsToBounds(true);
    card->layer()->setBorderWidth(2);
    card->layer()->setBorderColor(Color::blackColor());
    // At 20,20 inside the card, the child covers root 30–90, but the card clips it to 30–50.
    auto overflow = UI::View::create({ 20, 20, 60, 60 });
    overflow->setBackgroundColor(Color::redColor());
    card->addSubview(overflow);
    root->addSubview(card);

    auto hidden = UI::View::create({ 60, 60, 30, 30 });
    hidden->setBackgroundColor(Color::blackColor());
    // The hidden black view overlaps the scroller. The white probe at 65,70 shows it is not drawn
    // at all.
    hidden->setHidden(true);
    root->addSubview(hidden);

    auto faded = UI::View::create({ 60, 10, 30, 30 });
    faded->setBackgroundColor(Color::blackColor());
    // Black at alpha 0.5 over white must come out as 50 % grey.
    faded->setAlpha(0.5);
    root->addSubview(faded);

    // Two overlapping siblings: the later one is on top.
    auto below = UI::View::create({ 10, 60, 30, 30 });
    below->setBackgroundColor(Color::redColor());
    auto above = UI::View::create({ 20, 70, 30, 30 });
    above->setBackgroundColor(Color::rgba(0, 1, 0));
    root->addSubview(below);
    root->addSubview(above);

    // A scrolled container shows its content shifted up.
    auto scroller = UI::View::create({ 60, 60, 30, 30 });
    scroller->setClipsToBounds(true);
    // The bounds origin of 0,15 shifts content up 15 points. Root row 62 shows content row 62 − 60
    // + 15 = 17. Root row 70 would be content row 25, past the 20-point content, so the white root
    // shows there.
    scroller->layer()->setBoundsOrigin({ 0, 15 });
    auto content = UI::View::create({ 0, 0, 30, 20 });
    content->setBackgroundColor(Color::rgba(1, 1, 0));
    scroller->addSubview(content);
    root->addSubview(scroller);

    auto image = Render::Renderer::snapshot(*root, 1);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 100);
    const Color blue = Color::rgba(0, 0, 1), red = Color::redColor(), green = Color::rgba(0, 1, 0);
    // In root pixels: 11,11 lies outside the radius-10 corner of the card at 10,10. 40,40 is
    // inside the child, which starts at 30,30. 10,30 is on the 2-point left border. 30,49 is on
    // the bottom border, over the child. 25,75 lies where the two siblings overlap.
    expectPixels(*image,
        {
            { 11, 11, Color::whiteColor() }, // outside the rounded corner
            { 20, 20, blue }, { 40, 40, red }, // the child inside the card
            { 55, 45, Color::whiteColor() }, // the child clipped by the card
            { 10, 30, Color::blackColor() }, // border on top
            { 30, 49, Color::blackColor() }, // border over the child too
            { 75, 25, Color::white(0.5) }, // half-transparent black over white
            { 15, 65, red }, { 25, 75, green }, { 65, 62, Color::rgba(1, 1, 0) }, // content row 17 shown at the top
            { 65, 70, Color::whiteColor() }, // below the content
        });
}

TEST(Renderer, LayerContentsFillTheLayerButMoviesKeepTheirShape)
{
    auto root = UI::View::create({ 0, 0, 40, 20 });
    // A 10×10 picture in a 20×10 layer with default gravity is stretched to fill the layer.
    auto frame = CG::Image::imageWithColor(Color::redColor(), { 10, 10 }, 1);
    auto plain = CA::Layer::create();
    plain->setFrame({ 0, 0, 20, 10 });
    plain->setContents(frame);
    // A movie's layer keeps its picture's shape (as the media module's player layer does).
    auto movie = CA::Layer::create();
    // Letterbox fits the 20×10 picture into the 20×20 layer at scale 1, centred vertically. Red
    // runs from row 5 to row 15, and rows 2 and 17 stay clear.
    movie->setContentsGravity(CA::Layer::ContentsGravity::Letterbox);
    movie->setFrame({ 20, 0, 20, 20 });
    movie->setContents(CG::Image::imageWithColor(Color::redColor(), { 20, 10 }, 1));
    root->layer()->addSublayer(plain);
    root->layer()->addSublayer(movie);
    // The root has no background colour, so uncovered pixels are clear.
    auto image = Render::Renderer::snapshot(*root, 1);
    expectPixels(*image,
        {
            { 1, 1, Color::redColor() },
            { 18, 8, Color::redColor() }, // stretched to the whole layer
            { 30, 2, Color::clearColor() }, // letterbox above the movie picture
            { 30, 10, Color::redColor() },
            { 30, 17, Color::clearColor() },
        });
}

TEST(Renderer, TableCellsGetSeparatorsUnlessTurnedOff)
{
    auto table = UI::TableView::create({ 0, 0, 40, 40 });
    table->setSeparatorColor(Color::redColor());
    auto cell = UI::TableViewCell::create();
    cell->setFrame({ 0, 0, 40, 20 });
    cell->setBackgroundColor(Color::whiteColor());
    table->addSubview(cell);
    // At scale 2 the 20-point cell ends at pixel row 40, so row 39 is its last. Red at x 40 but
    // white at x 20 and at row 37 means a thin line that does not reach the left edge.
    auto image = Render::Renderer::snapshot(*table, 2);
    expectPixels(
        *image, { { 40, 39, Color::redColor() }, { 20, 39, Color::whiteColor() }, { 40, 37, Color::whiteColor() } });
    table->setSeparatorStyle(UI::TableViewCellSeparatorStyle::None);
    // After turning separators off, the same pixel shows the cell's white.
    expectPixels(*Render::Renderer::snapshot(*table, 2), { { 40, 39, Color::whiteColor() } });
}

// A view kind of another module, drawn by a drawer that module adds.
class Swatch : public UI::View {
public:
    static std::shared_ptr<Swatch> create(const CG::Rect& frame) { return adopt(new Swatch(frame)); }

private:
    explicit Swatch(const CG::Rect& frame)
        : View(frame)
    {
    }
};

TEST(Renderer, AddedDrawersDrawTheirOwnViews)
{
    // The drawer returns false for any layer whose delegate is not a `Swatch`, so other views draw
    // as usual. Returning true means it handled the layer.
    Render::Renderer::addContentDrawer([](CG::Context& context, const CA::Layer& layer) {
        if (!dynamic_cast<const Swatch*>(layer.delegate()))
            return false;
        // Fills the left half in layer coordinates. A 20-point width gives x 0–10, so probe x 2 is
        // green and x 15 stays clear.
        context.fillRect({ 0, 0, layer.frame().width() / 2, layer.frame().height() }, Color::rgba(0, 1, 0));
        return true;
    });
    auto root = UI::View::create({ 0, 0, 20, 10 });
    root->addSubview(Swatch::create({ 0, 0, 20, 10 }));
    auto image = Render::Renderer::snapshot(*root, 1);
    expectPixels(*image, { { 2, 5, Color::rgba(0, 1, 0) }, { 15, 5, Color::clearColor() } });
}

TEST(Renderer, WindowSnapshotIsOpaqueAndEmptyViewsGiveNothing)
{
    auto window = UI::Window::create({ 0, 0, 20, 10 });
    auto image = Render::Renderer::snapshot(*window, 2);
    ASSERT_TRUE(image);
    // 20 points at scale 2 make 40 pixels.
    EXPECT_EQ(image->pixelWidth(), 40);
    // A window with no background colour still snapshots as opaque black.
    EXPECT_EQ(image->pixelAt(5, 5), Color::blackColor());
    // A zero-width view gives no image at all.
    EXPECT_FALSE(Render::Renderer::snapshot(*UI::View::create({ 0, 0, 0, 10 }), 1));
}

} // namespace
