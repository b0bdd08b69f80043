#pragma once

#include "Client.h"
#include "Error.h"
#include "File.h"
#include "Object.h"
#include "Query.h"
#include "User.h"
#include "Value.h"
