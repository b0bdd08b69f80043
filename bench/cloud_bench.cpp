// Times the hot paths of the cloud client beside the plain SQLite that does the same work, in the same run. Every
// figure is the median of rounds that run both sides one after the other (the machine may be busy with other
// work), with the least and the greatest round beside it. The plain SQLite is written one way throughout, the way
// the client reads: the ids lead (json_each joined to the primary key) and the rows are put in order of creation
// after, each row's values copied out.
//   load:  10,000 pinned moments by an id list from the device store, against the same rows read so from the
//          same store;
//   visit: a child's moments as Student.moments reaches them (the id list, a fetch, a pin, a read of the offline
//          store), at 10,000 and 100,000 moments, against the visit's floor: the same three steps in plain SQLite
//          (the rows read from the backend's store, pinned in the device store by one statement per row that
//          writes only a copy that differs, in one transaction, then read from the device store); in this process
//          by wall and processor time, and in fresh processes (each side in a process of its own, as after a
//          launch) by processor time and by peak resident memory (SQLite's pages and the mapped stores included);
//   add:   one moment added to a pinned child with 1,000, 5,000, 10,000, 20,000 and 100,000 (the id list grows, the
//          child is saved eventually): on the calling thread against one synced single-row SQLite commit, and the
//          whole work it sets going (the child's list saved in the backend and in its pinned copy), until the
//          client's queues are idle, by wall time and by the processor time of every thread;
//   drain: 1,000 queued eventual saves, against 1,000 synced single-row SQLite transactions.
#include "process_memory.h"
#include "rounds.h"
#include "store_fixture.h"

#include <Cloud/Cloud.h>
#include <Cloud/Testing.h>
#include <NS/RunLoop.h>
#include <NS/Settings.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class BenchMoment : public Cloud::Object {
public:
    static std::string cloudClassName() { return "Moment"; }
    static std::shared_ptr<BenchMoment> create() { return std::shared_ptr<BenchMoment>(new BenchMoment()); }

private:
    BenchMoment()
        : Cloud::Object(cloudClassName())
    {
    }
};

class BenchStudent : public Cloud::Object {
public:
    static std::string cloudClassName() { return "Student"; }
    static std::shared_ptr<BenchStudent> create() { return std::shared_ptr<BenchStudent>(new BenchStudent()); }

private:
    BenchStudent()
        : Cloud::Object(cloudClassName())
    {
    }
};

constexpr int LoadCount = 10000;
constexpr int LargeCount = 100000;
constexpr int DrainCount = 1000;
const std::string AppId(40, 'B');
const std::string ClientKey(40, 'b');

std::string g_folder;
std::vector<std::string> g_ids;
std::string g_owner;
std::shared_ptr<BenchStudent> g_child; // 10,000 moments
std::shared_ptr<BenchStudent> g_largeChild; // 100,000 moments
std::vector<std::string> g_largeIds;

void queueMoments(int count, Cloud::ObjectList* keep)
{
    Cloud::testing::setReachable(false);
    for (int i = 0; i < count; ++i) {
        auto moment = BenchMoment::create();
        moment->setObject(i % 2, "mediaType");
        moment->setObject("Played with blocks and counted to " + std::to_string(i), "notes");
        moment->setObject(std::vector<std::string> { "stud000001", "stud000002" }, "studentsTagged");
        moment->setObject(std::vector<std::string> { "Math & Science", "Motor Skills" }, "categoriesTagged");
        moment->setObject(false, "untagged");
        moment->saveEventually();
        if (keep)
            keep->push_back(moment);
    }
    Cloud::testing::setReachable(true);
    NS::waitForBackgroundIdle();
    Cloud::testing::drainEventualSaves();
}

