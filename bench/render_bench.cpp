// Drawing a screen of photo tiles through the view tree, beside raw Cairo painting the same pictures into a
// bitmap of the same size (cold first frames and warm frames apart, in interleaved rounds); and a photo's JPEG
// encoding beside a bare libjpeg-turbo compression.
#include <CG/Context.h>
#include <CG/Image.h>
#include <Host/WindowHost.h>
#include <NS/RunLoop.h>
#include <Render/Renderer.h>
#include <UI/Application.h>
#include <UI/CollectionView.h>
#include <UI/CollectionViewCell.h>
#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/ViewController.h>
#include <UI/VisualEffectView.h>
#include <UI/Window.h>

#include "rounds.h"
#include "timing.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <turbojpeg.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int tiles = 12;
double s_seconds[6] = {}; // jpeg, raw jpeg, tile first show, raw 1/8 decode, turned, upright
std::size_t s_tileBytes = 0;

std::vector<std::uint8_t> photoPixels(int w, int h)
{
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &px[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint8_t(x * 255 / w);
            p[1] = std::uint8_t((x ^ y) & 0xFF);
            p[2] = std::uint8_t(y * 255 / h);
            p[3] = 255;
        }
    return px;
}

// A 12-megapixel camera photo (4000 × 3000) as JPEG, made once.
const NS::Data& cameraPhoto()
{
    static const NS::Data jpeg
        = *CG::Image::createWithPixels(4000, 3000, photoPixels(4000, 3000))->JPEGRepresentation(0.9);
    return jpeg;
}

CG::Rect tileFrame(int i)
{
    const double side = (375.0 - 6) / 3;
    return { (i % 3) * (side + 3), 64 + (i / 3) * 151.0, side, 148 };
}

// The grid of photo tiles with a child's name on each; the names are handed back.
std::vector<std::shared_ptr<UI::Label>> addTiles(UI::View& parent)
{
    std::vector<std::shared_ptr<UI::Label>> names;
    for (int i = 0; i < tiles; ++i) {
        auto tile = UI::ImageView::create(tileFrame(i));
        tile->setImage(CG::Image::createWithPixels(600, 600, photoPixels(600, 600)));
        tile->setContentMode(UI::ContentMode::ScaleAspectFill);
        tile->setClipsToBounds(true);
        tile->layer()->setCornerRadius(4);
        auto name = UI::Label::create({ 0, 120, tile->frame().width(), 28 });
        name->setText("Student " + std::to_string(i + 1));
        name->setTextAlignment(CG::TextAlignment::Center);
        tile->addSubview(name);
        parent.addSubview(tile);
        names.push_back(name);
    }
    return names;
}

// The tile screen drawn whole into a new picture, through the view tree and by raw Cairo, in interleaved rounds.
// Cold: the first frame of a screen just built, whose photos were never drawn (each is scaled down to its tile
// then). Warm: the same screen drawn again. The raw reference paints the same photos the way a person writing
// Cairo by hand would: cold, each photo made into a Cairo surface and painted scaled into its tile (Cairo's
// default filter); warm, copies already scaled to the tiles' pixels painted one to one. It draws neither the
// names, the rounded corners nor the blurred bar.
constexpr int ScreenRounds = 15, WarmFramesPerRound = 5;
bench::Series s_coldTree, s_coldRaw, s_warmTree, s_warmRaw;

std::shared_ptr<UI::View> treeScreen()
{
    auto root = UI::View::create({ 0, 0, 375, 667 });
    root->setBackgroundColor(CG::Color::white(0.94));
    addTiles(*root);
    root->addSubview(UI::VisualEffectView::create(UI::BlurEffect {}, { 0, 600, 375, 67 }));
    return root;
}

