#pragma once

#include "model/Moment.h"

#include <CG/Image.h>
#include <NS/Data.h>
#include <NS/URL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Student;

// The moment being composed or edited. The capture, compose and tagging screens read and write this one shared
// object instead of handing the moment from screen to screen. Every field may be absent; setting one has no side
// effect. Main thread only.
class MomentSingleton {
public:
    using StudentList = std::vector<std::shared_ptr<Student>>;
    using CategoryList = std::vector<std::string>;
    using Callback = std::function<void()>;

    // sharedInstance — the one instance of the run, made on first use.
    static MomentSingleton& sharedInstance();

    // The photo; after loading, the stored photo or a video's first-frame thumbnail.
    CG::ImagePtr image() const { return m_image; }
    void setImage(CG::ImagePtr image) { m_image = std::move(image); }
    // The recorded movie; after loading, the address of the moment's stored media file.
    const std::optional<NS::URL>& videoUrl() const { return m_videoUrl; }
    void setVideoUrl(std::optional<NS::URL> url) { m_videoUrl = std::move(url); }
    // The typed note; never the empty text after loading.
    const std::optional<std::string>& notes() const { return m_notes; }
    void setNotes(std::optional<std::string> notes) { m_notes = std::move(notes); }
    // The voice-note file "sound.caf" in the Documents folder.
    const std::optional<NS::URL>& voiceFile() const { return m_voiceFile; }
    void setVoiceFile(std::optional<NS::URL> url) { m_voiceFile = std::move(url); }
    // The stored voice note of a loaded moment.
    const std::optional<NS::Data>& voiceData() const { return m_voiceData; }
    void setVoiceData(std::optional<NS::Data> data) { m_voiceData = std::move(data); }
    // 0 photo (also a moment begun from a note), 1 video.
    const std::optional<long>& mediaType() const { return m_mediaType; }
    void setMediaType(std::optional<long> type) { m_mediaType = type; }
    // The children to tag; absent means none.
    const std::optional<StudentList>& students() const { return m_students; }
    void setStudents(std::optional<StudentList> students) { m_students = std::move(students); }
    // The ticked category names; absent means none.
    const std::optional<CategoryList>& categories() const { return m_categories; }
    void setCategories(std::optional<CategoryList> categories) { m_categories = std::move(categories); }
    // The stored moment being edited; absent while a new moment is composed.
    const std::shared_ptr<Moment>& moment() const { return m_moment; }
    void setMoment(std::shared_ptr<Moment> moment) { m_moment = std::move(moment); }

    // clear — every field absent.
    void clear();
    // loadMoment — fills the state from a stored moment for editing. Each callback is called exactly once, on
    // the main thread, after its part of the state is set (possibly before this returns). An answer that comes
    // after the state was cleared or loaded again no longer writes into it (it belongs to another moment), but
    // its callback still runs.
    void loadMoment(
        const std::shared_ptr<Moment>& moment, Callback imageCallback, Callback videoCallback, Callback voiceCallback);

    // The file URL of "sound.caf" in the Documents folder, where voice notes are recorded and loaded.
    static NS::URL soundFileURL();

    MomentSingleton(const MomentSingleton&) = delete;
    MomentSingleton& operator=(const MomentSingleton&) = delete;

private:
    MomentSingleton() = default;

    CG::ImagePtr m_image;
    std::optional<NS::URL> m_videoUrl;
    std::optional<std::string> m_notes;
    std::optional<NS::URL> m_voiceFile;
    std::optional<NS::Data> m_voiceData;
    std::optional<long> m_mediaType;
    std::optional<StudentList> m_students;
    std::optional<CategoryList> m_categories;
    std::shared_ptr<Moment> m_moment;
    // Counts clears and loads, so late answers of an earlier load can tell they are stale.
    unsigned long m_generation { 0 };
};