void prepare()
{
    g_folder = (std::filesystem::temp_directory_path() / ("keepsake-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(g_folder);
    NS::setKeepsakeHomeForTesting(g_folder);
    NS::RunLoop::main().bindToCurrentThread();
    Cloud::Client::enableLocalDatastore();
    Cloud::Client::registerSubclass<BenchMoment>();
    Cloud::Client::registerSubclass<BenchStudent>();
    Cloud::Client::setApplicationId(AppId, ClientKey);
    g_owner = bench::signUpTeacher("bench@example.org");
    Cloud::ObjectList moments;
    queueMoments(LoadCount, &moments);
    Cloud::Object::pinAllInBackground(moments);
    NS::waitForBackgroundIdle();
    for (auto& m : moments)
        g_ids.push_back(m->objectId().value_or(""));
}

std::shared_ptr<BenchStudent> childWith(const std::vector<std::string>& ids)
{
    auto child = BenchStudent::create();
    child->setObject("Ada", "firstName");
    child->setObject(ids, "moments");
    if (!child->save().succeeded)
        std::fprintf(stderr, "the child cannot be saved\n");
    return child;
}

// 100,000 moments written straight into the backend's store, as years of a teacher's work would have left them.
void prepareLarge()
{
    g_largeIds = bench::writeMoments(Cloud::testing::backendStorePath(),
        "INSERT INTO objects(class, id, owner, created_at, updated_at, data) VALUES('Moment', ?1, ?2, ?3, ?3, ?4)",
        g_owner, LargeCount, 'L');
}

std::string idListJson(const std::vector<std::string>& ids)
{
    std::string json = "[";
    for (auto& id : ids)
        json += (json.size() > 1 ? ",\"" : "\"") + id + "\"";
    return json + "]";
}

// MARK: The floor: plain SQLite on the same stores, as a person would write it

sqlite3* openStore(const std::string& path, bool writable = false)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr); // as the client maps its stores
    // Pins commit without waiting for the disk, as the client's do.
    if (writable)
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return db;
}

struct Row {
    std::int64_t created;
    std::string id;
    std::string data;
};

// The rows of the ids in `table` (the backend's objects or the device's pinned copies), oldest first, each row's
// values copied out (the client keeps each record's text too). The ids lead: each is looked up by its key.
std::vector<Row> readRows(
    sqlite3* db, const char* table, const std::string& owner, const std::string& idsJson, std::size_t expected)
{
    auto sql = std::string("SELECT r.id, r.created_at, r.data FROM json_each(?3) j CROSS JOIN ") + table
        + " r ON r.id = j.value WHERE r.class = ?1 AND r.owner = ?2";
    std::vector<Row> rows;
    rows.reserve(expected);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    sqlite3_bind_text(s, 1, "Moment", -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, owner.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 3, idsJson.c_str(), static_cast<int>(idsJson.size()), SQLITE_STATIC);
    while (sqlite3_step(s) == SQLITE_ROW)
        rows.push_back(Row { sqlite3_column_int64(s, 1), reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
            reinterpret_cast<const char*>(sqlite3_column_text(s, 2)) });
    sqlite3_finalize(s);
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.created < b.created; });
    benchmark::DoNotOptimize(rows.data());
    benchmark::ClobberMemory();
    return rows;
}

// The reference of a load: the rows of the ids from the device store.
std::size_t referenceQuery(sqlite3* db, const std::string& owner, const std::string& idsJson, std::size_t expected)
{
    return readRows(db, "pinned", owner, idsJson, expected).size();
}