// The photos as Cairo surfaces (premultiplied ARGB), from their RGBA pixels.
std::vector<cairo_surface_t*> photoSurfaces(const std::vector<std::uint8_t>& px, int side)
{
    std::vector<cairo_surface_t*> surfaces;
    for (int t = 0; t < tiles; ++t) {
        cairo_surface_t* photo = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
        cairo_surface_flush(photo);
        auto* data = cairo_image_surface_get_data(photo);
        const int stride = cairo_image_surface_get_stride(photo);
        for (int y = 0; y < side; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
            const std::uint8_t* src = &px[std::size_t(y) * side * 4];
            for (int x = 0; x < side; ++x, src += 4)
                row[x] = 0xFF000000u | (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) | src[2];
        }
        cairo_surface_mark_dirty(photo);
        surfaces.push_back(photo);
    }
    return surfaces;
}

// The screen's background and tiles painted into a new 750 × 1334 picture; each photo covers its tile.
void paintRaw(const std::vector<cairo_surface_t*>& photos, int side)
{
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 750, 1334);
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, 2, 2);
    cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
    cairo_paint(cr);
    for (int i = 0; i < tiles; ++i) {
        auto r = tileFrame(i);
        cairo_save(cr);
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        cairo_clip(cr);
        double s = std::max(r.width(), r.height()) / side;
        cairo_translate(cr, r.midX() - side / 2.0 * s, r.midY() - side / 2.0 * s);
        cairo_scale(cr, s, s);
        cairo_set_source_surface(cr, photos[std::size_t(i)], 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}

void ScreenThroughTreeAndRawCairo(benchmark::State& state)
{
    const auto px = photoPixels(600, 600);
    // The photos already scaled to the pixels they cover at 2× (148 points tall: 296 pixels), for warm frames.
    const int scaledSide = 296;
    std::vector<cairo_surface_t*> scaled;
    {
        auto big = photoSurfaces(px, 600);
        for (auto* photo : big) {
            cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, scaledSide, scaledSide);
            cairo_t* cr = cairo_create(small);
            cairo_scale(cr, double(scaledSide) / 600, double(scaledSide) / 600);
            cairo_set_source_surface(cr, photo, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            scaled.push_back(small);
            cairo_surface_destroy(photo);
        }
    }
    for (auto _ : state)
        for (int round = 0; round < ScreenRounds; ++round) {
            auto root = treeScreen();
            s_coldTree.time([&](bench::Stopwatch&) { benchmark::DoNotOptimize(Render::Renderer::snapshot(*root, 2)); });
            s_coldRaw.time([&](bench::Stopwatch&) {
                auto photos = photoSurfaces(px, 600);
                paintRaw(photos, 600);
                for (auto* photo : photos)
                    cairo_surface_destroy(photo);
            });
            s_warmTree.time([&](bench::Stopwatch&) {
                for (int frame = 0; frame < WarmFramesPerRound; ++frame)
                    benchmark::DoNotOptimize(Render::Renderer::snapshot(*root, 2));
            });
            s_warmRaw.time([&](bench::Stopwatch&) {
                for (int frame = 0; frame < WarmFramesPerRound; ++frame)
                    paintRaw(scaled, scaledSide);
            });
        }
    for (auto* photo : scaled)
        cairo_surface_destroy(photo);
}

// The same screen kept in a frame buffer: redrawn with nothing changed, with one tile's name changed, and
// that one tile drawn alone.
double s_frameSeconds[3] = {}; // unchanged, one tile changed, the tile alone
std::uint64_t s_unchangedLayers = 0;

std::shared_ptr<UI::Window> tileScreen(std::vector<std::shared_ptr<UI::Label>>& names)
{
    auto window = UI::Window::create({ 0, 0, 375, 667 });
    window->setBackgroundColor(CG::Color::white(0.94));
    names = addTiles(*window);
    return window;
}

void ScreenFrameUnchanged(benchmark::State& state)
{
    std::vector<std::shared_ptr<UI::Label>> names;
    auto window = tileScreen(names);
    Render::FrameBuffer frames;
    frames.update(*window, 2);
    const auto layers = frames.layersDrawn();
    timed(state, s_frameSeconds[0], [&] { benchmark::DoNotOptimize(frames.update(*window, 2)); });
    s_unchangedLayers = frames.layersDrawn() - layers;
    state.counters["layers drawn"] = double(s_unchangedLayers);
}

void ScreenFrameOneTileChanged(benchmark::State& state)
{
    std::vector<std::shared_ptr<UI::Label>> names;
    auto window = tileScreen(names);
    Render::FrameBuffer frames;
    frames.update(*window, 2);
    int n = 0;
    timed(state, s_frameSeconds[1], [&] {
        names[4]->setText("Student " + std::to_string(++n % 2));
        benchmark::DoNotOptimize(frames.update(*window, 2));
    });
}

void OneTileAlone(benchmark::State& state)
{
    std::vector<std::shared_ptr<UI::Label>> names;
    auto window = tileScreen(names);
    auto* tile = names[4]->superview();
    Render::Renderer::snapshot(*tile, 2); // its picture scaled once, as on the screen
    int n = 0;
    timed(state, s_frameSeconds[2], [&] {
        names[4]->setText("Student " + std::to_string(++n % 2));
        benchmark::DoNotOptimize(Render::Renderer::snapshot(*tile, 2));
    });
}

// The first full frame of a 375 × 667 window at 2× (750 × 1334 pixels): an empty window, and the tile screen
// with a navigation bar and a blurred toolbar, each drawn whole into a new picture, beside raw Cairo filling a
// bitmap of that size once.
double s_firstFrameSeconds[3] = {}; // empty window, tile screen, raw fill

void FirstFrameEmptyWindow(benchmark::State& state)
{
    auto window = UI::Window::create({ 0, 0, 375, 667 });
    window->setBackgroundColor(CG::Color::whiteColor());
    timed(state, s_firstFrameSeconds[0], [&] { benchmark::DoNotOptimize(Render::Renderer::snapshot(*window, 2)); });
}

void FirstFrameTileScreen(benchmark::State& state)
{
    std::vector<std::shared_ptr<UI::Label>> names;
    auto window = tileScreen(names);
    window->addSubview(UI::VisualEffectView::create(UI::BlurEffect {}, { 0, 623, 375, 44 }));
    Render::Renderer::snapshot(*window, 2); // the photos scaled once, as on the screen
    timed(state, s_firstFrameSeconds[1], [&] { benchmark::DoNotOptimize(Render::Renderer::snapshot(*window, 2)); });
}

void FirstFrameRawFill(benchmark::State& state)
{
    timed(state, s_firstFrameSeconds[2], [&] {
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 750, 1334);
        cairo_t* cr = cairo_create(target);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
        cairo_destroy(cr);
        cairo_surface_destroy(target);
    });
}

