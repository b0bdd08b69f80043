// Times the hot paths of the cloud client beside their SQLite floors, in the same run:
//   load:  10,000 pinned moments by an id list from the device store, against the raw json_each query;
//   visit: a child's moments as Student.moments: reaches them (the id list, a fetch, a pin, a read of the offline
//          store), at 10,000 and 100,000 moments, against the raw json_each query of the same rows, in time and in
//          peak heap;
//   add:   one moment added to a child with 10,000 (the id list grows, the child is saved eventually), on the
//          calling thread, and the pinned copies written by the refresh that follows;
//   drain: 1,000 queued eventual saves, against 1,000 synced single-row SQLite transactions.
#include <Cloud/Cloud.h>
#include <Cloud/Testing.h>
#include <NS/RunLoop.h>
#include <NS/Settings.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

// Heap in use and its peak, counted while a measurement asks for it (all threads).
namespace {
std::atomic<bool> g_counting { false };
std::atomic<long long> g_heap { 0 };
std::atomic<long long> g_peak { 0 };

void* counted(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    if (g_counting.load(std::memory_order_relaxed)) {
        auto now = g_heap.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed)
            + static_cast<long long>(malloc_usable_size(p));
        auto peak = g_peak.load(std::memory_order_relaxed);
        while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) { }
    }
    return p;
}

void released(void* p)
{
    if (!p)
        return;
    if (g_counting.load(std::memory_order_relaxed))
        g_heap.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
}

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }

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

std::string g_folder;
std::vector<std::string> g_ids;
std::string g_owner;
double g_seconds[4] = {}; // load, raw load, drain, raw transactions (per iteration)
std::shared_ptr<BenchStudent> g_child; // 10,000 moments
std::shared_ptr<BenchStudent> g_largeChild; // 100,000 moments
std::vector<std::string> g_largeIds;
double g_addSeconds = 0;

