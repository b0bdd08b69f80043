/*
 * Implements the movie-media fixture's helpers. SetUp installs an AppDelegate on the shared
 * application after the record fixture's own setup. TearDown unwinds in the opposite order: it
 * lets export completions through, waits until none is pending, idles the background and then
 * resets the application. Movies are written with AV::MovieWriter into the Documents directory
 * that documents() finds, and movieBytes turns one into bytes that storedMoment saves as a
 * moment's "momentData" file.
 */
#include "MomentMediaFixture.h"

#include "app/AppDelegate.h"

#include <AV/AssetExportSession.h>
#include <AV/MovieWriter.h>
#include <NS/FileManager.h>
#include <UI/Application.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

void MomentMediaTest::SetUp()
{
    RecordTest::SetUp();
    UI::Application::sharedApplication().setDelegate(AppDelegate::create());
}

void MomentMediaTest::TearDown()
{
    // Held export completions are released before the wait below, which runs until the pending
    // export count reaches zero.
    AV::AssetExportSession::Testing::holdCompletions(false);
    waitForExports();
    NS::waitForBackgroundIdle();
    UI::Application::sharedApplication().reset();
    RecordTest::TearDown();
}

NS::URL MomentMediaTest::documents()
{
    // Takes the last URL the file manager lists for the user's Documents directory.
    return NS::FileManager::defaultManager()
        .URLsForDirectory(NS::SearchPathDirectory::Document, NS::SearchPathDomainMask::User)
        .back();
}

std::string MomentMediaTest::documentsPath(const std::string& name)
{
    return documents().URLByAppendingPathComponent(name).path();
}

std::vector<std::string> MomentMediaTest::documentsFiles()
{
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(documents().path()))
        names.push_back(entry.path().filename().string());
    // Sorted because directory_iterator yields entries in no specified order, so tests can compare
    // against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

NS::URL MomentMediaTest::writeMovie(const std::string& name, const Movie& movie)
{
    auto path = documentsPath(name);
    AV::MovieWriter::Settings settings;
    settings.width = movie.width;
    settings.height = movie.height;
    settings.framesPerSecond = 10;
    settings.rotationClockwise = movie.rotation;
    NS::OptionalError error;
    auto writer = AV::MovieWriter::create(path, settings, error);
    if (!writer)
        throw std::runtime_error(error->localizedDescription);
    // One buffer of 4410 * 2 samples, all 0.1; each frame appends its first 4410.
    std::vector<float> sound(4410 * 2, 0.1f);
    for (int i = 0; i < movie.frames; ++i) {
        auto frame = AV::VideoFrame::make(movie.width, movie.height);
        for (int p = 0; p < movie.width * movie.height; ++p)
            frame.pixels[p * 4 + (i == 0 ? 0 : 2)] = 255;
        writer->appendVideo(frame, i);
        writer->appendAudio(sound.data(), 4410);
    }
    if (!writer->finish())
        throw std::runtime_error("the test movie could not be finished");
    return NS::URL::fileURLWithPath(path);
}

NS::Data MomentMediaTest::movieBytes(const Movie& movie)
{
    // Written under a fixed name and removed once read, so Documents keeps no copy; a second call
    // rewrites the same file.
    auto url = writeMovie("movie-source.mov", movie);
    auto bytes = NS::Data::dataWithContentsOfURL(url).value();
    NS::FileManager::defaultManager().removeItemAtURL(url);
    return bytes;
}

std::shared_ptr<Moment> MomentMediaTest::storedMoment(int mediaType, const NS::Data& bytes, const std::string& fileName)
{
    auto moment = Moment::create();
    moment->setObject(mediaType, "mediaType");
    moment->setObject(
        fileName.empty() ? Cloud::File::fileWithData(bytes) : Cloud::File::fileWithName(fileName, bytes), "momentData");
    EXPECT_TRUE(moment->save());
    return moment;
}

void MomentMediaTest::waitForExports()
{
    waitUntil([] { return AV::AssetExportSession::Testing::pendingExportCount() == 0; });
}