// Pins the rows: each copy is written only where it is missing or differs, in one transaction. Returns how many
// were written.
int pinRows(sqlite3* device, const std::string& owner, const std::vector<Row>& rows)
{
    int before = sqlite3_total_changes(device);
    sqlite3_exec(device, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(device,
        "INSERT INTO pinned(class, id, owner, created_at, data) VALUES('Moment', ?1, ?2, ?3, ?4) ON CONFLICT(id) DO "
        "UPDATE SET created_at = excluded.created_at, data = excluded.data WHERE pinned.owner = excluded.owner AND "
        "(pinned.created_at IS NOT excluded.created_at OR pinned.data IS NOT excluded.data)",
        -1, &s, nullptr);
    sqlite3_bind_text(s, 2, owner.c_str(), static_cast<int>(owner.size()), SQLITE_STATIC);
    for (auto& row : rows) {
        sqlite3_bind_text(s, 1, row.id.c_str(), static_cast<int>(row.id.size()), SQLITE_STATIC);
        sqlite3_bind_int64(s, 3, row.created);
        sqlite3_bind_text(s, 4, row.data.c_str(), static_cast<int>(row.data.size()), SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(device, "COMMIT", nullptr, nullptr, nullptr);
    return sqlite3_total_changes(device) - before;
}

std::size_t g_floorCopiesWritten = 0;

// The floor of a visit: the same work in plain SQLite. The child's ids written once as JSON, the rows read from the
// backend's store, pinned (the fetched rows let go of then), and read again from the device store.
std::size_t visitFloor(sqlite3* backend, sqlite3* device, const std::string& owner, const std::vector<std::string>& ids)
{
    auto json = idListJson(ids);
    g_floorCopiesWritten += pinRows(device, owner, readRows(backend, "objects", owner, json, ids.size()));
    return readRows(device, "pinned", owner, json, ids.size()).size();
}

// MARK: Figures

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The median of rounds with the least and the greatest beside it.
struct Spread {
    double median, least, greatest;
};
Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return { values[values.size() / 2], values.front(), values.back() };
}
std::string show(const Spread& s, const char* format)
{
    char text[160];
    std::snprintf(text, sizeof text, format, s.median, s.least, s.greatest);
    return text;
}
std::string show(const bench::Spread& s, const char* format) { return show(Spread { s.median, s.min, s.max }, format); }
std::vector<double> scaled(std::vector<double> values, double by)
{
    for (auto& value : values)
        value *= by;
    return values;
}

// Student.moments: as the application walks it: a fetch of the child's listed records from the backend, a pin of
// what came, then the records from the offline store; each step answers on the main thread. As the application's
// fetch and load do, each step reads the child's id list afresh and hands it to its query, and the fetch's query is
// let go of once it has answered.
std::size_t visit(const std::shared_ptr<Cloud::Object>& child)
{
    auto idsOfChild
        = [&child] { return child->objectForKey("moments")->stringList().value_or(std::vector<std::string> {}); };
    std::size_t found = 0;
    bool done = false;
    {
        auto fetch = Cloud::Query::queryWithClassName("Moment");
        fetch->whereKeyContainedIn("objectId", idsOfChild());
        fetch->findObjectsInBackground([&](std::optional<Cloud::ObjectList> fetched, const NS::OptionalError&) {
            // The application's completion keeps the fetched list to hand it on once pinned.
            Cloud::Object::pinAllInBackground(fetched, [&, fetched](bool, const NS::OptionalError&) mutable {
                auto kept = std::move(fetched);
                auto load = Cloud::Query::queryWithClassName("Moment");
                load->whereKeyContainedIn("objectId", idsOfChild());
                load->fromLocalDatastore();
                load->findObjectsInBackground([&](std::optional<Cloud::ObjectList> objects, const NS::OptionalError&) {
                    found = objects ? objects->size() : 0;
                    done = true;
                });
            });
        });
    }
    NS::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(120));
    return found;
}

std::size_t loadMoments()
{
    auto query = Cloud::Query::queryWithClassName("Moment");
    query->whereKeyContainedIn("objectId", g_ids);
    query->fromLocalDatastore();
    auto [objects, error] = query->findObjects();
    benchmark::DoNotOptimize(objects);
    return objects ? objects->size() : 0;
}

void printLoadFigures(int rounds)
{
    auto* db = openStore(Cloud::testing::deviceStorePath());
    auto json = idListJson(g_ids);
    std::vector<double> ratios, times;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        referenceQuery(db, g_owner, json, g_ids.size());
        auto t1 = std::chrono::steady_clock::now();
        loadMoments();
        auto t2 = std::chrono::steady_clock::now();
        ratios.push_back(seconds(t2 - t1) / seconds(t1 - t0));
        times.push_back(seconds(t2 - t1) * 1000);
    }
    sqlite3_close(db);
    std::printf("load 10,000 pinned moments: %s the reference query (median of %d side-by-side rounds, least-greatest; "
                "target at most 1.5x), %s\n",
        show(spread(ratios), "%.2fx (%.2f-%.2fx)").c_str(), rounds, show(spread(times), "%.1f ms (%.1f-%.1f)").c_str());
}

const std::shared_ptr<BenchStudent>& childOf(std::int64_t count)
{
    return count == LargeCount ? g_largeChild : g_child;
}
const std::vector<std::string>& idsOf(std::int64_t count) { return count == LargeCount ? g_largeIds : g_ids; }