// A desktop window (SDL's dummy video driver unless another is set) showing the tile screen: the frames it
// presents and the processor time it takes over one idle second after its first frame.
std::uint64_t s_idleFrames = ~0ull;
double s_idleCpuMs = -1;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void IdleWindow(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    auto& application = UI::Application::sharedApplication();
    std::vector<std::shared_ptr<UI::Label>> names;
    auto window = tileScreen(names);
    auto controller = UI::ViewController::create();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    for (auto& tile : std::vector<std::shared_ptr<UI::View>>(window->subviews().begin(), window->subviews().end()))
        controller->view()->addSubview(tile);
    for (auto _ : state) {
        std::uint64_t framesAtStart = 0;
        double cpuAtStart = 0;
        auto& loop = NS::RunLoop::main();
        auto start = loop.scheduleTimer(std::chrono::milliseconds(300), false, [&] {
            framesAtStart = Host::WindowHost::framesPresented();
            cpuAtStart = cpuSeconds();
        });
        auto end = loop.scheduleTimer(std::chrono::milliseconds(1300), false, [&] {
            s_idleFrames = Host::WindowHost::framesPresented() - framesAtStart;
            s_idleCpuMs = (cpuSeconds() - cpuAtStart) * 1e3;
            application.terminate();
        });
        if (Host::WindowHost::run(application) != 0) {
            state.SkipWithError("no window could be opened");
            break;
        }
    }
    state.counters["frames over an idle second"] = double(s_idleFrames);
    state.counters["cpu ms"] = s_idleCpuMs;
}

void PhotoJPEG(benchmark::State& state)
{
    auto photo = CG::Image::createWithPixels(1600, 1200, photoPixels(1600, 1200));
    timed(state, s_seconds[0], [&] { benchmark::DoNotOptimize(photo->JPEGRepresentation(0.9)); });
}

