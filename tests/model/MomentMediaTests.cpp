#include "MomentMediaFixture.h"

#include "model/Student.h"

#include <NS/RunLoop.h>

using Cloud::testing::Operation;

namespace {

// A moment as a fresh fetch gives it: "momentData" is a stored file whose bytes are not in memory.
std::shared_ptr<Moment> fetchedMoment(int mediaType, const std::string& name, const std::string& url)
{
    auto moment = Moment::create();
    moment->setObject(mediaType, "mediaType");
    moment->setObject(Cloud::File::stored(name, url), "momentData");
    return moment;
}

// The URL the store gave these bytes.
std::string storedURL(const NS::Data& bytes)
{
    auto holder = Moment::create();
    auto file = Cloud::File::fileWithData(bytes);
    holder->setObject(file, "momentData");
    EXPECT_TRUE(holder->save());
    return file->url().value();
}

bool isRed(const CG::Color& c) { return c.red > 0.7 && c.green < 0.3 && c.blue < 0.3; }

}

// Nothing to download or draw: both operations answer before they return, and nothing more happens later.
TEST_F(MomentMediaTest, AnswersAtOnceWhenNothingHasToBeLoaded)
{
    signUp();
    auto picture = photo();
    auto movie = Cloud::File::stored("video.mov", storedURL(NS::Data::fromString("movie")));
    struct Case {
        const char* name;
        std::function<void(Moment&)> prepare;
        CG::ImagePtr image;
        std::shared_ptr<Cloud::File> file;
    } cases[] = {
        { "nothing stored", [](Moment&) {}, nullptr, nullptr },
        { "a cached picture", [&](Moment& m) { m.setImage(picture); }, picture, nullptr },
        { "a video whose file was asked for",
            [&](Moment& m) {
                m.setObject(1, "mediaType");
                m.setObject(movie, "momentData");
                m.setVideoFile(movie);
            },
            nullptr, movie },
        { "media that is no file", [](Moment& m) { m.setObject("movie", "momentData"); }, nullptr, nullptr },
        { "a video not uploaded yet",
            [](Moment& m) {
                m.setObject(1, "mediaType");
                m.setObject(Cloud::File::fileWithName("video.mov", NS::Data::fromString("movie")), "momentData");
            },
            nullptr, nullptr },
    };
    for (auto& c : cases) {
        auto forImage = Moment::create(), forVideo = Moment::create();
        c.prepare(*forImage);
        c.prepare(*forVideo);
        Answer<CG::ImagePtr> image;
        Answer<std::shared_ptr<Cloud::File>> video;
        forImage->image(image.callback());
        forVideo->video(video.callback());
        EXPECT_EQ(image.calls, 1) << c.name;
        EXPECT_EQ(image.value, c.image) << c.name;
        EXPECT_EQ(video.calls, 1) << c.name;
        EXPECT_EQ(video.value, c.file) << c.name;
        forImage->image(nullptr); // an absent callback is fine
        NS::waitForBackgroundIdle();
        NS::RunLoop::main().runUntilIdle();
        EXPECT_EQ(image.calls + video.calls, 2) << c.name;
    }
}

// A photo is downloaded once and cached; a failed download or bytes that are no picture give nothing, cache
// nothing, and the next ask downloads again.
TEST_F(MomentMediaTest, PhotoIsDownloadedOnceAndFailuresAreRetried)
{
    signUp();
    auto jpeg = photo()->JPEGRepresentation(0.9).value();
    struct Case {
        const char* name;
        NS::Data bytes;
        bool failDownload;
        bool decodes;
        const char* line;
    } cases[] = {
        { "a photo", jpeg, false, true, "" },
        { "a failed download", jpeg, true, false, "error getting" },
        { "bytes that are no picture", NS::Data::fromString("\xff\xd8 not really a JPEG"), false, false, "" },
    };
    for (auto& c : cases) {
        auto moment = fetchedMoment(0, "", storedURL(c.bytes));
        if (c.failDownload)
            Cloud::testing::failNext(Operation::Download);
        NS::LogCapture log;
        Answer<CG::ImagePtr> first;
        moment->image(first.callback());
        EXPECT_EQ(first.calls, 0) << c.name;
        waitUntil([&] { return first.calls > 0; });
        EXPECT_EQ(first.calls, 1) << c.name;
        EXPECT_EQ(*first.value != nullptr, c.decodes) << c.name;
        EXPECT_EQ(moment->image(), *first.value) << c.name;
        EXPECT_TRUE(*c.line ? log.out().rfind(c.line, 0) == 0 : log.out().empty()) << c.name << ": " << log.out();

        Answer<CG::ImagePtr> second;
        moment->image(second.callback());
        EXPECT_EQ(second.calls, c.decodes ? 1 : 0)
            << c.name << ": answered from the cache only when it holds a picture";
        waitUntil([&] { return second.calls > 0; });
        if (c.decodes) {
            EXPECT_EQ(*second.value, *first.value) << c.name;
        } else if (c.failDownload) {
            ASSERT_TRUE(*second.value) << c.name << ": the retry downloads the photo";
            EXPECT_EQ((*second.value)->pixelWidth(), 8) << c.name;
        }
    }
}

