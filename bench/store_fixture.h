#pragma once

// Set-up shared by the benchmarks that time the cloud client's stores: a teacher signed up through the client, and
// moments written straight into a store with plain SQLite, as years of a teacher's work would have left them.

#include <Cloud/Cloud.h>
#include <NS/RunLoop.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Signs a new teacher up (the client's application id and data folder already set) and returns the user's id.
inline std::string signUpTeacher(const std::string& email)
{
    auto user = Cloud::User::user();
    user->setUsername(email);
    user->setEmail(email);
    user->setPassword("bench password");
    bool done = false;
    user->signUpInBackground([&](bool, const NS::OptionalError&) { done = true; });
    NS::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30));
    return user->objectId().value_or("");
}

// The record of the i-th moment written from outside: a photo or a movie with notes, two children and two areas.
inline std::string momentJson(int i)
{
    std::string json = "{\"categoriesTagged\":[\"Math & Science\",\"Motor Skills\"],\"mediaType\":";
    json += std::to_string(i % 2);
    json += ",\"notes\":\"Played with blocks and counted to ";
    json += std::to_string(i);
    json += "\",\"studentsTagged\":[\"stud000001\",\"stud000002\"],\"untagged\":false}";
    return json;
}

// Writes `count` moments of `owner` into the store at `path` in one transaction through `insertSql`, whose
// parameters are ?1 the id (`idPrefix` and nine digits), ?2 the owner, ?3 the creation time in ms, ?4 the record.
// Returns the ids in the order written, the oldest first. `json` gives the record of the i-th moment.
inline std::vector<std::string> writeMoments(const std::string& path, const char* insertSql, const std::string& owner,
    int count, char idPrefix, const std::function<std::string(int)>& json = momentJson)
{
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(count));
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, insertSql, -1, &s, nullptr);
    for (int i = 0; i < count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%c%09d", idPrefix, i);
        ids.emplace_back(id);
        auto data = json(i);
        sqlite3_bind_text(s, 1, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, owner.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 3, 1000000000000LL + i);
        sqlite3_bind_text(s, 4, data.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return ids;
}

} // namespace bench
