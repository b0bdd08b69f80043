#include "Cloud/Testing.h"
