/*
 * Signs teachers up, in and out, and keeps the id lists on the teacher's record: "students",
 * "classes" and "untaggedMoments". Appending goes through appendId, which lists a record's id and
 * saves at once. The list readers give refreshThenLoad a flag and a refresh method, and refresh
 * sets that flag once a fetch returns. Removing a child rewrites "students", then moves the
 * child's moments that no listed child still names into "untaggedMoments" before saving in the
 * background. Deleting a child's record is separate: a query finds it, and one report follows all
 * the deletes.
 */
#include "model/User.h"

#include "model/Class.h"
#include "model/Moment.h"
#include "model/Student.h"

#include <Cloud/Client.h>
#include <Cloud/Error.h>
#include <Cloud/Query.h>
#include <NS/Log.h>
#include <NS/RunLoop.h>

#include <algorithm>
#include <map>
#include <set>

std::shared_ptr<User> User::create() { return std::shared_ptr<User>(new User); }

// This is null when nobody is signed in or when the signed-in record is not a User.
std::shared_ptr<User> User::currentUser() { return std::dynamic_pointer_cast<User>(Cloud::User::currentUser()); }

void User::registerPassword(const std::string& email, const std::string& password, const std::string& firstName,
    const std::string& lastName, BoolCallback callback)
{
    auto user = create();
    user->setEmail(email);
    // The username is the e-mail because login passes the e-mail as the username.
    user->setUsername(email);
    user->setPassword(password);
    user->setObject(firstName, "firstName");
    user->setObject(lastName, "lastName");
    // Starting with an empty list means idListForKey finds a list before any child is added.
    user->setObject(Cloud::Value::List {}, "students");
    user->signUpInBackground([user, callback = std::move(callback)](bool, const NS::OptionalError& error) {
        if (error)
            NS::print("error signing up:", *error);
        if (callback)
            callback(!error);
    });
}

void User::login(const std::string& email, const std::string& password, LoginCallback callback)
{
    // Unfinished movies are resumed only after a successful sign-in, and before the caller is
    // told.
    Cloud::User::logInWithUsernameInBackground(email, password,
        [callback = std::move(callback)](std::shared_ptr<Cloud::User> user, const NS::OptionalError& error) {
            // The teacher's movies left unfinished by an earlier run are made now.
            if (!error)
                Moment::resumeUnfinishedMovies();
            if (!callback)
                return;
            if (error)
                callback(false, nullptr);
            else
                callback(true, std::dynamic_pointer_cast<User>(user));
        });
}

// Opening the stores counts as damage only for a StoreCorrupt error. Any other failure answers
// false.
bool User::savedDataIsDamaged() { return Cloud::isError(Cloud::Client::openStores(), Cloud::ErrorCode::StoreCorrupt); }

void User::forgotPassword(const std::string& email) { Cloud::User::requestPasswordResetForEmailInBackground(email); }

Cloud::Outcome User::appendId(const std::string& key, const Cloud::Object& record, const char* failureLine)
{
    // A record that was never saved has no id to list.
    auto outcome = appendObjectId(key, record)
        ? save()
        : Cloud::Outcome::failure(Cloud::makeError(Cloud::ErrorCode::MissingObjectId));
    if (!outcome)
        NS::print(failureLine);
    return outcome;
}

bool User::addStudent(const std::shared_ptr<Student>& student)
{
    NS::print("ADD STUDENTS");
    auto ids = idListForKey("students");
    NS::print(ids ? describeIds(*ids) : std::string("nil"));
    // The save runs synchronously, so the result tells whether the child is on the stored roster.
    return appendId("students", *student, "ERROR SAVING").succeeded;
}

// The outcome is dropped: a failed save is only logged.
void User::addClass(const std::shared_ptr<Class>& theClass) { appendId("classes", *theClass, "ERROR SAVING"); }

Cloud::Outcome User::addUntaggedMoment(const std::shared_ptr<Moment>& moment)
{
    // Pinned so that the offline store answers with it as soon as its id is listed, without a refresh.
    if (moment->objectId()) {
        // A failed pin is only logged, and the id is still appended.
        if (auto outcome = moment->pin(); !outcome)
            NS::print("Error pinning ", "untaggedMoments", " : ", outcome.error);
    }
    return appendId("untaggedMoments", *moment, "Error saving after adding untagged moment");
}

long User::getNumberUntaggedMoments() const { return listCount("untaggedMoments"); }

void User::removeUntaggedMoment(const std::string& objectId)
{
    auto value = objectForKey("untaggedMoments");
    // A missing list or an absent id changes nothing and saves nothing.
    if (!value || !value->listValue())
        return;
    Cloud::Value::List list = *value->listValue();
    auto entry = std::find(list.begin(), list.end(), Cloud::Value(objectId));
    if (entry == list.end())
        return;
    // Only the first matching entry is removed.
    list.erase(entry);
    setObject(std::move(list), "untaggedMoments");
    if (!save())
        NS::print("Error saving after removing untagged moment");
}

void User::students(StudentsCallback callback)
{
    refreshThenLoad<Student>(self<User>(), m_hasFetchedStudents, "students", Student::cloudClassName(),
        &User::refreshStudents, std::move(callback));
}

void User::untaggedMoments(MomentsCallback callback)
{
    refreshThenLoad<Moment>(self<User>(), m_hasFetchedUntaggedMoments, "untaggedMoments", Moment::cloudClassName(),
        &User::refreshUntaggedMoments, std::move(callback));
}

void User::refresh(const std::string& key, const std::string& classname, bool User::*flag, BoolCallback callback)
{
    fetchObjectIds(key, classname,
        [self = self<User>(), flag, callback = std::move(callback)](std::optional<Cloud::ObjectList> objects) {
            (*self).*flag = true;
            if (callback)
                callback(objects.has_value());
        });
}