void printVisitFigures(std::int64_t count, int rounds)
{
    auto* backend = openStore(Cloud::testing::backendStorePath());
    auto* device = openStore(Cloud::testing::deviceStorePath(), true);
    auto& ids = idsOf(count);
    bench::Series floor, client;
    for (int i = 0; i < rounds; ++i) {
        std::size_t rows = 0;
        floor.time([&](bench::Stopwatch&) { rows = visitFloor(backend, device, g_owner, ids); });
        client.time([&](bench::Stopwatch&) { visit(childOf(count)); });
        if (rows != ids.size())
            std::printf("the visit's floor found %zu rows\n", rows);
    }
    if (g_floorCopiesWritten)
        std::printf(
            "the visit's floor wrote %zu pinned copies, which the client holds as they are\n", g_floorCopiesWritten);
    sqlite3_close(device);
    sqlite3_close(backend);
    std::printf("visit a child with %lld moments: %s the floor by processor time (target at most 1.5x), %s by wall "
                "time; %s against %s of processor time (every thread; median of %d side-by-side rounds, "
                "least-greatest)\n",
        static_cast<long long>(count), show(bench::ratioByRound(client.cpu, floor.cpu), "%.2fx (%.2f-%.2fx)").c_str(),
        show(bench::ratioByRound(client.wall, floor.wall), "%.2fx (%.2f-%.2fx)").c_str(),
        show(spread(scaled(client.cpu, 1000)), "%.0f ms (%.0f-%.0f)").c_str(),
        show(spread(scaled(floor.cpu, 1000)), "%.0f ms (%.0f-%.0f)").c_str(), rounds);
}

// MARK: Fresh processes

double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// Runs `work` and writes to stdout its CPU time (all threads) and the peak resident memory it added, in bytes
// (VmHWM after it less VmRSS before it; the peak is reset to the resident memory just before).
template <class Work> void measureFresh(Work&& work)
{
    malloc_trim(0);
    if (std::FILE* reset = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", reset);
        std::fclose(reset);
    }
    auto resident = statusKilobytes("VmRSS:");
    auto cpu = cpuSeconds();
    auto found = work();
    cpu = cpuSeconds() - cpu;
    auto peak = statusKilobytes("VmHWM:");
    std::printf("%.6f %lld %zu\n", cpu, (peak - resident) * 1024, found);
}

// The side of a visit in a process of its own: argv = --fresh client|floor <home> <child id> <store folder>.
int freshRun(char** argv)
{
    std::string side = argv[2];
    NS::setKeepsakeHomeForTesting(argv[3]);
    std::string childId = argv[4];
    auto folder = std::filesystem::path(argv[5]);
    if (side == "floor") {
        // The child's id list and its owner, read before the measurement as the client's child is fetched before;
        // the stores are open, as the client's are at its start.
        std::string owner, json;
        sqlite3* backend = openStore((folder / "backend.sqlite").string());
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(
            backend, "SELECT owner, json_extract(data, '$.moments') FROM objects WHERE id = ?", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, childId.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(s) == SQLITE_ROW) {
            owner = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            json = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        }
        sqlite3_finalize(s);
        std::vector<std::string> ids;
        for (std::size_t at = json.find('"'); at != std::string::npos; at = json.find('"', json.find('"', at + 1) + 1))
            ids.push_back(json.substr(at + 1, json.find('"', at + 1) - at - 1));
        json = {};
        auto* device = openStore((folder / "device.sqlite").string(), true);
        measureFresh([&] { return visitFloor(backend, device, owner, ids); });
        sqlite3_close(device);
        sqlite3_close(backend);
        return 0;
    }
    NS::RunLoop::main().bindToCurrentThread();
    Cloud::Client::enableLocalDatastore();
    Cloud::Client::registerSubclass<BenchMoment>();
    Cloud::Client::registerSubclass<BenchStudent>();
    Cloud::Client::setApplicationId(AppId, ClientKey);
    // The application's start: the stores open and the teacher signed in; the child is known.
    auto query = Cloud::Query::queryWithClassName("Student");
    query->whereKeyContainedIn("objectId", { childId });
    auto [children, error] = query->findObjects();
    if (!children || children->empty())
        return 1;
    auto child = children->front();
    child->objectForKey("moments");
    NS::waitForBackgroundIdle();
    measureFresh([&] { return visit(child); });
    Cloud::Client::closeStores();
    return 0;
}