// A photo asked for at a size is decoded only that large and kept for smaller asks; a larger ask decodes again,
// and the whole photo, once cached, serves every size.
TEST_F(MomentMediaTest, PhotoForASizeIsDecodedSmallAndKept)
{
    signUp();
    auto big = CG::Image::createWithPixels(64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 200));
    auto moment = fetchedMoment(0, "", storedURL(big->JPEGRepresentation(0.9).value()));
    Answer<CG::ImagePtr> small;
    moment->image({ 16, 12 }, small.callback());
    waitUntil([&] { return small.calls > 0; });
    ASSERT_TRUE(*small.value);
    EXPECT_EQ((*small.value)->pixelWidth(), 16);
    EXPECT_FALSE(moment->image()) << "a sized picture is not the whole photo";

    Answer<CG::ImagePtr> smaller;
    moment->image({ 8, 6 }, smaller.callback());
    EXPECT_EQ(smaller.calls, 1) << "covered by the kept picture: answered at once";
    EXPECT_EQ(*smaller.value, *small.value);

    Answer<CG::ImagePtr> larger;
    moment->image({ 32, 24 }, larger.callback());
    waitUntil([&] { return larger.calls > 0; });
    ASSERT_TRUE(*larger.value);
    EXPECT_EQ((*larger.value)->pixelWidth(), 32);

    moment->setImage(big);
    Answer<CG::ImagePtr> whole;
    moment->image({ 16, 12 }, whole.callback());
    EXPECT_EQ(whole.calls, 1);
    EXPECT_EQ(*whole.value, big);
}

// The photos of tiles and headers are decoded in the background and handed over on the main thread, whole or
// for a size, for moments and children alike.
TEST_F(MomentMediaTest, PhotosAreDecodedOffTheMainThread)
{
    signUp();
    auto url = storedURL(photo()->JPEGRepresentation(0.9).value());
    struct Case {
        const char* name;
        std::function<void(CG::Size, std::function<void(CG::ImagePtr)>)> ask;
        CG::Size size;
    } cases[] = {
        { "a moment's photo", [&](CG::Size, auto answer) { fetchedMoment(0, "", url)->image(std::move(answer)); }, {} },
        { "a moment's photo for a size",
            [&](CG::Size size, auto answer) { fetchedMoment(0, "", url)->image(size, std::move(answer)); }, { 4, 4 } },
        { "a child's photo",
            [&](CG::Size, auto answer) {
                auto student = Student::create();
                student->setObject(Cloud::File::stored("", url), "studentImage");
                student->image(std::move(answer));
            },
            {} },
        { "a child's photo for a size",
            [&](CG::Size size, auto answer) {
                auto student = Student::create();
                student->setObject(Cloud::File::stored("", url), "studentImage");
                student->image(size, std::move(answer));
            },
            { 4, 4 } },
    };
    for (auto& c : cases) {
        const auto before = CG::testing::mainThreadDecodes();
        Answer<CG::ImagePtr> answer;
        bool onMain = false;
        c.ask(c.size, [&, callback = answer.callback()](CG::ImagePtr picture) mutable {
            onMain = NS::isMainThread();
            callback(std::move(picture));
        });
        waitUntil([&] { return answer.calls > 0; });
        ASSERT_TRUE(*answer.value) << c.name;
        EXPECT_EQ((*answer.value)->pixelWidth(), c.size.width > 0 ? 4 : 8) << c.name;
        EXPECT_TRUE(onMain) << c.name;
        EXPECT_EQ(CG::testing::mainThreadDecodes(), before) << c.name;
    }
}

