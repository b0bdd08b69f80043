#include "model/Moment.h"

#include "model/MomentCategories.h"
#include "model/Student.h"
#include "model/User.h"

#include <Cloud/Error.h>
#include <NS/Log.h>

namespace {

constexpr double photoQuality = 0.9;

std::vector<std::string> objectIds(const Moment::StudentList& students)
{
    std::vector<std::string> ids;
    for (auto& student : students) {
        if (auto id = student->objectId())
            ids.push_back(*id);
    }
    return ids;
}

}

Moment::Moment()
    : Cloud::Object(cloudClassName())
{
}

const Moment::CategoryList& Moment::momentCategories() { return ::momentCategories(); }

CG::ImagePtr Moment::image() const
{
    std::lock_guard lock(m_cacheMutex);
    return m_image;
}

void Moment::setImage(CG::ImagePtr image)
{
    std::lock_guard lock(m_cacheMutex);
    m_image = std::move(image);
}

std::shared_ptr<Cloud::File> Moment::videoFile() const
{
    std::lock_guard lock(m_cacheMutex);
    return m_videoFile;
}

void Moment::setVideoFile(std::shared_ptr<Cloud::File> file)
{
    std::lock_guard lock(m_cacheMutex);
    m_videoFile = std::move(file);
}

Moment::CategoryList Moment::categoriesTagged() const
{
    auto value = objectForKey("categoriesTagged");
    auto names = value ? value->stringList() : std::nullopt;
    return names.value_or(CategoryList {});
}

Moment::StudentList Moment::studentsTagged() const
{
    auto value = objectForKey("studentsTagged");
    auto list = value ? value->listValue() : nullptr;
    if (!list)
        return {};
    StudentList students;
    for (auto& entry : *list) {
        auto student = entry.objectAs<Student>();
        if (!student)
            return {};
        students.push_back(std::move(student));
    }
    return students;
}

bool Moment::isVideo() const
{
    if (!objectForKey("momentData"))
        return false;
    auto type = objectForKey("mediaType");
    return type && type->integerValue() == 1;
}

bool Moment::createMoment(bool isImage, std::optional<StudentList> students, std::optional<CategoryList> categories,
    std::optional<std::string> notes, CG::ImagePtr imageFile, std::optional<NS::URL> videoURL,
    std::optional<NS::URL> voiceFile)
{
    return create()->updateMomentInfo(isImage, std::move(students), std::move(categories), std::move(notes),
        std::move(imageFile), std::move(videoURL), std::move(voiceFile));
}

bool Moment::updateMomentInfo(bool isImage, std::optional<StudentList> students, std::optional<CategoryList> categories,
    std::optional<std::string> notes, CG::ImagePtr imageFile, std::optional<NS::URL> videoURL,
    std::optional<NS::URL> voiceFile)
{
    auto user = User::currentUser();
    if (!user) {
        NS::print("ERROR SAVING");
        return false;
    }
    // No children is no children, however it is given: the moment then goes to the untagged list.
    if (students && students->empty())
        students.reset();

    // The media follows `isImage`. A stored moment being edited comes back with the media it was loaded with
    // (its own cached picture, the address of its stored file): that media is kept as it is. Only a newly
    // captured photo is encoded and only a new local recording is exported.
    std::shared_ptr<Cloud::File> photo;
    bool exportsVideo = false;
    if (isImage) {
        if (imageFile && imageFile != image()) {
            // The photo is stored as it is encoded, a piece at a time, so that its upload finds it written.
            auto writer = Cloud::File::writerWithName("");
            bool encoded = imageFile->JPEGRepresentation(
                photoQuality, [&writer](NS::Data piece) { return writer->append(std::move(piece)); });
            if (encoded)
                photo = writer->finish();
            std::optional<NS::Data> bytes;
            if (photo)
                bytes = photo->getData().first;
            if (!bytes || bytes->empty()) {
                NS::print("Error encoding photo");
                photo.reset();
            }
        }
    } else {
        exportsVideo = videoURL && videoURL->isFileURL();
    }
    // "mediaType" describes the stored "momentData" until new media replaces it; a new movie brings its own
    // "mediaType" when it is attached.
    auto storedType = objectForKey("mediaType");
    bool keepsStoredType = !photo && objectForKey("momentData") && storedType && storedType->isInteger();

    if (!keepsStoredType)
        setObject(isImage ? 0 : 1, "mediaType");
    setObject(notes.value_or(""), "notes");
    if (students)
        setObject(objectIds(*students), "studentsTagged");
    if (categories)
        setObject(*categories, "categoriesTagged");
    if (voiceFile) {
        // The voice note is a file the device recorded; no other address is read.
        auto voice = voiceFile->isFileURL() ? NS::Data::dataWithContentsOfURL(*voiceFile) : std::nullopt;
        if (voice && !voice->empty())
            setObject(Cloud::File::fileWithName("voice.caf", *voice), "voiceData");
        else
            NS::print("Error reading voice note");
    }
    setObject(user, "teacher");
    if (photo)
        setObject(photo, "momentData");
    if (exportsVideo)
        m_newRecording = videoURL;
    bool saved = saveMomentAndUpdateStudents(self<Moment>(), std::move(students));
    m_newRecording.reset();
    if (!saved) {
        // A copy kept for a moment stored but not linked stays noted: trying again (or the next start) uses it.
        m_recordingCopy.reset();
        return false;
    }
    // Only a moment that is stored gets its movie: a failed save leaves nothing behind that a later upload could
    // turn into a record.
    if (exportsVideo)
        videoExport(*videoURL);
    return true;
}