void signUp()
{
    auto user = Cloud::User::user();
    user->setUsername("bench@example.org");
    user->setEmail("bench@example.org");
    user->setPassword("bench password");
    bool done = false;
    user->signUpInBackground([&](bool, const NS::OptionalError&) { done = true; });
    NS::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30));
    g_owner = user->objectId().value_or("");
}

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
    Cloud::Client::setApplicationId(std::string(40, 'B'), std::string(40, 'b'));
    signUp();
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
    sqlite3* db = nullptr;
    sqlite3_open(Cloud::testing::backendStorePath().c_str(), &db);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO objects(class, id, owner, created_at, updated_at, data) VALUES('Moment', ?, ?, ?, ?, ?)", -1, &s,
        nullptr);
    for (int i = 0; i < LargeCount; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "L%09d", i);
        g_largeIds.emplace_back(id);
        auto data = std::string("{\"categoriesTagged\":[\"Math & Science\",\"Motor Skills\"],\"mediaType\":")
            + std::to_string(i % 2) + ",\"notes\":\"Played with blocks and counted to " + std::to_string(i)
            + "\",\"studentsTagged\":[\"stud000001\",\"stud000002\"],\"untagged\":false}";
        sqlite3_bind_text(s, 1, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, g_owner.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(s, 3, 1000000000000LL + i);
        sqlite3_bind_int64(s, 4, 1000000000000LL + i);
        sqlite3_bind_text(s, 5, data.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Student.moments: as the application walks it: a fetch of the child's listed records from the backend, a pin of
// what came, then the records from the offline store; each step answers on the main thread. As the application's
// fetch and load do, each step reads the child's id list afresh and hands it to its query, and the fetch's query is
// let go of once it has answered.
std::size_t visit(const std::shared_ptr<BenchStudent>& child)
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

std::string idListJson(const std::vector<std::string>& ids = g_ids)
{
    std::string json = "[";
    for (auto& id : ids)
        json += (json.size() > 1 ? ",\"" : "\"") + id + "\"";
    return json + "]";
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

// The floor: the same rows by the same json_each query on a plain connection, each row's values copied out.
std::size_t rawQuery(sqlite3* db, const std::string& ids)
{
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT id, created_at, data FROM pinned WHERE class = ? AND owner = ? AND id IN (SELECT value FROM "
        "json_each(?)) "
        "ORDER BY created_at",
        -1, &s, nullptr);
    sqlite3_bind_text(s, 1, "Moment", -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, g_owner.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 3, ids.c_str(), -1, SQLITE_STATIC);
    std::vector<std::string> rows;
    while (sqlite3_step(s) == SQLITE_ROW) {
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)));
        benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(rows.data());
    benchmark::ClobberMemory();
    return rows.size();
}

sqlite3* openDeviceStore()
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(Cloud::testing::deviceStorePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    return db;
}

void LoadPinnedMoments(benchmark::State& state)
{
    std::size_t found = 0;
    for (auto _ : state)
        found = loadMoments();
    state.counters["records"] = static_cast<double>(found);
}

void RawJsonEachQuery(benchmark::State& state)
{
    auto* db = openDeviceStore();
    auto ids = idListJson();
    std::size_t found = 0;
    for (auto _ : state)
        found = rawQuery(db, ids);
    sqlite3_close(db);
    state.counters["records"] = static_cast<double>(found);
}

// The machine may be busy with other work: the ratio is the median of rounds that time both side by side.
double interleavedLoadRatio(int rounds)
{
    auto* db = openDeviceStore();
    auto ids = idListJson();
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        rawQuery(db, ids);
        auto t1 = std::chrono::steady_clock::now();
        loadMoments();
        auto t2 = std::chrono::steady_clock::now();
        ratios.push_back(
            std::chrono::duration<double>(t2 - t1).count() / std::chrono::duration<double>(t1 - t0).count());
    }
    sqlite3_close(db);
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

const std::shared_ptr<BenchStudent>& childOf(std::int64_t count)
{
    return count == LargeCount ? g_largeChild : g_child;
}
const std::vector<std::string>& idsOf(std::int64_t count) { return count == LargeCount ? g_largeIds : g_ids; }

void VisitChild(benchmark::State& state)
{
    std::size_t found = 0;
    for (auto _ : state)
        found = visit(childOf(state.range(0)));
    state.counters["records"] = static_cast<double>(found);
}

void RawQueryOfChild(benchmark::State& state)
{
    auto* db = openDeviceStore();
    auto ids = idListJson(idsOf(state.range(0)));
    std::size_t found = 0;
    for (auto _ : state)
        found = rawQuery(db, ids);
    sqlite3_close(db);
    state.counters["records"] = static_cast<double>(found);
}

// Student.addMoment: on the calling (main) thread: the id list grows by one and the child is saved eventually.
// The queue is sent and the child's moments refreshed (fetched and pinned) outside the timing; the pinned copies
// that refresh writes are counted.
void AddMoment(benchmark::State& state)
{
    auto child = childWith(g_ids);
    std::vector<std::string> ids = g_ids;
    double written = 0;
    for (auto _ : state) {
        auto moment = BenchMoment::create();
        moment->setObject("A new moment", "notes");
        moment->save();
        auto start = std::chrono::steady_clock::now();
        Cloud::Value::List list;
        if (auto value = child->objectForKey("moments"); value && value->listValue())
            list = *value->listValue();
        list.emplace_back(*moment->objectId());
        child->setObject(std::move(list), "moments");
        child->saveEventually();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        NS::waitForBackgroundIdle();
        Cloud::testing::drainEventualSaves();
        NS::RunLoop::main().runUntilIdle();
        ids.push_back(*moment->objectId());
        auto before = Cloud::testing::pinnedCopiesWritten();
        visit(child);
        written += static_cast<double>(Cloud::testing::pinnedCopiesWritten() - before);
    }
    state.counters["pinned_written"] = benchmark::Counter(written, benchmark::Counter::kAvgIterations);
}

// Peak heap above what was in use before, while `work` runs.
template <class Work> long long peakHeap(Work&& work)
{
    NS::waitForBackgroundIdle(); // nothing of an earlier step is still being let go
    NS::RunLoop::main().runUntilIdle();
    g_heap = 0;
    g_peak = 0;
    g_counting = true;
    work();
    g_counting = false;
    return g_peak.load();
}

void printVisitFigures(std::int64_t count, int rounds)
{
    auto* db = openDeviceStore();
    auto ids = idListJson(idsOf(count));
    std::vector<double> ratios;
    double visitSeconds = 1e9;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        rawQuery(db, ids);
        auto t1 = std::chrono::steady_clock::now();
        visit(childOf(count));
        auto t2 = std::chrono::steady_clock::now();
        ratios.push_back(
            std::chrono::duration<double>(t2 - t1).count() / std::chrono::duration<double>(t1 - t0).count());
        visitSeconds = std::min(visitSeconds, std::chrono::duration<double>(t2 - t1).count());
    }
    std::sort(ratios.begin(), ratios.end());
    std::size_t rawRows = 0;
    auto rawPeak = peakHeap([&] { rawRows = rawQuery(db, ids); });
    if (rawRows != static_cast<std::size_t>(count))
        std::printf("the raw query found %zu rows\n", rawRows);
    auto visitPeak = peakHeap([&] { visit(childOf(count)); });
    sqlite3_close(db);
    std::printf(
        "visit a child with %lld moments: %.2fx the raw json_each query (median of %d side-by-side rounds; target at "
        "most 3x), fastest %.0f ms (at 100,000: target under 1 s); peak heap %.1f MB, %.2fx the raw query's %.1f MB "
        "(target at most 2x)\n",
        static_cast<long long>(count), ratios[ratios.size() / 2], rounds, visitSeconds * 1000, visitPeak / 1e6,
        static_cast<double>(visitPeak) / static_cast<double>(rawPeak), rawPeak / 1e6);
}

