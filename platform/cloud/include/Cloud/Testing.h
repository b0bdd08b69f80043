#pragma once

#include <NS/Error.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Controls of the embedded backend and of the device store, for tests and benchmarks only.
namespace Cloud::testing {

// Sync is the close of a save group (Cloud::SaveGroup): what makes the group's saves durable.
enum class Operation { Find, Pin, Download, Save, Delete, SignUp, LogIn, Reset, Upload, Sync };

// While unreachable, every request fails with ConnectionFailed; switching back on drains the queued saves.
void setReachable(bool reachable);
bool isReachable();

// Makes the next `count` requests of `operation` fail (optionally only those for one class or one object).
void failNext(Operation operation, const std::string& className = {}, const std::string& objectId = {}, int count = 1);
// The backend applies the next save of the class, but its reply is lost on the way back.
void loseNextReply(Operation operation, const std::string& className = {});
// Every request of `operation` waits this long in the transport (on the background thread that sends it).
void setDelay(Operation operation, std::chrono::milliseconds delay);
// The body of the last request of `operation` sent since the faults were cleared (a password in it left out).
std::optional<nlohmann::json> lastRequestBody(Operation operation);
// Password hashes made from now on cost the least Argon2id allows, so the hundreds of test programs that sign a
// teacher up do not each spend the interactive hashing cost; the hash's form and its checks stay the same. The
// test programs' main turns this on; nothing else should.
void setQuickPasswordHashes(bool quick);
// Clears faults, delays, recorded requests and held completions; reachable again.
void clearFaults();

// While holding, completions are kept instead of posted; release them in any order.
void holdCompletions(bool hold);
std::size_t heldCompletionCount();
void releaseCompletion(std::size_t index); // posts the held completion at `index` to the main loop
void releaseAllCompletions();

// Closes both stores and forgets every live record, the current user and registered state of the session, as
// a crash would; the next use opens the stores again from disk (and queued saves are retried).
void reopenStores();
// Closes both stores without folding their logs into the main files, as a killed process leaves them.
void closeStoresAsACrashWould();
// In a child made by fork(): forgets the parent's handles without touching them.
void forgetAfterFork();
// Sends every queued eventual save now, on the calling thread; returns how many were applied.
std::size_t drainEventualSaves();
std::size_t queuedSaveCount();
// Queued saves the backend refused for a reason of their own (not access), kept aside on the device.
std::size_t refusedSaveCount();
// Queued saves that could no longer be read and were set aside.
std::size_t setAsideSaveCount();
// Pinned copies written by pins since the stores opened (a copy already stored as it is is not written again).
std::size_t pinnedCopiesWritten();
// The stored changes of the queued save at `position` (0 = oldest), as JSON text ("" when there is none).
std::string queuedChanges(std::size_t position);
// Replaces the stored changes of the queued save at `position` (0 = oldest), as a damaged store would.
void overwriteQueuedChanges(std::size_t position, const std::string& changesText);
// Replaces a pinned copy's stored values behind the client's back.
void overwritePinnedRecord(const std::string& objectId, const std::string& dataText);

// Inspection. Rows of the backend's objects table (class, id, owner, created, data) and of the device's
// pinned table; the paths of the reset mails in the outbox; raw dumps of both store files.
std::vector<nlohmann::json> backendRecords(const std::string& className);
std::vector<nlohmann::json> pinnedRecords(const std::string& className);
std::vector<std::string> outboxMails();
// Replaces a record's stored values behind the client's back (as a damaged or tampered store would).
void overwriteBackendRecord(const std::string& objectId, const std::string& dataText);
std::size_t eventCount(const std::string& name);
// Sessions the backend accepts now: all of them, or whether it accepts this token.
std::size_t liveSessionCount();
bool isSessionLive(const std::string& token);
// Moves the backend's clock (session and reset lifetimes) forward; clearFaults sets it back.
void advanceBackendClock(std::chrono::milliseconds by);
// Runs SQL on the backend store behind the client's back, as an earlier version or a damaged store left it.
void executeInBackendStore(const std::string& sql);
std::string backendStorePath();
std::string deviceStorePath();
std::string fileStorePath();
std::string sessionFilePath();
// Every byte of every store file (main database, WAL) concatenated, for secrecy checks.
std::string rawStoreBytes();

} // namespace Cloud::testing
