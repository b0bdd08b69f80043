#pragma once

#include <CoreData/ManagedObjectContext.h>
#include <CoreData/ManagedObjectModel.h>
#include <CoreData/PersistentStoreCoordinator.h>