void User::refreshUntaggedMoments(BoolCallback callback)
{
    refresh("untaggedMoments", "Moment", &User::m_hasFetchedUntaggedMoments, std::move(callback));
}

void User::refreshStudents(BoolCallback callback)
{
    refresh("students", "Student", &User::m_hasFetchedStudents, std::move(callback));
}

void User::removeStudent(const std::shared_ptr<Student>& student, Cloud::BooleanResultBlock block)
{
    auto students = idListForKey("students").value_or(std::vector<std::string> {});
    // A child without an id leaves the roster unchanged, but the list is still written back.
    if (auto id = student->objectId())
        std::erase(students, *id);
    setObject(Cloud::Value(students), "students");
    auto momentIds = student->idListForKey("moments").value_or(std::vector<std::string> {});
    // With no moments there is nothing to reclassify, so the save starts at once.
    if (momentIds.empty()) {
        saveInBackground(std::move(block));
        return;
    }
    // The moments say which children they name: from the backend (which also tells which moments are gone), else
    // from the device's copies.
    student->fetchObjectIds("moments", Moment::cloudClassName(),
        [self = self<User>(), student, momentIds, block = std::move(block)](
            std::optional<Cloud::ObjectList> fetched) mutable {
            if (fetched) {
                // The backend list counts as complete: a listed id it did not return is a moment
                // that no longer exists.
                self->listUnreachableMoments(momentIds, *fetched, true);
                self->saveInBackground(std::move(block));
                return;
            }
            student->loadObjectIds("moments", Moment::cloudClassName(),
                [self, momentIds, block = std::move(block)](std::optional<Cloud::ObjectList> pinned) mutable {
                    // Device copies may be partial. An empty list is used when none can be loaded,
                    // so every listed moment then counts as unreachable.
                    self->listUnreachableMoments(momentIds, pinned.value_or(Cloud::ObjectList {}), false);
                    self->saveInBackground(std::move(block));
                });
        });
}

void User::listUnreachableMoments(
    const std::vector<std::string>& momentIds, const Cloud::ObjectList& read, bool complete)
{
    // Read after the removed child's id is gone, so a moment naming only that child no longer
    // counts as reached.
    auto listedStudents = idListForKey("students").value_or(std::vector<std::string> {});
    std::set<std::string> reached(listedStudents.begin(), listedStudents.end());
    auto untagged = idListForKey("untaggedMoments").value_or(std::vector<std::string> {});
    std::set<std::string> listed(untagged.begin(), untagged.end());

    std::map<std::string, bool> namesListedChild;
    for (auto& moment : read) {
        auto id = moment->objectId();
        if (!id)
            continue;
        bool names = false;
        auto tagged = moment->objectForKey("studentsTagged");
        if (auto* list = tagged ? tagged->listValue() : nullptr) {
            for (auto& entry : *list) {
                std::optional<std::string> child;
                // A tag entry may be either a plain id or a record. Any other kind of entry names
                // nobody.
                if (auto* text = entry.stringValue())
                    child = *text;
                else if (auto record = entry.objectValue())
                    child = record->objectId();
                names = names || (child && reached.contains(*child));
            }
        }
        namesListedChild[*id] = names;
    }

    bool added = false;
    for (auto& id : momentIds) {
        auto found = namesListedChild.find(id);
        // Example: momentIds {a,b,c}; a names a listed child, b names only the removed one, and c
        // was not read. With complete set only b is added. Without it, b and c are added.
        bool unreachable = found != namesListedChild.end() ? !found->second : !complete;
        // The set keeps an id already in "untaggedMoments" from being listed twice.
        if (unreachable && listed.insert(id).second) {
            untagged.push_back(id);
            added = true;
        }
    }
    // The list is written only when it grew. Saving is left to the caller.
    if (added)
        setObject(Cloud::Value(untagged), "untaggedMoments");
}

void User::deleteStudent(const std::shared_ptr<Student>& student, BoolCallback callback)
{
    auto id = student->objectId();
    NS::print("@@@@@@@" + id.value_or(""));
    auto report = [callback](bool succeeded) {
        if (callback)
            callback(succeeded);
    };
    if (!id) {
        // Dispatching to the main thread means the callback never runs before this method returns.
        NS::dispatchMain([report] { report(false); });
        return;
    }
    auto query = Cloud::Query::queryWithClassName(Student::cloudClassName());
    query->whereKeyEqualTo("objectId", *id);
    query->findObjectsInBackground([report](std::optional<Cloud::ObjectList> objects, const NS::OptionalError& error) {
        // A failed query or an empty result reports false without deleting anything.
        if (error || !objects || objects->empty()) {
            report(false);
            return;
        }
        // One report, after every found record has been deleted: true when all deletes succeeded.
        struct Tally {
            size_t pending;
            bool succeeded { true };
        };
        // Every delete answer shares the tally. The last one to arrive reports, and any single
        // failure makes the report false.
        auto tally = std::make_shared<Tally>(Tally { objects->size() });
        for (auto& object : *objects) {
            object->deleteInBackground([tally, report](bool succeeded, const NS::OptionalError& deleteError) {
                tally->succeeded = tally->succeeded && succeeded && !deleteError;
                if (--tally->pending == 0)
                    report(tally->succeeded);
            });
        }
    });
}

void User::logout()
{
    // Signs out first, then empties the local datastore, then removes the files left on the
    // device.
    Cloud::User::logOut();
    Cloud::Client::clearLocalDatastore();
    // The teacher's takes, voice notes and export files go too; a movie not stored yet keeps its recording
    // until this teacher signs in again.
    Moment::removeLeftoverFiles();
}
