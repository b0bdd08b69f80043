#pragma once

#include "model/CloudRecord.h"
#include "model/RegisteredRecord.h"

#include <Cloud/Object.h>

#include <memory>
#include <string>

// A teacher's class: a record of the cloud class "Class" whose one key, "teacher", holds the teacher's user
// record. The teacher lists it under "classes".
class Class : public Cloud::Object, public CloudRecord, public RegisteredRecord<Class> {
public:
    static std::string cloudClassName() { return "Class"; }

    // createClass: — a new class for the signed-in teacher, saved in the background and then listed under the
    // teacher. The argument is not used. Nothing is saved when no teacher is signed in.
    static void createClass(const std::shared_ptr<NS::Object>& unused = nullptr);

protected:
    friend class RegisteredRecord<Class>;
    Class();
};