bool Moment::saveMomentAndUpdateStudents(const std::shared_ptr<Moment>& moment, std::optional<StudentList> students)
{
    // A stored moment being edited leaves the untagged list only once its new state is saved; until then it stays
    // where it was. The moment and the teacher's list that names it reach the disk together, with one sync once
    // both are saved; the save is reported only then.
    Cloud::SaveGroup group;
    auto storedId = moment->objectId();
    if (!moment->save()) {
        NS::print("ERROR SAVING");
        return false;
    }
    moment->removeExportLeftovers();
    // Stored now: a new recording is kept until the movie made of it is stored, whatever happens to this run.
    moment->keepNewRecording();
    if (storedId) {
        if (auto user = User::currentUser())
            user->removeUntaggedMoment(*storedId);
    }
    bool linked = true;
    // Whether a list may name the moment: also when the teacher's list went unanswered (the backend may have
    // applied it). The children's lists are queued on the device, so they always may.
    bool mayBeLinked = true;
    if (!students || students->empty()) {
        // A moment the teacher's list does not name is nowhere to be found: that counts as a failed save, and
        // trying again links this same record.
        auto user = User::currentUser();
        auto listed = user ? user->addUntaggedMoment(moment)
                           : Cloud::Outcome::failure(Cloud::makeError(Cloud::ErrorCode::SessionMissing));
        linked = listed.succeeded;
        mayBeLinked = linked || Cloud::isError(listed.error, Cloud::ErrorCode::ConnectionFailed);
    } else {
        for (auto& student : *students)
            student->addMoment(moment);
    }
    // Noted before the lists reach the disk: a kill in between can leave a note that calls an unlinked moment
    // linked (its movie is then made for nothing), never one that calls a linked moment unlinked. A list save left
    // unanswered is noted linked for the same reason; only one the backend refused, or that never left the device,
    // leaves the note unlinked. A close that fails leaves the note as it is: the lists' saves may be on the disk
    // all the same.
    if (mayBeLinked)
        moment->notePendingLinked(true);
    if (!group.close()) {
        NS::print("ERROR SAVING");
        return false;
    }
    return linked;
}

void Moment::addTagging(const StudentList& students, const CategoryList& categories)
{
    setObject(false, "untagged");
    setObject(objectIds(students), "studentsTagged");
    setObject(categories, "categoriesTagged");
    setObject(false, "untagged");
    if (!save()) {
        // Not tagged after all: it stays in the untagged list, where the teacher can still find it.
        NS::print("ERROR SAVING");
        return;
    }
    removeExportLeftovers();
    auto id = objectId();
    auto user = User::currentUser();
    if (id && user)
        user->removeUntaggedMoment(*id);
}
