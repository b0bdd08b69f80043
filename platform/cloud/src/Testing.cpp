/*
 * Test hooks over the shared Runtime: they toggle reachability, queue faults and delays for
 * backend operations, hold and release completions, close or reopen the stores, and read or edit
 * the backend and device SQLite stores directly. Each call goes through Runtime::shared() and most
 * through its current context, so they act on whatever stores that context has open. Direct edits
 * bypass the save path; overwritePinnedRecord follows its edit with forgetDigests(), and
 * pinnedRecords folds queued saves in before reading.
 */
#include "Cloud/Testing.h"

#include "Runtime.h"

#include <NS/Data.h>
#include <NS/Settings.h>

#include <algorithm>
#include <filesystem>

namespace Cloud::testing {

using detail::Runtime;

void setReachable(bool reachable) { Runtime::shared().setReachable(reachable); }

bool isReachable() { return Runtime::shared().reachable(); }

void failNext(Operation operation, const std::string& className, const std::string& objectId, int count)
{
    // The fault entry carries the count given and false in its last field, where loseNextReply
    // passes true.
    Runtime::shared().faults().add({ operation, className, objectId, count, false });
}

void loseNextReply(Operation operation, const std::string& className)
{
    // This entry names no object id and has a count of 1.
    Runtime::shared().faults().add({ operation, className, {}, 1, true });
}

void setDelay(Operation operation, std::chrono::milliseconds delay)
{
    Runtime::shared().faults().setDelay(operation, delay);
}

std::optional<nlohmann::json> lastRequestBody(Operation operation)
{
    return Runtime::shared().faults().lastRequest(operation);
}

void clearFaults()
{
    Runtime::shared().faults().clear();
    // Also undoes any offset added by advanceBackendClock.
    detail::setClockOffsetForTesting(0);
}

void holdCompletions(bool hold) { Runtime::shared().faults().setHolding(hold); }

std::size_t heldCompletionCount() { return Runtime::shared().faults().heldCount(); }

void releaseCompletion(std::size_t index) { Runtime::shared().releaseHeld(index); }

void releaseAllCompletions() { Runtime::shared().releaseHeld(std::nullopt); }

void reopenStores() { Runtime::shared().closeContext(false); }

void closeStoresAsACrashWould()
{
    // Background work finishes first, so nothing is still writing when the stores close with the
    // crash flag set.
    NS::waitForBackgroundIdle();
    Runtime::shared().closeStores(true);
}

void forgetAfterFork() { Runtime::shared().closeContext(true); }

std::size_t drainEventualSaves()
{
    auto& runtime = Runtime::shared();
    return runtime.drain(runtime.context());
}

std::size_t queuedSaveCount() { return Runtime::shared().context()->device->queueCount(); }

std::size_t refusedSaveCount() { return Runtime::shared().context()->device->refusedCount(); }

std::size_t pinnedCopiesWritten() { return Runtime::shared().context()->device->pinWrites(); }

std::size_t setAsideSaveCount() { return Runtime::shared().context()->device->setAsideCount(); }

std::string queuedChanges(std::size_t position)
{
    // OFFSET picks the row at that zero-based position in seq order; past the end no row comes
    // back and the result is an empty string.
    detail::Statement s(
        Runtime::shared().context()->device->database(), "SELECT changes FROM queue ORDER BY seq LIMIT 1 OFFSET ?");
    s.bindAll(static_cast<std::int64_t>(position));
    return s.step() ? s.text(0) : std::string();
}

void overwriteQueuedChanges(std::size_t position, const std::string& changesText)
{
    // The subquery finds the seq at that position, so position 0 edits the row with the lowest
    // seq; a position past the end matches nothing.
    detail::Statement(Runtime::shared().context()->device->database(),
        "UPDATE queue SET changes = ? WHERE seq = (SELECT seq FROM queue ORDER BY seq LIMIT 1 OFFSET ?)")
        .bindAll(changesText, static_cast<std::int64_t>(position))
        .run();
}

void overwritePinnedRecord(const std::string& objectId, const std::string& dataText)
{
    auto ctx = Runtime::shared().context();
    auto& device = *ctx->device;
    detail::Statement(device.database(), "UPDATE pinned SET data = ? WHERE id = ?").bindAll(dataText, objectId).run();
    device.forgetDigests();
}

namespace {
    std::vector<nlohmann::json> rows(detail::Database& db, const char* sql, const std::string& className)
    {
        std::vector<nlohmann::json> out;
        detail::Statement s(db, sql);
        s.bindAll(className);
        // Column 3 is parsed as JSON through parseChecked; the other columns are copied as they
        // stand.
        while (s.step())
            out.push_back({ { "class", className }, { "id", s.text(0) }, { "owner", s.text(1) },
                { "created", s.integer(2) }, { "data", detail::parseChecked(s.textView(3)) } });
        return out;
    }
}

std::vector<nlohmann::json> backendRecords(const std::string& className)
{
    return rows(Runtime::shared().context()->backend->database(),
        "SELECT id, owner, created_at, data FROM objects WHERE class = ? ORDER BY created_at", className);
}

std::vector<nlohmann::json> pinnedRecords(const std::string& className)
{
    auto& device = *Runtime::shared().context()->device;
    device.foldQueued(); // the copies as the next read of them sees them
    return rows(device.database(), "SELECT id, owner, created_at, data FROM pinned WHERE class = ? ORDER BY created_at",
        className);
}

void overwriteBackendRecord(const std::string& objectId, const std::string& dataText)
{
    detail::Statement(Runtime::shared().context()->backend->database(), "UPDATE objects SET data = ? WHERE id = ?")
        .bindAll(dataText, objectId)
        .run();
}

std::vector<std::string> outboxMails()
{
    std::vector<std::string> mails;
    std::error_code ec;
    // With the error_code overload a missing or unreadable outbox yields an empty list instead of
    // throwing; paths are sorted so the order is stable.
    for (auto& entry : std::filesystem::directory_iterator(NS::keepsakeHome() + "/outbox", ec))
        if (entry.path().extension() == ".eml")
            mails.push_back(entry.path().string());
    std::sort(mails.begin(), mails.end());
    return mails;
}

std::size_t eventCount(const std::string& name)
{
    detail::Statement s(Runtime::shared().context()->backend->database(), "SELECT count(*) FROM events WHERE name = ?");
    s.bindAll(name);
    // count(*) always returns one row, so the step's result is not needed.
    s.step();
    return static_cast<std::size_t>(s.integer(0));
}

std::size_t liveSessionCount()
{
    detail::Statement s(
        Runtime::shared().context()->backend->database(), "SELECT count(*) FROM sessions WHERE created_at > ?");
    // Only sessions created within the idle limit count: one created exactly SessionIdleLimitMs
    // ago fails the strict comparison.
    s.bindAll(detail::nowMilliseconds() - detail::SessionIdleLimitMs);
    s.step();
    return static_cast<std::size_t>(s.integer(0));
}

bool isSessionLive(const std::string& token)
{
    detail::Statement s(Runtime::shared().context()->backend->database(),
        "SELECT 1 FROM sessions WHERE token_hash = ? AND created_at > ?");
    // The token is matched through its hash, as the table holds token_hash; any row found means
    // the session is live.
    s.bindAll(detail::hashHex(token), detail::nowMilliseconds() - detail::SessionIdleLimitMs);
    return s.step();
}

void setQuickPasswordHashes(bool quick) { detail::setQuickPasswordHashesForTesting(quick); }

void advanceBackendClock(std::chrono::milliseconds by)
{
    // Offsets add up: two calls of 1000 ms leave the clock 2000 ms ahead until clearFaults()
    // resets it.
    detail::setClockOffsetForTesting(detail::clockOffsetForTesting() + by.count());
}

void executeInBackendStore(const std::string& sql) { Runtime::shared().context()->backend->database().exec(sql); }

std::string backendStorePath() { return Runtime::shared().context()->folder + "/backend.sqlite"; }

std::string deviceStorePath() { return Runtime::shared().context()->folder + "/device.sqlite"; }

std::string fileStorePath() { return Runtime::shared().context()->backend->filesFolder(); }

std::string sessionFilePath() { return Runtime::shared().context()->folder + "/session"; }

std::string rawStoreBytes()
{
    std::string bytes;
    auto folder = Runtime::shared().context()->folder;
    // Main files and write-ahead logs of both stores are joined in this fixed order; a file that
    // cannot be read is skipped.
    for (auto name : { "backend.sqlite", "backend.sqlite-wal", "device.sqlite", "device.sqlite-wal" })
        if (auto data = NS::Data::dataWithContentsOfFile(folder + "/" + name))
            bytes += data->stringView();
    return bytes;
}

} // namespace Cloud::testing
