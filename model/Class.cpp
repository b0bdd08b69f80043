#include "model/Class.h"

#include "model/User.h"

#include <Cloud/Client.h>
#include <NS/Log.h>

#include <mutex>

namespace {
std::once_flag s_registration;
}

void Class::initialize()
{
    std::call_once(s_registration, [] { Cloud::Client::registerSubclass<Class>(); });
}

Class::Class()
    : Cloud::Object(cloudClassName())
{
}

std::shared_ptr<Class> Class::create()
{
    initialize();
    return std::shared_ptr<Class>(new Class);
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
        if (auto teacher = User::currentUser())
            teacher->addClass(theClass);
        NS::print("Created Class");
    });
}
