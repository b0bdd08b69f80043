#pragma once

#include "Sqlite.h"

namespace Cloud::detail {

// While it lives, the store's commits are written to its log without waiting for the disk (SQLite's
// synchronous=NORMAL): they stay atomic and survive the end of the process, but a power loss may take the last of
// them. For writes that a later synced commit of the same store covers, or that copy what is durable elsewhere.
class UnsyncedCommits {
public:
    explicit UnsyncedCommits(Database& db)
        : m_db(db)
    {
        m_db.exec("PRAGMA synchronous=NORMAL");
    }
    ~UnsyncedCommits()
    {
        try {
            m_db.exec("PRAGMA synchronous=FULL");
        } catch (...) {
            // The store is failing; the next open sets it again.
        }
    }
    UnsyncedCommits(const UnsyncedCommits&) = delete;
    UnsyncedCommits& operator=(const UnsyncedCommits&) = delete;

private:
    Database& m_db;
};

} // namespace Cloud::detail
