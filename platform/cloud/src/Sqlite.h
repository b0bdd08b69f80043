#pragma once

// The cloud stores use the platform's SQLite wrapper (NS/Sqlite.h) under the names they have always used.
#include <NS/Sqlite.h>

#include <sqlite3.h>

namespace Cloud::detail {

using NS::Sqlite::Database;
using NS::Sqlite::Statement;
using NS::Sqlite::StoreCheck;
using NS::Sqlite::StoreError;

} // namespace Cloud::detail
