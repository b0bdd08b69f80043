#include "Cloud/Query.h"

#include "Stub.h"

namespace Cloud {
std::shared_ptr<Query> Query::queryWithClassName(const std::string& className) { return std::shared_ptr<Query>(new Query(className)); }
void Query::whereKeyContainedIn(const std::string&, std::vector<std::string>) { CLOUD_STUB(); }
void Query::whereKeyEqualTo(const std::string&, Value) { CLOUD_STUB(); }
void Query::fromLocalDatastore() { m_local = true; }
void Query::findObjectsInBackground(ArrayResultBlock) { CLOUD_STUB(); }
std::pair<std::optional<ObjectList>, NS::OptionalError> Query::findObjects() { CLOUD_STUB(); }
}
