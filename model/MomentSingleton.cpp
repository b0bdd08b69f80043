/*
 * Holds the one shared draft of a moment and fills it from a stored moment. loadMoment sets the
 * plain fields at once and then waits for three answers: image, video and voice note. m_generation
 * ties each answer to its load. clear and each new load raise it, so an answer from an earlier
 * load only runs its callback and leaves the state alone. Voice notes are written to one fixed
 * file, and only a successful write sets m_voiceFile.
 */
#include "model/MomentSingleton.h"

#include <NS/FileManager.h>
#include <NS/Log.h>

#include <mutex>

MomentSingleton& MomentSingleton::sharedInstance()
{
    // call_once makes the instance exactly once, even if two threads ask first at the same time.
    static std::once_flag once;
    static MomentSingleton* instance = nullptr;
    std::call_once(once, [] { instance = new MomentSingleton(); });
    return *instance;
}

void MomentSingleton::clear()
{
    // Raising the generation first makes any answer still pending from an earlier load count as
    // stale.
    ++m_generation;
    m_notes.reset();
    m_mediaType.reset();
    m_students.reset();
    m_categories.reset();
    m_image.reset();
    m_videoUrl.reset();
    m_voiceData.reset();
    m_voiceFile.reset();
    m_moment.reset();
}

NS::URL MomentSingleton::soundFileURL()
{
    auto folders = NS::NSSearchPathForDirectoriesInDomains(
        NS::SearchPathDirectory::Document, NS::SearchPathDomainMask::User, true);
    // Uses the first Documents folder the search returns, so at least one must be found.
    return NS::URL::fileURLWithPath(folders.front() + "/sound.caf");
}

void MomentSingleton::loadMoment(
    const std::shared_ptr<Moment>& moment, Callback imageCallback, Callback videoCallback, Callback voiceCallback)
{
    // Each answer closure captures this number, and current() compares it with the live counter
    // when the answer arrives.
    auto generation = ++m_generation;
    auto current = [this, generation] { return m_generation == generation; };
    auto call = [](const Callback& callback) {
        if (callback)
            callback();
    };

    m_moment = moment;
    // Without a moment all three callbacks run before this returns. The other fields keep whatever
    // values they held before.
    if (!moment) {
        call(imageCallback);
        call(videoCallback);
        call(voiceCallback);
        return;
    }
    auto type = moment->objectForKey("mediaType");
    // A missing or non-integer "mediaType" leaves the type absent.
    m_mediaType = type && type->isInteger() ? type->integerValue() : std::nullopt;
    auto notes = moment->objectForKey("notes");
    auto text = notes ? notes->stringValue() : nullptr;
    // An empty note becomes absent, which keeps notes() from ever holding "".
    m_notes = text && !text->empty() ? std::optional<std::string>(*text) : std::nullopt;
    m_students = moment->studentsTagged();
    m_categories = moment->categoriesTagged();

    // The callback runs even for a stale answer, so each caller hears back exactly once.
    moment->image([this, current, imageCallback = std::move(imageCallback), call](CG::ImagePtr image) {
        if (current())
            m_image = std::move(image);
        call(imageCallback);
    });
    moment->video([this, current, videoCallback = std::move(videoCallback), call](std::shared_ptr<Cloud::File> file) {
        // A missing file or a file without an address leaves m_videoUrl as it was.
        auto address = file ? file->url() : std::nullopt;
        if (current() && address)
            m_videoUrl = NS::URL::URLWithString(*address);
        call(videoCallback);
    });
    moment->getFileNamed(
        "voiceData", [this, current, voiceCallback = std::move(voiceCallback), call](std::optional<NS::Data> bytes) {
            if (current()) {
                // A moment without a voice note (or whose note cannot be downloaded) keeps none: no empty
                // "sound.caf" is made for it, so saving the edit never stores an empty voice note.
                if (bytes && !bytes->empty()) {
                    auto url = soundFileURL();
                    m_voiceData = std::move(bytes);
                    // Only a file that now holds this note is handed on, never an older recording left there.
                    if (NS::FileManager::defaultManager().createFileAtPath(url.path(), *m_voiceData))
                        m_voiceFile = url;
                    else
                        NS::NSLog("Could not write the voice note");
                } else {
                    // Only the data is dropped here, while m_voiceFile keeps its earlier value.
                    m_voiceData.reset();
                }
            }
            call(voiceCallback);
        });
}
