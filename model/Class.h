#pragma once

#include "model/CloudRecord.h"

#include <Cloud/Object.h>

#include <memory>
#include <string>

// A teacher's class: a record of the cloud class "Class" whose one key, "teacher", holds the teacher's user
// record. The teacher lists it under "classes".
class Class : public Cloud::Object, public CloudRecord {
public:
    static std::string cloudClassName() { return "Class"; }
    // Registers the class with the backend client, once.
    static void initialize();
    static std::shared_ptr<Class> create();

    // createClass: — a new class for the signed-in teacher, saved in the background and then listed under the
    // teacher. The argument is not used. Nothing is saved when no teacher is signed in.
    static void createClass(const std::shared_ptr<NS::Object>& unused = nullptr);

protected:
    Class();
};
