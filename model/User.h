#pragma once

#include "model/CloudRecord.h"

#include <Cloud/User.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Class;
class Moment;
class Student;

// The signed-in teacher: the application's own user record. It owns three id lists, "students", "classes" and
// "untaggedMoments", and hands the teacher's students and untagged moments to the screens as records, read from
// the device's offline store after a first fetch from the network in each run.
class User : public Cloud::User, public CloudRecord {
public:
    using BoolCallback = std::function<void(bool succeeded)>;
    using LoginCallback = std::function<void(bool succeeded, std::shared_ptr<User> user)>;
    using StudentsCallback = std::function<void(std::vector<std::shared_ptr<Student>> students)>;
    using MomentsCallback = std::function<void(std::vector<std::shared_ptr<Moment>> moments)>;

    static std::shared_ptr<User> create();
    // The signed-in teacher, or nothing when nobody is signed in.
    static std::shared_ptr<User> currentUser();

    bool hasFetchedStudents() const { return m_hasFetchedStudents; }
    void setHasFetchedStudents(bool fetched) { m_hasFetchedStudents = fetched; }
    bool hasFetchedUntaggedMoments() const { return m_hasFetchedUntaggedMoments; }
    void setHasFetchedUntaggedMoments(bool fetched) { m_hasFetchedUntaggedMoments = fetched; }

    // register:password:firstName:lastName:callback: ("register" is reserved in C++, so the next keyword is
    // appended). Signs up a new teacher whose user name and e-mail are both `email`.
    static void registerPassword(const std::string& email, const std::string& password, const std::string& firstName,
        const std::string& lastName, BoolCallback callback);
    // login:password:callback: — once signed in, the teacher's unfinished movies are resumed.
    static void login(const std::string& email, const std::string& password, LoginCallback callback);
    // True when the device's stores are damaged and cannot be read (so a log-in cannot succeed, whatever the
    // password).
    static bool savedDataIsDamaged();
    // forgotPassword: asks for a password-reset mail; the outcome is not reported.
    static void forgotPassword(const std::string& email);

    // Append the saved record's objectId to "students", "classes" or "untaggedMoments" and save and wait. A
    // record without objectId (its own save failed) adds nothing. addStudent and addUntaggedMoment tell whether
    // the list now naming the record was saved; addUntaggedMoment's error also tells a save the backend refused
    // (or that never left the device) from one whose answer never came (ConnectionFailed: it may be applied).
    bool addStudent(const std::shared_ptr<Student>& student);
    void addClass(const std::shared_ptr<Class>& theClass);
    Cloud::Outcome addUntaggedMoment(const std::shared_ptr<Moment>& moment);
    // The number of entries of "untaggedMoments", 0 when there is none. In memory only.
    long getNumberUntaggedMoments() const;
    // Removes the first entry equal to `objectId` from "untaggedMoments" and saves; nothing when it is not there.
    void removeUntaggedMoment(const std::string& objectId);

    // students: / untaggedMoments: — the records from the offline store, fetched from the network first when
    // they have not been in this run. The callback is called exactly once; a store that cannot be read answers
    // the empty list.
    void students(StudentsCallback callback);
    void untaggedMoments(MomentsCallback callback);
    // refreshUntaggedMoments: / refreshStudents: — fetch and pin; true when a list arrived.
    void refreshUntaggedMoments(BoolCallback callback = {});
    void refreshStudents(BoolCallback callback = {});

    // Takes a deleted child off "students" and lists under "untaggedMoments" each of its moments that names no
    // child still listed, so that none is left where no screen reaches it; the moments themselves are not
    // changed. A moment the backend no longer has is not listed; one that cannot be read (offline, not on the
    // device) is. One background save carries both lists; `block` is its completion.
    void removeStudent(const std::shared_ptr<Student>& student, Cloud::BooleanResultBlock block = {});
    // deleteStudent:callback: — deletes the student's record; calls back once with the outcome of the delete.
    void deleteStudent(const std::shared_ptr<Student>& student, BoolCallback callback = {});
    // Ends the session in the backend and on the device, and forgets the device's offline copies and what the
    // teacher's work left in the Documents folder (unfinished movies wait for their teacher).
    static void logout();

protected:
    User() = default;

private:
    Cloud::Outcome appendId(const std::string& key, const Cloud::Object& record, const char* failureLine);
    void refresh(const std::string& key, const std::string& classname, bool User::*flag, BoolCallback callback);
    // Lists under "untaggedMoments" the ids of `momentIds` that no listed child reaches: those read (in `read`)
    // that name no child of "students", and, unless `complete`, those not read at all.
    void listUnreachableMoments(
        const std::vector<std::string>& momentIds, const Cloud::ObjectList& read, bool complete);

    bool m_hasFetchedStudents { false };
    bool m_hasFetchedUntaggedMoments { false };
};