struct FreshFigures {
    double cpu { 0 };
    double peak { 0 };
    std::size_t found { 0 };
};

FreshFigures runFresh(const char* side, const std::string& childId)
{
    std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --fresh " + side + " '"
        + g_folder + "' " + childId + " '"
        + std::filesystem::path(Cloud::testing::deviceStorePath()).parent_path().string() + "'";
    FreshFigures figures;
    if (std::FILE* out = ::popen(command.c_str(), "r")) {
        if (std::fscanf(out, "%lf %lf %zu", &figures.cpu, &figures.peak, &figures.found) != 3)
            figures = {};
        ::pclose(out);
    }
    return figures;
}

void printFreshVisitFigures(std::int64_t count, int rounds)
{
    auto childId = *childOf(count)->objectId();
    std::vector<double> cpuRatios, peakRatios, cpu, peak, floorCpu, floorPeak;
    for (int i = 0; i < rounds; ++i) {
        auto floor = runFresh("floor", childId);
        auto client = runFresh("client", childId);
        if (floor.found != static_cast<std::size_t>(count) || client.found != static_cast<std::size_t>(count)) {
            std::printf("a fresh visit found %zu records, its floor %zu rows\n", client.found, floor.found);
            return;
        }
        cpuRatios.push_back(client.cpu / floor.cpu);
        peakRatios.push_back(client.peak / floor.peak);
        cpu.push_back(client.cpu * 1000);
        peak.push_back(client.peak / 1e6);
        floorCpu.push_back(floor.cpu * 1000);
        floorPeak.push_back(floor.peak / 1e6);
    }
    std::printf("visit a child with %lld moments in a fresh process: %s the floor by processor time (target at most "
                "1.5x), %s against %s; peak resident memory %s the floor's, %s against %s (target at most 1.5x) "
                "(each side in a process of its own, median of %d side-by-side rounds, least-greatest)\n",
        static_cast<long long>(count), show(spread(cpuRatios), "%.2fx (%.2f-%.2fx)").c_str(),
        show(spread(cpu), "%.0f ms (%.0f-%.0f)").c_str(), show(spread(floorCpu), "%.0f ms (%.0f-%.0f)").c_str(),
        show(spread(peakRatios), "%.2fx (%.2f-%.2fx)").c_str(), show(spread(peak), "%.1f MB (%.1f-%.1f)").c_str(),
        show(spread(floorPeak), "%.1f MB (%.1f-%.1f)").c_str(), rounds);
}

// MARK: Adding a moment

