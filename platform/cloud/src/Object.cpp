#include "Cloud/Object.h"

#include "Stub.h"

namespace Cloud {
namespace detail {
    struct ObjectState { };
}
Object::Object(std::string) : m_state(std::make_unique<detail::ObjectState>()) { }
Object::~Object() = default;
std::shared_ptr<Object> Object::objectWithClassName(const std::string&) { CLOUD_STUB(); }
const std::string& Object::recordClassName() const { CLOUD_STUB(); }
std::optional<Value> Object::objectForKey(const std::string&) const { CLOUD_STUB(); }
void Object::setObject(Value, const std::string&) { CLOUD_STUB(); }
std::vector<std::string> Object::allKeys() const { CLOUD_STUB(); }
bool Object::isDirty() const { CLOUD_STUB(); }
bool Object::isDirtyForKey(const std::string&) const { CLOUD_STUB(); }
std::optional<std::string> Object::objectId() const { CLOUD_STUB(); }
std::optional<NS::Date> Object::createdAt() const { CLOUD_STUB(); }
Outcome Object::save() { CLOUD_STUB(); }
void Object::saveInBackground(BooleanResultBlock) { CLOUD_STUB(); }
void Object::saveEventually(BooleanResultBlock) { CLOUD_STUB(); }
Outcome Object::deleteAndWait() { CLOUD_STUB(); }
void Object::deleteInBackground(BooleanResultBlock) { CLOUD_STUB(); }
void Object::pinAllInBackground(std::optional<std::vector<std::shared_ptr<Object>>>, BooleanResultBlock) { CLOUD_STUB(); }
Outcome Object::pin() { CLOUD_STUB(); }
std::string Object::description() const { CLOUD_STUB(); }
}
