#pragma once

#include "model/CloudRecord.h"
#include "model/RegisteredRecord.h"

#include <CG/Image.h>
#include <Cloud/File.h>
#include <Cloud/Object.h>
#include <NS/Date.h>
#include <NS/URL.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class Student;

// A moment of a child's learning: a record of the cloud class "Moment" holding a photo or a movie
// ("mediaType" 0 or 1, the media under "momentData"), an optional voice note, typed notes, the children it shows
// and its categories. Whenever "momentData" is present, "mediaType" tells what it holds.
class Moment : public Cloud::Object, public CloudRecord, public RegisteredRecord<Moment> {
public:
    using StudentList = std::vector<std::shared_ptr<Student>>;
    using CategoryList = std::vector<std::string>;

    static std::string cloudClassName() { return "Moment"; }
    // The seven category names.
    static const CategoryList& momentCategories();

    // In-memory caches: the decoded photo or the video's thumbnail, and the movie's cloud file. Never saved.
    CG::ImagePtr image() const;
    void setImage(CG::ImagePtr image);
    std::shared_ptr<Cloud::File> videoFile() const;
    void setVideoFile(std::shared_ptr<Cloud::File> file);

    // image: — the photo of a photo moment, or the first frame of a video moment's movie. Calls back exactly
    // once, on the main thread: before returning when nothing has to be downloaded or drawn (a cached picture,
    // no file under "momentData", a video whose file was asked for already), otherwise later. Nothing when the
    // picture cannot be had; a failure never drops a picture already cached.
    using ImageCallback = std::function<void(CG::ImagePtr image)>;
    void image(ImageCallback callback);
    // image: for showing at `pixelSize` (upright pixels): a photo is decoded only as large as needed to cover it
    // and kept for the next ask that it covers; the whole picture when it is cached already, and a video's
    // thumbnail as image: gives it. Calls back as image: does.
    void image(CG::Size pixelSize, ImageCallback callback);
    // video: — the cloud file under "momentData" when it has a URL, remembered in videoFile. The first time it
    // also draws the thumbnail (off the main thread, from the stored movie; only files of our own store are
    // read) and calls back on the main thread once the thumbnail is cached; otherwise it calls back at once.
    using VideoCallback = std::function<void(std::shared_ptr<Cloud::File> file)>;
    void video(VideoCallback callback);

    // The names under "categoriesTagged", or an empty list.
    CategoryList categoriesTagged() const;
    // The records under "studentsTagged" when it holds records; the key holds ids, so this is empty for every
    // stored moment.
    StudentList studentsTagged() const;
    // True when "momentData" is present and "mediaType" is the integer 1.
    bool isVideo() const;
    // The creation date; nothing before the first save.
    std::optional<NS::Date> getDate() const { return createdAt(); }

    // createMoment:students:categories:notes:imageFile:videoURL:voiceFile: — a new moment, filled, saved and
    // linked by updateMomentInfo. True when it was saved and linked.
    static bool createMoment(bool isImage, std::optional<StudentList> students, std::optional<CategoryList> categories,
        std::optional<std::string> notes, CG::ImagePtr imageFile, std::optional<NS::URL> videoURL,
        std::optional<NS::URL> voiceFile);
    // updateMomentInfo:students:categories:notes:imageFile:videoURL:voiceFile: — writes the keys, attaches a new
    // photo, saves and waits; once saved, takes a stored moment out of the untagged list, links the moment into
    // each child's list or, with no children, into the teacher's untagged list, and starts the export of a new
    // recording. True when it was saved and linked. A failed save changes no list and exports nothing; nothing is
    // saved when no teacher is signed in.
    bool updateMomentInfo(bool isImage, std::optional<StudentList> students, std::optional<CategoryList> categories,
        std::optional<std::string> notes, CG::ImagePtr imageFile, std::optional<NS::URL> videoURL,
        std::optional<NS::URL> voiceFile);
    // saveMomentAndUpdateStudents:students: — save and wait, then link (a stored moment first leaves the untagged
    // list). False when the save failed (then no list changes) or the teacher's list naming it was not saved.
    static bool saveMomentAndUpdateStudents(const std::shared_ptr<Moment>& moment, std::optional<StudentList> students);
    // saveMoment: — save and wait of a moment whose movie has been attached.
    static bool saveMoment(const std::shared_ptr<Moment>& moment);
    // addTagging:categories: — tags the moment and takes it out of the untagged list.
    void addTagging(const StudentList& students, const CategoryList& categories);