// One synced single-row commit, as an eventual save is durable once queued.
struct SyncedCommit {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    SyncedCommit()
    {
        sqlite3_open((g_folder + "/floor.sqlite").c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS t(v TEXT)",
            nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO t(v) VALUES(?)", -1, &insert, nullptr);
    }
    ~SyncedCommit()
    {
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    void operator()()
    {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(insert, 1, "A note of a few words", -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
};

// Waits until the client's queues are idle: no background work left, no save queued, the main loop's posts run (a
// repeating timer's firing is no work an add set going).
void settle()
{
    for (;;) {
        NS::waitForBackgroundIdle();
        Cloud::testing::drainEventualSaves(); // nothing left, normally: the add's own drain sent it
        int repeating = 0;
        if (NS::RunLoop::main().runUntilIdle(repeating) == repeating)
            return;
    }
}

// The number of ids in the child's list as each store holds it: the backend's record and the pinned copy.
std::pair<std::size_t, std::size_t> listedInStores(const std::string& childId, std::size_t* recordBytes)
{
    auto listed = [&](const std::vector<nlohmann::json>& rows) -> std::size_t {
        for (auto& row : rows)
            if (row["id"] == childId) {
                auto& data = row["data"];
                if (recordBytes)
                    *recordBytes = data.dump().size();
                return data.contains("moments") ? data["moments"].size() : 0;
            }
        return 0;
    };
    return { listed(Cloud::testing::backendRecords("Student")), listed(Cloud::testing::pinnedRecords("Student")) };
}

// Student.addMoment: the moment's id is added to the child's list and the child is saved eventually. The children
// are pinned, as the teacher's list of children pins them. Timed twice from the same start: on the calling (main)
// thread until the call returns, and the whole work the add sets going (its queued save sent, the backend's record
// and the pinned copy rewritten with the longer list) until the client's queues are idle, by wall time and by the
// processor time of every thread. The child's moments are refreshed (fetched and pinned) after, outside the
// timing; the pinned copies that refresh writes are counted at 10,000.
void printAddFigures(int rounds)
{
    const std::int64_t counts[] = { 1000, 5000, LoadCount, 20000, LargeCount };
    constexpr std::size_t Sizes = std::size(counts);
    std::vector<std::shared_ptr<BenchStudent>> children;
    for (auto count : counts) {
        auto& ids = count <= LoadCount ? g_ids : g_largeIds;
        children.push_back(childWith(std::vector<std::string>(ids.begin(), ids.begin() + count)));
        children.back()->pin();
    }
    settle();
    SyncedCommit commit;
    std::vector<std::vector<double>> ratios(Sizes), times(Sizes);
    std::vector<bench::Series> whole(Sizes);
    std::vector<double> commits;
    double written = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < Sizes; ++i) {
            auto moment = BenchMoment::create();
            moment->setObject("A new moment", "notes");
            moment->save();
            auto t0 = std::chrono::steady_clock::now();
            commit();
            auto t1 = std::chrono::steady_clock::now();
            whole[i].time([&](bench::Stopwatch&) {
                children[i]->addObject(*moment->objectId(), "moments");
                children[i]->saveEventually();
                auto t2 = std::chrono::steady_clock::now();
                ratios[i].push_back(seconds(t2 - t1) / seconds(t1 - t0));
                times[i].push_back(seconds(t2 - t1) * 1000);
                settle();
            });
            commits.push_back(seconds(t1 - t0) * 1000);
            if (counts[i] == LoadCount) {
                auto before = Cloud::testing::pinnedCopiesWritten();
                visit(children[i]);
                written += static_cast<double>(Cloud::testing::pinnedCopiesWritten() - before);
            }
        }
    }
    for (std::size_t i = 0; i < Sizes; ++i) {
        std::size_t recordBytes = 0;
        auto [backend, pinned] = listedInStores(*children[i]->objectId(), &recordBytes);
        auto expected = static_cast<std::size_t>(counts[i] + rounds);
        if (backend != expected || pinned != expected)
            std::printf("the child of %lld lists %zu moments in the backend and %zu in its pinned copy, not %zu\n",
                static_cast<long long>(counts[i]), backend, pinned, expected);
        std::printf("add a moment to a child with %lld: %s on the calling thread (target at most 5 ms, flat), %s one "
                    "synced single-row commit; the whole work until the queues are idle %s wall, %s processor "
                    "time, %s that at 1,000 (median of %d side-by-side rounds, least-greatest; the child's record "
                    "%.0f KB)\n",
            static_cast<long long>(counts[i]), show(spread(times[i]), "%.2f ms (%.2f-%.2f)").c_str(),
            show(spread(ratios[i]), "%.2fx (%.2f-%.2fx)").c_str(),
            show(spread(scaled(whole[i].wall, 1000)), "%.2f ms (%.2f-%.2f)").c_str(),
            show(spread(scaled(whole[i].cpu, 1000)), "%.2f ms (%.2f-%.2f)").c_str(),
            show(bench::ratioByRound(whole[i].cpu, whole[0].cpu), "%.2fx (%.2f-%.2fx)").c_str(), rounds,
            static_cast<double>(recordBytes) / 1024);
    }
    std::printf("  one synced single-row commit: %s; pinned copies written by the refresh after an add: %.1f\n",
        show(spread(commits), "%.2f ms (%.2f-%.2f)").c_str(), written / rounds);
}

// MARK: Draining the queue

void printDrainFigures(int rounds)
{
    SyncedCommit commit;
    std::vector<double> ratios, rates, referenceRates;
    for (int round = 0; round < rounds; ++round) {
        Cloud::testing::setReachable(false);
        std::vector<std::shared_ptr<BenchMoment>> moments;
        for (int i = 0; i < DrainCount; ++i) {
            auto moment = BenchMoment::create();
            moment->setObject(i, "seq");
            moment->setObject("A note of a few words", "notes");
            moment->saveEventually();
            moments.push_back(moment);
        }
        NS::waitForBackgroundIdle();
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < DrainCount; ++i)
            commit();
        auto t1 = std::chrono::steady_clock::now();
        Cloud::testing::setReachable(true); // reconnecting sends the queue in the background
        NS::waitForBackgroundIdle();
        Cloud::testing::drainEventualSaves(); // nothing left, normally
        auto t2 = std::chrono::steady_clock::now();
        ratios.push_back(seconds(t1 - t0) / seconds(t2 - t1));
        rates.push_back(DrainCount / seconds(t2 - t1));
        referenceRates.push_back(DrainCount / seconds(t1 - t0));
        NS::RunLoop::main().runUntilIdle();
    }
    std::printf("drain 1,000 queued saves: %s, %s the rate of synced single-row transactions, %s (median of %d "
                "side-by-side rounds, least-greatest)\n",
        show(spread(rates), "%.0f saves/s (%.0f-%.0f)").c_str(), show(spread(ratios), "%.2fx (%.2f-%.2fx)").c_str(),
        show(spread(referenceRates), "%.0f/s (%.0f-%.0f)").c_str(), rounds);
}

// MARK: Google Benchmark runs (one side at a time, for a profile of either)

void LoadPinnedMoments(benchmark::State& state)
{
    std::size_t found = 0;
    for (auto _ : state)
        found = loadMoments();
    state.counters["records"] = static_cast<double>(found);
}

void ReferenceQuery(benchmark::State& state)
{
    auto* db = openStore(Cloud::testing::deviceStorePath());
    auto& ids = idsOf(state.range(0));
    auto json = idListJson(ids);
    std::size_t found = 0;
    for (auto _ : state)
        found = referenceQuery(db, g_owner, json, ids.size());
    sqlite3_close(db);
    state.counters["records"] = static_cast<double>(found);
}

void VisitFloor(benchmark::State& state)
{
    auto* backend = openStore(Cloud::testing::backendStorePath());
    auto* device = openStore(Cloud::testing::deviceStorePath(), true);
    std::size_t found = 0;
    for (auto _ : state)
        found = visitFloor(backend, device, g_owner, idsOf(state.range(0)));
    sqlite3_close(device);
    sqlite3_close(backend);
    state.counters["records"] = static_cast<double>(found);
}

void VisitChild(benchmark::State& state)
{
    std::size_t found = 0;
    for (auto _ : state)
        found = visit(childOf(state.range(0)));
    state.counters["records"] = static_cast<double>(found);
}

} // namespace