void PhotoRawJPEG(benchmark::State& state)
{
    auto px = photoPixels(1600, 1200);
    tjhandle tj = tjInitCompress();
    timed(state, s_seconds[1], [&] {
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, px.data(), 1600, 1600 * 4, 1200, TJPF_RGBA, &out, &size, TJSAMP_420, 90, TJFLAG_ACCURATEDCT);
        benchmark::DoNotOptimize(out);
        tjFree(out);
    });
    tjDestroy(tj);
}

// A tile of 123 × 148 points at 2× first showing a 12 MP photo: decoded for the tile's pixels, then drawn.
void TileFirstShow(benchmark::State& state)
{
    const auto& jpeg = cameraPhoto();
    auto tile = UI::ImageView::create({ 0, 0, 123, 148 });
    tile->setContentMode(UI::ContentMode::ScaleAspectFill);
    tile->setClipsToBounds(true);
    timed(state, s_seconds[2], [&] {
        auto image = CG::Image::decode(jpeg, { 123 * 2, 148 * 2 }, 2);
        tile->setImage(image);
        benchmark::DoNotOptimize(Render::Renderer::snapshot(*tile, 2));
        // What the tile holds: the decoded pixels and the premultiplied copy drawing keeps.
        s_tileBytes = image->pixels().size() * 2;
    });
    state.counters["bytes held"] = double(s_tileBytes);
}

// The floor: libjpeg-turbo decoding the same file at 1/8 scale, nothing else.
void TileRawEighthDecode(benchmark::State& state)
{
    const auto& jpeg = cameraPhoto();
    tjhandle tj = tjInitDecompress();
    std::vector<std::uint8_t> out(500 * 375 * 4);
    timed(state, s_seconds[3], [&] {
        tjDecompress2(tj, jpeg.span().data(), jpeg.length(), out.data(), 500, 500 * 4, 375, TJPF_RGBA, 0);
        benchmark::DoNotOptimize(out.data());
    });
    tjDestroy(tj);
}

// A 12 MP photo turned a quarter (EXIF 6) encoded upright, beside the same photo stored upright.
void PhotoJPEGTurned(benchmark::State& state)
{
    auto photo = CG::Image::createWithPixels(4000, 3000, photoPixels(4000, 3000), 1, CG::ImageOrientation::Right);
    timed(state, s_seconds[4], [&] { benchmark::DoNotOptimize(photo->JPEGRepresentation(0.9)); });
}

void PhotoJPEGUpright(benchmark::State& state)
{
    auto photo = CG::Image::createWithPixels(4000, 3000, photoPixels(4000, 3000));
    timed(state, s_seconds[5], [&] { benchmark::DoNotOptimize(photo->JPEGRepresentation(0.9)); });
}

// A grid of items in thirds, scrolled one row per frame: the layout pass and the drawing of what shows.
class GridItems : public NS::Object, public UI::CollectionViewDataSource {
public:
    int count = 0;
    int numberOfSectionsInCollectionView(UI::CollectionView&) override { return 1; }
    int numberOfItemsInSection(UI::CollectionView&, int) override { return count; }
    std::shared_ptr<UI::CollectionViewCell> cellForItemAtIndexPath(
        UI::CollectionView& view, const NS::IndexPath& path) override
    {
        return view.dequeueReusableCellWithReuseIdentifier("Tile", path);
    }
};

double s_gridSeconds[3] = {}; // 10, 10,000, 100,000 items
const int s_gridCounts[3] = { 10, 10'000, 100'000 };