void DrainQueuedSaves(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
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
        state.ResumeTiming();
        Cloud::testing::setReachable(true); // reconnecting sends the queue in the background
        NS::waitForBackgroundIdle();
        Cloud::testing::drainEventualSaves(); // nothing left, normally
    }
}

void RawSyncedTransactions(benchmark::State& state)
{
    auto path = g_folder + "/floor.sqlite";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS t(v TEXT)", nullptr,
        nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(v) VALUES(?)", -1, &s, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < DrainCount; ++i) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_bind_text(s, 1, "A note of a few words", -1, SQLITE_STATIC);
            sqlite3_step(s);
            sqlite3_reset(s);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// Keeps the real time per iteration of each run (the median with repetitions), to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (auto& run : runs) {
            // With repetitions, the median stands for the benchmark; the other aggregates are not times.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            auto name = run.benchmark_name();
            double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (name.starts_with("LoadPinnedMoments"))
                g_seconds[0] = seconds;
            else if (name.starts_with("RawJsonEachQuery"))
                g_seconds[1] = seconds;
            else if (name.starts_with("DrainQueuedSaves"))
                g_seconds[2] = seconds;
            else if (name.starts_with("RawSyncedTransactions"))
                g_seconds[3] = seconds;
            else if (name.starts_with("AddMoment"))
                g_addSeconds = seconds;
        }
    }
};

} // namespace

BENCHMARK(LoadPinnedMoments)->Unit(benchmark::kMillisecond);
BENCHMARK(RawJsonEachQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(VisitChild)->Arg(LoadCount)->Unit(benchmark::kMillisecond);
BENCHMARK(RawQueryOfChild)->Arg(LoadCount)->Unit(benchmark::kMillisecond);
BENCHMARK(VisitChild)->Arg(LargeCount)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(RawQueryOfChild)->Arg(LargeCount)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(AddMoment)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();
BENCHMARK(DrainQueuedSaves)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(RawSyncedTransactions)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    prepare();
    g_child = childWith(g_ids);
    prepareLarge();
    Cloud::testing::reopenStores(); // the backend reads its new records' dates
    g_largeChild = childWith(g_largeIds);
    visit(g_largeChild); // the first visit pins them
    visit(g_child);
    Cloud::testing::reopenStores(); // their log folded into the stores, as an app's is once it has been idle
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_seconds[0] > 0 && g_seconds[1] > 0)
        std::printf(
            "load 10,000 pinned moments: %.2fx the raw json_each query (%.2fx as the median of 15 side-by-side rounds; "
            "target at most 1.5x)\n",
            g_seconds[0] / g_seconds[1], interleavedLoadRatio(15));
    printVisitFigures(LoadCount, 15);
    printVisitFigures(LargeCount, 9);
    if (g_addSeconds > 0)
        std::printf("add a moment to a child with 10,000: %.2f ms on the calling thread (target at most 5 ms)\n",
            g_addSeconds * 1000);
    if (g_seconds[2] > 0 && g_seconds[3] > 0)
        std::printf(
            "drain 1,000 queued saves: %.0f saves/s, %.2fx the rate of synced single-row transactions (%.0f/s)\n",
            DrainCount / g_seconds[2], g_seconds[3] / g_seconds[2], DrainCount / g_seconds[3]);
    Cloud::testing::reopenStores();
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
    benchmark::Shutdown();
    return 0;
}
