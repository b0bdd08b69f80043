#pragma once

#include "model/CloudRecord.h"
#include "model/RegisteredRecord.h"
#include "model/SharedAnswer.h"

#include <CG/Image.h>
#include <Cloud/Object.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Moment;

// One child on a teacher's roster: a record of the cloud class "Student" with the child's names, the parents'
// phone and e-mail, a photo and the id list of the child's moments.
class Student : public Cloud::Object, public CloudRecord, public RegisteredRecord<Student> {
public:
    using BoolCallback = std::function<void(bool succeeded)>;
    using ImageCallback = std::function<void(CG::ImagePtr image)>;
    using MomentsCallback = std::function<void(std::vector<std::shared_ptr<Moment>> moments)>;

    static std::string cloudClassName() { return "Student"; }

    // The decoded photo, kept after the first image: call (in memory only).
    CG::ImagePtr image() const { return m_image; }
    void setImage(CG::ImagePtr image) { m_image = std::move(image); }
    bool hasFetchedMoments() const { return m_hasFetchedMoments; }
    void setHasFetchedMoments(bool fetched) { m_hasFetchedMoments = fetched; }

    // addStudent:lastName:phoneNumber:parentEmail:photo: — creates and saves a child, then lists it under the
    // signed-in teacher. True when both were saved; when the teacher's list could not be saved, the list stays as
    // it was and the child's record is removed again.
    static bool addStudent(const std::optional<std::string>& firstName, const std::optional<std::string>& lastName,
        const std::optional<std::string>& phoneNumber, const std::optional<std::string>& parentEmail,
        const CG::ImagePtr& photo);
    // updateStudentInfo:lastName:phoneNumber:parentEmail:photo:callback: — writes what is given, saves in the
    // background, and calls back with the outcome.
    void updateStudentInfo(const std::optional<std::string>& firstName, const std::optional<std::string>& lastName,
        const std::optional<std::string>& phoneNumber, const std::optional<std::string>& parentEmail,
        const CG::ImagePtr& photo, BoolCallback callback = {});

    // The first name, or "" when there is none.
    std::string displayName() const;
    // The first character of the first name and of the last name, as far as they have one.
    std::string initials() const;
    // The number of entries of "moments", 0 when there is none.
    long numberOfMoments() const;
    // addMoment: — lists a saved moment under "moments" and saves eventually.
    void addMoment(const std::shared_ptr<Moment>& moment);
    // image: — the photo (cached, or downloaded and decoded), or nothing; calls back exactly once (an empty
    // callback is not called).
    void image(ImageCallback callback);
    // The photo for showing at `pixelSize` (upright pixels: a tile's or row's points × the screen scale), decoded
    // only as large as needed to cover it and kept for the next ask that it covers; the whole photo when it is
    // cached already. Nothing when there is none; calls back exactly once.
    void image(CG::Size pixelSize, ImageCallback callback);
    // refreshMoments: — fetches and pins the child's moments; true when a list arrived.
    void refreshMoments(BoolCallback callback = {});
    // moments: — the child's moments from the offline store, refreshed from the network first. Calls back exactly
    // once, on the main thread; a store that cannot be read answers the empty list. Asks made while one is under
    // way share it: one fetch, and every caller gets its answer. An ask after that answer fetches again.
    void moments(MomentsCallback callback);

protected:
    friend class RegisteredRecord<Student>;
    Student();

private:
    CG::ImagePtr m_image;
    CG::ImagePtr m_sizedImage; // the last photo decoded for a size
    CG::Size m_sizedFor;
    // Counts the photo's changes, so that a decode of a replaced photo is not kept.
    unsigned m_photoChanges { 0 };
    bool m_hasFetchedMoments { false };
    SharedAnswer<std::vector<std::shared_ptr<Moment>>> m_momentsRequest;
};
