// Times the two hot paths of the cloud client beside their SQLite floors, in the same run:
//   load:  10,000 pinned moments by an id list from the device store, against the raw json_each query;
//   drain: 1,000 queued eventual saves, against 1,000 synced single-row SQLite transactions.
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
#include <filesystem>
#include <string>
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

constexpr int LoadCount = 10000;
constexpr int DrainCount = 1000;

std::string g_folder;
std::vector<std::string> g_ids;
std::string g_owner;
double g_seconds[4] = {}; // load, raw load, drain, raw transactions (per iteration)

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
    Cloud::Client::setApplicationId(std::string(40, 'B'), std::string(40, 'b'));
    signUp();
    Cloud::ObjectList moments;
    queueMoments(LoadCount, &moments);
    Cloud::Object::pinAllInBackground(moments);
    NS::waitForBackgroundIdle();
    for (auto& m : moments)
        g_ids.push_back(m->objectId().value_or(""));
}

std::string idListJson()
{
    std::string json = "[";
    for (auto& id : g_ids)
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
        "SELECT id, created_at, data FROM pinned WHERE class = ? AND owner = ? AND id IN (SELECT value FROM json_each(?)) "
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
        ratios.push_back(std::chrono::duration<double>(t2 - t1).count() / std::chrono::duration<double>(t1 - t0).count());
    }
    sqlite3_close(db);
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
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
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS t(v TEXT)", nullptr, nullptr, nullptr);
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
        }
    }
};

} // namespace

BENCHMARK(LoadPinnedMoments)->Unit(benchmark::kMillisecond);
BENCHMARK(RawJsonEachQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(DrainQueuedSaves)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(RawSyncedTransactions)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    prepare();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_seconds[0] > 0 && g_seconds[1] > 0)
        std::printf("load 10,000 pinned moments: %.2fx the raw json_each query (%.2fx as the median of 15 side-by-side rounds; "
                    "target at most 1.5x)\n",
            g_seconds[0] / g_seconds[1], interleavedLoadRatio(15));
    if (g_seconds[2] > 0 && g_seconds[3] > 0)
        std::printf("drain 1,000 queued saves: %.0f saves/s, %.2fx the rate of synced single-row transactions (%.0f/s)\n",
            DrainCount / g_seconds[2], g_seconds[3] / g_seconds[2], DrainCount / g_seconds[3]);
    Cloud::testing::reopenStores();
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
    benchmark::Shutdown();
    return 0;
}