    // How an export reports: once with (nothing, false) as it starts, and once more with the movie's bytes and
    // true when it completes. The answer to a call with bytes tells whether they are now kept safely (uploaded):
    // only then are the export's files removed.
    using ExportCompletion = std::function<bool(std::optional<NS::Data> bytes, bool success)>;
    // compressVideo:completion: — exports the recording at `videoURL` (a file of the program's folder) at medium
    // quality into a QuickTime file of its own in the Documents folder. The recording is first copied beside
    // it, so a new recording cannot reach a running export; that copy stays until the movie has been uploaded, or
    // after a failure until the moment is saved again or the next export starts.
    // A failed or cancelled export prints "Error exporting video:" and the reason. Returns at once; the
    // completion with bytes runs on the export thread.
    void compressVideo(const NS::URL& videoURL, ExportCompletion completion);
    // The same export, handing over the exported movie's path instead of its bytes (the movie is not read); the
    // answer tells whether the movie is now kept safely, as above. No call as it starts.
    using MovieFileCompletion = std::function<bool(const std::string& moviePath)>;
    void exportVideo(const NS::URL& videoURL, ExportCompletion completion, MovieFileCompletion movieFileCompletion);

    // At start and at log-out: removes from the Documents folder what earlier work left there: the camera's take,
    // the voice note file and every export file that no running export uses and no unfinished movie needs.
    static void removeLeftoverFiles();
    // At start and at sign-in: the signed-in teacher's moments that were stored while their movie was not (the
    // program ended first, or the upload failed) have their movie made and uploaded from the copy of the
    // recording that was kept for them, once. A moment whose copy is gone is said so on the console, once, and
    // stays a moment without movie. A moment whose link was never saved (given up: no list names it) gets no
    // movie; its copy goes.
    static void resumeUnfinishedMovies();

protected:
    friend class RegisteredRecord<Moment>;
    Moment();

private:
    // Starts turning a new recording into the moment's movie; when it is ready the movie goes under
    // "momentData", with "mediaType" 1, and the moment is saved again. Until then the moment keeps what it had
    // (a new moment: no "momentData").
    void videoExport(const NS::URL& videoURL);
    // The upload completion of this moment: puts the exported movie under "momentData" as the file "video.mov"
    // (uploaded from its file, never read whole), with "mediaType" 1, prints "video bytes: <count>" and saves the
    // moment on the calling thread. When the save fails the moment holds the movie's bytes instead, since the
    // export's file may be gone before the moment is saved again.
    // `stored` runs once the movie is stored.
    MovieFileCompletion uploadCompletion(std::function<void()> stored = {});
    // The files of this moment's export that failed (or whose upload failed), kept until the moment is saved again.
    void keepExportLeftovers(std::vector<std::string> paths);
    // After a save: the export's leftovers go, and a movie now stored is no longer unfinished.
    void removeExportLeftovers();
    // Right after the first save stored the moment: keeps a copy of the new recording on the disk, noted as the
    // moment's unfinished movie, until the movie is stored.
    void keepNewRecording();
    // The noted unfinished movie of this moment (if any) is named by a list now, or is not after all.
    void notePendingLinked(bool linked);
    // The export of a copy of the recording made for it (a file of its own, removed once the movie is uploaded).
    void exportCopy(const std::string& input, ExportCompletion completion, MovieFileCompletion movieFileCompletion);

    mutable std::mutex m_cacheMutex;
    CG::ImagePtr m_image;
    CG::ImagePtr m_sizedImage; // the last photo decoded for a size
    CG::Size m_sizedFor;
    std::shared_ptr<Cloud::File> m_videoFile;
    std::vector<std::string> m_exportLeftovers;
    // Main thread: the new recording of the save under way, and the copy kept of it once the moment is stored.
    std::optional<NS::URL> m_newRecording;
    std::optional<std::string> m_recordingCopy;
};