// A video's thumbnail is its exact first frame, upright, drawn once; it is cached and handed over on the main
// thread. A second ask while it is being drawn answers at once with nothing.
TEST_F(MomentMediaTest, VideoThumbnailIsTheUprightFirstFrame)
{
    signUp();
    Movie movie;
    movie.rotation = 90;
    auto url = storedURL(movieBytes(movie));
    auto moment = fetchedMoment(1, "video.mov", url);
    ASSERT_TRUE(moment->isVideo());

    bool onMain = false;
    CG::ImagePtr cachedWhenCalled;
    Answer<CG::ImagePtr> first, second;
    moment->image([&, callback = first.callback()](CG::ImagePtr image) mutable {
        onMain = NS::isMainThread();
        cachedWhenCalled = moment->image();
        callback(std::move(image));
    });
    moment->image(second.callback());
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(*second.value, nullptr);
    waitUntil([&] { return first.calls > 0; });

    auto thumbnail = *first.value;
    ASSERT_TRUE(thumbnail);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(cachedWhenCalled, thumbnail);
    EXPECT_EQ(thumbnail->pixelWidth(), movie.height) << "turned the way the movie is shown";
    EXPECT_EQ(thumbnail->pixelHeight(), movie.width);
    EXPECT_TRUE(isRed(thumbnail->pixelAt(thumbnail->pixelWidth() / 2, thumbnail->pixelHeight() / 2)))
        << "the first frame, not a later one";
    ASSERT_TRUE(moment->videoFile());
    EXPECT_EQ(moment->videoFile()->url(), url);

    Answer<std::shared_ptr<Cloud::File>> again;
    moment->video(again.callback());
    EXPECT_EQ(again.calls, 1);
    EXPECT_EQ(*again.value, moment->videoFile());
    NS::waitForBackgroundIdle();
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(moment->image(), thumbnail) << "no second thumbnail";
}

// Only movies of our own store are opened; anything else (a device file the media layer would read, another
// host, bytes that are no movie) gives no thumbnail, while the caller still receives the file.
TEST_F(MomentMediaTest, ThumbnailsComeOnlyFromStoredMovies)
{
    signUp();
    auto deviceMovie = writeMovie("recording.mov", {});
    struct Case {
        const char* name;
        std::string url;
    } cases[] = {
        { "a movie on the device", deviceMovie.absoluteString() },
        { "another host", "https://example.com/video.mov" },
        { "a stored file that is no movie", storedURL(NS::Data::fromString("....ftypqt   but nothing after it")) },
    };
    for (auto& c : cases) {
        auto moment = fetchedMoment(1, "video.mov", c.url);
        Answer<CG::ImagePtr> image;
        moment->image(image.callback());
        waitUntil([&] { return image.calls > 0; });
        EXPECT_EQ(*image.value, nullptr) << c.name;
        EXPECT_EQ(moment->videoFile()->url(), c.url) << c.name;
    }
}

// A photo moment asked for its video (as loading a moment for editing does): the still cannot be drawn, and
// that failure never takes away the photo, whichever finishes first.
TEST_F(MomentMediaTest, FailedThumbnailKeepsThePhoto)
{
    signUp();
    auto url = storedURL(photo()->JPEGRepresentation(0.9).value());
    for (bool photoFirst : { true, false }) {
        auto moment = fetchedMoment(0, "", url);
        Answer<CG::ImagePtr> image;
        Answer<std::shared_ptr<Cloud::File>> video;
        if (photoFirst) {
            moment->image(image.callback());
            waitUntil([&] { return image.calls > 0; });
            moment->video(video.callback());
        } else {
            moment->video(video.callback());
            moment->image(image.callback());
        }
        waitUntil([&] { return image.calls > 0 && video.calls > 0; });
        ASSERT_TRUE(*image.value) << photoFirst;
        EXPECT_EQ((*image.value)->pixelWidth(), 8) << photoFirst;
        EXPECT_EQ(moment->image(), *image.value) << photoFirst;
        ASSERT_TRUE(*video.value) << photoFirst;
        EXPECT_EQ((*video.value)->url(), url) << photoFirst;
    }
}
