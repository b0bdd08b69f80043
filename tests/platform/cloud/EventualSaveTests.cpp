#include "CloudTestSupport.h"
