#include "CoreData/ManagedObjectContext.h"

namespace CoreData {

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(ManagedObjectContextConcurrencyType type)
{
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(type));
}

NS::OptionalError ManagedObjectContext::save()
{
    // Nothing can be pending: no store is touched.
    return std::nullopt;
}

} // namespace CoreData
