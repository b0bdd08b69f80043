/*
 * Makes a class record for the signed-in teacher, saves it in the background, and lists it under
 * the teacher only after the save succeeds.
 */
#include "model/Class.h"

#include "model/User.h"

#include <NS/Log.h>

Class::Class()
    : Cloud::Object(cloudClassName())
{
}

void Class::createClass(const std::shared_ptr<NS::Object>&)
{
    auto user = User::currentUser();
    if (!user)
        return;
    auto theClass = create();
    theClass->setObject(user, "teacher");
    theClass->saveInBackground([theClass](bool succeeded, const NS::OptionalError& error) {
        if (!succeeded) {
            NS::print(error);
            return;
        }
        // The teacher is looked up again on completion, so nothing is added if no one is signed in
        // by then.
        if (auto teacher = User::currentUser())
            teacher->addClass(theClass);
        NS::print("Created Class");
    });
}
