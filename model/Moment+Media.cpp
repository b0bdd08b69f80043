// Loading a stored moment's picture and movie: the photo is downloaded and decoded once per object, off the main
// thread; a video's first frame is drawn once per object, off the main thread. Both are cached on the main thread.
#include "model/Moment.h"

#include <AV/AssetImageGenerator.h>
#include <NS/RunLoop.h>

#include <array>
#include <fstream>
#include <string_view>

namespace {

// True when the file begins as a QuickTime movie does (its first atom is one a movie file starts with). A photo
// stored under the same key is no movie, and yields no still.
bool isQuickTimeMovie(const std::string& path)
{
    std::array<char, 8> header {};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(header.data(), header.size()))
        return false;
    std::string_view type(header.data() + 4, 4);
    for (std::string_view atom : { "ftyp", "moov", "mdat", "wide", "free", "skip" })
        if (type == atom)
            return true;
    return false;
}

// The exact first frame of the stored movie at `urlText`, turned the way the movie is shown. Only files of our
// own store are opened: any other address (another scheme, a device file, a path leaving the store) gives
// nothing, as do bytes that are no movie.
CG::ImagePtr firstFrame(const std::string& urlText)
{
    auto path = Cloud::File::pathForURL(urlText);
    if (!path || !isQuickTimeMovie(*path))
        return nullptr;
    auto generator = AV::AssetImageGenerator::create(AV::Asset::assetWithURL(NS::URL::fileURLWithPath(*path)));
    generator->setAppliesPreferredTrackTransform(true);
    generator->setRequestedTimeToleranceBefore(AV::TimeZero);
    generator->setRequestedTimeToleranceAfter(AV::TimeZero);
    return generator->copyCGImageAtTime(AV::TimeMakeWithSeconds(0.0, 600)).image;
}

}

void Moment::image(ImageCallback callback)
{
    auto answer = [callback = std::move(callback)](CG::ImagePtr picture) {
        if (callback)
            callback(std::move(picture));
    };
    if (auto cached = image()) {
        answer(std::move(cached));
        return;
    }
    if (isVideo()) {
        // The thumbnail is cached on the main thread just before video: calls back, so this reads it.
        video([self = self<Moment>(), answer = std::move(answer)](
                  std::shared_ptr<Cloud::File>) { answer(self->image()); });
        return;
    }
    getPictureNamed("momentData", {}, [self = self<Moment>(), answer = std::move(answer)](CG::ImagePtr photo) {
        // Bytes that do not decode leave the cache as it is, so the next ask downloads again. Decodes finish in
        // any order: the first photo kept is the one every later answer gives.
        if (auto kept = self->image())
            photo = std::move(kept);
        else if (photo)
            self->setImage(photo);
        answer(std::move(photo));
    });
}

void Moment::image(CG::Size pixelSize, ImageCallback callback)
{
    auto answer = [callback = std::move(callback)](CG::ImagePtr picture) {
        if (callback)
            callback(std::move(picture));
    };
    if (auto cached = image(); cached || isVideo()) {
        image(std::move(answer));
        return;
    }
    {
        std::unique_lock lock(m_cacheMutex);
        if (m_sizedImage && pixelSize.width <= m_sizedFor.width && pixelSize.height <= m_sizedFor.height) {
            auto sized = m_sizedImage;
            lock.unlock();
            answer(std::move(sized));
            return;
        }
    }
    getPictureNamed(
        "momentData", pixelSize, [self = self<Moment>(), pixelSize, answer = std::move(answer)](CG::ImagePtr photo) {
            if (photo) {
                std::lock_guard lock(self->m_cacheMutex);
                self->m_sizedImage = photo;
                self->m_sizedFor = pixelSize;
            }
            answer(std::move(photo));
        });
}

void Moment::video(VideoCallback callback)
{
    if (auto cached = videoFile()) {
        if (callback)
            callback(std::move(cached));
        return;
    }
    auto file = fileForKey("momentData");
    auto url = file ? file->url() : std::nullopt;
    if (!url) {
        if (callback)
            callback(nullptr);
        return;
    }
    setVideoFile(file);
    NS::dispatchBackground([self = self<Moment>(), file, url = *url, callback = std::move(callback)]() mutable {
        auto thumbnail = firstFrame(url);
        NS::dispatchMain([self = std::move(self), file = std::move(file), thumbnail = std::move(thumbnail),
                             callback = std::move(callback)] {
            // A thumbnail that could not be drawn never replaces a picture the moment holds (its photo).
            if (thumbnail)
                self->setImage(thumbnail);
            if (callback)
                callback(file);
        });
    });
}
