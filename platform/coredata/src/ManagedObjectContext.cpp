#include "CoreData/ManagedObjectContext.h"

namespace NS {

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(ManagedObjectContextConcurrencyType type)
{
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(type));
}

OptionalError ManagedObjectContext::save()
{
    // Nothing can be pending: no store is touched.
    return std::nullopt;
}

} // namespace NS
