#include "model/Student.h"

#include "model/Moment.h"
#include "model/User.h"

#include <Cloud/File.h>
#include <NS/Log.h>
#include <NS/UTF8.h>

namespace {

// Photos of children are kept small.
constexpr double photoQuality = 0.1;

std::optional<std::string> stringForKey(const Cloud::Object& record, const std::string& key)
{
    auto value = record.objectForKey(key);
    if (!value || !value->isString())
        return std::nullopt;
    return *value->stringValue();
}

bool isContinuation(char32_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF)
        || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F)
        || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0100 && c <= 0xE01EF) || c == 0x200D;
}

// The first user-perceived character of a text: a code point with the marks and joined parts that belong to it.
std::string firstCharacter(const std::string& text)
{
    if (text.empty())
        return {};
    size_t end = 0;
    NS::utf8::next(text, end);
    bool joined = false;
    while (end < text.size()) {
        size_t next = end;
        char32_t c = NS::utf8::next(text, next);
        if (!joined && !isContinuation(c))
            break;
        joined = c == 0x200D;
        end = next;
    }
    return text.substr(0, end);
}

// The photo's JPEG as a new unnamed file under "studentImage"; a photo that cannot be encoded changes nothing.
void setPhoto(Cloud::Object& record, const CG::ImagePtr& photo)
{
    auto jpeg = photo->JPEGRepresentation(photoQuality);
    if (!jpeg || jpeg->empty()) {
        NS::print("Error encoding student photo");
        return;
    }
    record.setObject(Cloud::File::fileWithData(*jpeg), "studentImage");
}

void setIfPresent(Cloud::Object& record, const std::optional<std::string>& text, const std::string& key)
{
    if (text)
        record.setObject(*text, key);
}

}

Student::Student()
    : Cloud::Object(cloudClassName())
{
}

bool Student::addStudent(const std::optional<std::string>& firstName, const std::optional<std::string>& lastName,
    const std::optional<std::string>& phoneNumber, const std::optional<std::string>& parentEmail,
    const CG::ImagePtr& photo)
{
    auto user = User::currentUser();
    if (!user) {
        NS::print("ERROR SAVING");
        return false;
    }
    auto student = create();
    setIfPresent(*student, firstName, "firstName");
    setIfPresent(*student, lastName, "lastName");
    setIfPresent(*student, phoneNumber, "parentPhone");
    setIfPresent(*student, parentEmail, "parentEmail");
    student->setObject(0, "numberOfMoments");
    if (photo)
        setPhoto(*student, photo);
    if (!student->save()) {
        NS::print("ERROR SAVING");
        return false;
    }
    auto listed = user->objectForKey("students");
    if (user->addStudent(student))
        return true;
    // The teacher's list was not saved: the child would exist without being on the roster. The list goes back to
    // what it was and the child's record is removed again, so trying again adds the child once.
    user->setObject(listed.value_or(Cloud::Value::List {}), "students");
    if (auto removed = student->deleteAndWait(); !removed)
        NS::print("Error removing unlisted student: ", removed.error);
    return false;
}

void Student::updateStudentInfo(const std::optional<std::string>& firstName, const std::optional<std::string>& lastName,
    const std::optional<std::string>& phoneNumber, const std::optional<std::string>& parentEmail,
    const CG::ImagePtr& photo, BoolCallback callback)
{
    setIfPresent(*this, firstName, "firstName");
    setIfPresent(*this, lastName, "lastName");
    setIfPresent(*this, phoneNumber, "parentPhone");
    setIfPresent(*this, parentEmail, "parentEmail");
    if (photo) {
        // Every decoded form of the old photo goes, and a decode of it still under way will not be kept.
        m_image = nullptr;
        m_sizedImage = nullptr;
        m_sizedFor = {};
        ++m_photoChanges;
        setPhoto(*this, photo);
    }
    saveInBackground([self = self<Student>(), callback = std::move(callback)](bool, const NS::OptionalError& error) {
        if (error)
            NS::print("ERROR in updateStudentInfo: ", error->localizedDescription);
        if (callback)
            callback(!error);
    });
}

std::string Student::displayName() const { return stringForKey(*this, "firstName").value_or(""); }

std::string Student::initials() const
{
    auto initials = firstCharacter(displayName());
    if (auto lastName = stringForKey(*this, "lastName"))
        initials += firstCharacter(*lastName);
    return initials;
}

long Student::numberOfMoments() const { return listCount("moments"); }

void Student::addMoment(const std::shared_ptr<Moment>& moment)
{
    if (!appendObjectId("moments", *moment)) {
        // An unsaved moment has no id to list.
        NS::print("ERROR SAVING");
        return;
    }
    saveEventually([self = self<Student>()](bool succeeded, const NS::OptionalError&) {
        NS::print("DONE saveEventually: ", succeeded);
        self->refreshMoments();
    });
}

void Student::image(ImageCallback callback)
{
    if (m_image) {
        if (callback)
            callback(m_image);
        return;
    }
    getPictureNamed("studentImage", {},
        [self = self<Student>(), changes = m_photoChanges, callback = std::move(callback)](CG::ImagePtr photo) {
            if (changes != self->m_photoChanges) {
                // The photo changed meanwhile: this is the old one, handed over but not kept.
                if (callback)
                    callback(std::move(photo));
                return;
            }
            // Decodes finish in any order: the first photo kept is the one every later answer gives.
            if (!self->m_image)
                self->m_image = std::move(photo);
            if (callback)
                callback(self->m_image);
        });
}

void Student::image(CG::Size pixelSize, ImageCallback callback)
{
    // Like every helper, it accepts an empty callback: the photo is still decoded and kept.
    if (!callback)
        callback = [](CG::ImagePtr) {};
    if (m_image) {
        callback(m_image);
        return;
    }
    if (m_sizedImage && pixelSize.width <= m_sizedFor.width && pixelSize.height <= m_sizedFor.height) {
        callback(m_sizedImage);
        return;
    }
    getPictureNamed("studentImage", pixelSize,
        [self = self<Student>(), pixelSize, changes = m_photoChanges, callback = std::move(callback)](
            CG::ImagePtr photo) {
            if (photo && changes == self->m_photoChanges) {
                self->m_sizedImage = photo;
                self->m_sizedFor = pixelSize;
            }
            callback(std::move(photo));
        });
}

void Student::refreshMoments(BoolCallback callback)
{
    fetchObjectIds("moments", Moment::cloudClassName(),
        [callback = std::move(callback)](std::optional<Cloud::ObjectList> objects) {
            if (callback)
                callback(objects.has_value());
        });
}

void Student::moments(MomentsCallback callback)
{
    // The screen and its header ask for the same list while it loads; a list of thousands is fetched and pinned
    // once for all of them.
    m_momentsRequest.ask(std::move(callback), [self = self<Student>()](MomentsCallback answer) {
        refreshThenLoad<Moment>(self, self->m_hasFetchedMoments, "moments", Moment::cloudClassName(),
            &Student::refreshMoments, std::move(answer));
    });
}