void GridFrame(benchmark::State& state)
{
    const int which = int(state.range(0));
    auto items = std::make_shared<GridItems>();
    items->count = s_gridCounts[which];
    auto grid = UI::CollectionView::create({ 0, 0, 375, 300 });
    grid->registerCellFactory(
        [] {
            auto cell = UI::CollectionViewCell::create({ 0, 0, 123, 148 });
            cell->setBackgroundColor(CG::Color::white(0.8));
            return cell;
        },
        "Tile");
    auto layout = UI::CollectionViewFlowLayout::create();
    layout->setItemSize({ 123, 148 });
    layout->setMinimumInteritemSpacing(3);
    layout->setMinimumLineSpacing(3);
    grid->setCollectionViewLayout(layout);
    grid->setDataSource(items);
    grid->reloadData();
    double y = 0;
    timed(state, s_gridSeconds[which], [&] {
        // A row down, then back, so every count scrolls the same few items.
        y = y > 0 ? 0 : 151;
        grid->setContentOffset({ 0, y });
        grid->layoutIfNeeded();
        benchmark::DoNotOptimize(Render::Renderer::snapshot(*grid, 1));
    });
    state.counters["items"] = items->count;
}

}

BENCHMARK(GridFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(TileFirstShow)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(TileRawEighthDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(PhotoJPEGTurned)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(PhotoJPEGUpright)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(ScreenThroughTreeAndRawCairo)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PhotoJPEG)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(PhotoRawJPEG)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(ScreenFrameUnchanged)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(ScreenFrameOneTileChanged)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(OneTileAlone)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(FirstFrameEmptyWindow)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(FirstFrameTileScreen)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(FirstFrameRawFill)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(IdleWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    NS::RunLoop::main().bindToCurrentThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!s_coldRaw.wall.empty()) {
        bench::printRatio("tile screen, cold first frame through the view tree / raw Cairo",
            bench::ratioByRound(s_coldTree.wall, s_coldRaw.wall));
        bench::printTime("cold, view tree", s_coldTree.wallSpread());
        bench::printTime("cold, raw Cairo", s_coldRaw.wallSpread());
        bench::printRatio("tile screen, warm frame through the view tree / raw Cairo",
            bench::ratioByRound(s_warmTree.wall, s_warmRaw.wall));
        bench::printTime("5 warm frames, view tree", s_warmTree.wallSpread());
        bench::printTime("5 warm frames, raw Cairo", s_warmRaw.wallSpread());
    }
    if (s_seconds[1] > 0)
        std::printf("photo JPEG representation / raw libjpeg-turbo: %.2f\n", s_seconds[0] / s_seconds[1]);
    if (s_seconds[3] > 0)
        std::printf("12 MP photo in a 123x148 tile, first show / raw 1/8-scale decode: %.2f (%.2f MB held per tile)\n",
            s_seconds[2] / s_seconds[3], double(s_tileBytes) / (1024 * 1024));
    if (s_gridSeconds[0] > 0)
        std::printf("collection layout and draw per frame: %d items %.3f ms, %d items %.3f ms, %d items %.3f ms;"
                    " largest / smallest %.2f\n",
            s_gridCounts[0], s_gridSeconds[0] * 1e3, s_gridCounts[1], s_gridSeconds[1] * 1e3, s_gridCounts[2],
            s_gridSeconds[2] * 1e3, s_gridSeconds[2] / s_gridSeconds[0]);
    if (s_frameSeconds[2] > 0)
        std::printf("12-tile screen redrawn unchanged: %.4f ms, %llu layers drawn; one tile changed / that tile alone: "
                    "%.3f ms / %.3f ms = %.2f\n",
            s_frameSeconds[0] * 1e3, (unsigned long long)s_unchangedLayers, s_frameSeconds[1] * 1e3,
            s_frameSeconds[2] * 1e3, s_frameSeconds[1] / s_frameSeconds[2]);
    if (s_firstFrameSeconds[2] > 0)
        std::printf("first full frame at 750x1334: empty window %.2f ms, tile screen %.2f ms; raw Cairo fill %.2f ms\n",
            s_firstFrameSeconds[0] * 1e3, s_firstFrameSeconds[1] * 1e3, s_firstFrameSeconds[2] * 1e3);
    if (s_idleCpuMs >= 0)
        std::printf("idle desktop window: %llu frames over an idle second, %.1f ms of processor time\n",
            (unsigned long long)s_idleFrames, s_idleCpuMs);
    if (s_seconds[5] > 0)
        std::printf("12 MP JPEG encode turned a quarter / upright: %.2f\n", s_seconds[4] / s_seconds[5]);
    return 0;
}