BENCHMARK(LoadPinnedMoments)->Unit(benchmark::kMillisecond);
BENCHMARK(ReferenceQuery)->Arg(LoadCount)->Unit(benchmark::kMillisecond);
BENCHMARK(VisitChild)->Arg(LoadCount)->Unit(benchmark::kMillisecond);
BENCHMARK(VisitFloor)->Arg(LoadCount)->Unit(benchmark::kMillisecond);
BENCHMARK(VisitChild)->Arg(LargeCount)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(VisitFloor)->Arg(LargeCount)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    if (argc == 6 && std::string(argv[1]) == "--fresh")
        return freshRun(argv);
    benchmark::Initialize(&argc, argv);
    prepare();
    g_child = childWith(g_ids);
    prepareLarge();
    Cloud::testing::reopenStores(); // the backend reads its new records' dates
    g_largeChild = childWith(g_largeIds);
    visit(g_largeChild); // the first visit pins them
    visit(g_child);
    Cloud::testing::reopenStores(); // their log folded into the stores, as an app's is once it has been idle
    benchmark::RunSpecifiedBenchmarks();
    printLoadFigures(15);
    printVisitFigures(LoadCount, 15);
    printVisitFigures(LargeCount, 9);
    printAddFigures(15);
    printDrainFigures(3);
    Cloud::Client::closeStores(); // each fresh process opens them as a launch does
    printFreshVisitFigures(LoadCount, 9);
    printFreshVisitFigures(LargeCount, 7);
    Cloud::testing::reopenStores();
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
    benchmark::Shutdown();
    return 0;
}
