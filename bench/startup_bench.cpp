// Times the part of start-up that reads the stores (Client::openStores: both stores opened and checked, the
// signed-in teacher restored) for a teacher with 1,000, 10,000 and 100,000 moments, in interleaved rounds:
//   clean: the stores as the last run closed them (the usual start);
//   changed: the same stores after their main files were written from outside (or after a kill), which reads
//            every page to check them, as every start did before.
// Prints the median of the rounds with the least and the most beside it, in CPU and wall time, and the ratio of
// the largest history to the smallest.
#include "store_fixture.h"

#include <Cloud/Cloud.h>
#include <Cloud/Testing.h>
#include <NS/RunLoop.h>
#include <NS/Settings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Counts[] = { 1000, 10000, 100000 };
constexpr int Rounds = 11;
const std::string AppId(40, 'S');
const std::string ClientKey(40, 's');

struct Home {
    int moments;
    std::string folder;
    std::string stores[2] {}; // backend, device
    std::vector<double> cpu[2], wall[2]; // clean, changed
};

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void use(const Home& home)
{
    NS::setKeepsakeHomeForTesting(home.folder);
    Cloud::Client::setApplicationId(AppId, ClientKey);
}

// A signed-up teacher whose moments are written straight into both stores (the backend's records and the device's
// pinned copies), as years of work would have left them; then the stores are closed as the program closes them.
void prepare(Home& home)
{
    std::filesystem::create_directories(home.folder);
    use(home);
    auto owner = bench::signUpTeacher("start@example.org");
    home.stores[0] = Cloud::testing::backendStorePath();
    home.stores[1] = Cloud::testing::deviceStorePath();
    Cloud::Client::closeStores();
    bench::writeMoments(home.stores[0],
        "INSERT INTO objects(class, id, owner, created_at, updated_at, data) "
        "VALUES('Moment', ?1, ?2, ?3, ?3, ?4)",
        owner, home.moments, 'M');
    bench::writeMoments(home.stores[1],
        "INSERT INTO pinned(class, id, owner, created_at, data) VALUES('Moment', ?1, ?2, ?3, ?4)", owner, home.moments,
        'M');
    // Opened and closed once by the client, as a run of the program leaves them.
    Cloud::Client::openStores();
    Cloud::Client::closeStores();
}

// Writes the first byte of each store's main file back in place: the content is the same, but the file has been
// written since the last close.
void writeFromOutside(const Home& home)
{
    for (auto& path : home.stores) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        char byte = 0;
        if (fd >= 0 && ::pread(fd, &byte, 1, 0) == 1 && ::pwrite(fd, &byte, 1, 0) == 1)
            ::fsync(fd);
        if (fd >= 0)
            ::close(fd);
    }
}

void openOnce(Home& home, int changed)
{
    use(home);
    if (changed)
        writeFromOutside(home);
    auto cpu = cpuSeconds();
    auto wall = std::chrono::steady_clock::now();
    auto error = Cloud::Client::openStores();
    home.wall[changed].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
    home.cpu[changed].push_back(cpuSeconds() - cpu);
    if (error || !Cloud::User::currentUser())
        std::fprintf(stderr, "the stores of %d moments did not open with the teacher signed in\n", home.moments);
    Cloud::Client::closeStores();
}

struct Spread {
    double median, least, most;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return { values[values.size() / 2], values.front(), values.back() };
}

}

int main()
{
    NS::RunLoop::main().bindToCurrentThread();
    auto root = std::filesystem::temp_directory_path() / ("keepsake-startup-bench-" + std::to_string(::getpid()));
    Cloud::Client::enableLocalDatastore();
    std::vector<Home> homes;
    for (int count : Counts)
        homes.push_back({ count, (root / std::to_string(count)).string(), {}, {}, {} });
    for (auto& home : homes)
        prepare(home);
    for (int round = 0; round < Rounds; ++round)
        for (int changed : { 0, 1 })
            for (auto& home : homes)
                openOnce(home, changed);

    const char* names[] = { "clean start", "changed since closed" };
    for (int changed : { 0, 1 }) {
        for (auto& home : homes) {
            auto cpu = spread(home.cpu[changed]);
            auto wall = spread(home.wall[changed]);
            std::printf("open stores, %s, %7d moments: CPU %6.2f ms (%.2f-%.2f), wall %6.2f ms (%.2f-%.2f)\n",
                names[changed], home.moments, cpu.median * 1e3, cpu.least * 1e3, cpu.most * 1e3, wall.median * 1e3,
                wall.least * 1e3, wall.most * 1e3);
        }
        // The ratio of each round's largest history to the smallest, over the rounds.
        std::vector<double> ratios;
        for (int round = 0; round < Rounds; ++round)
            ratios.push_back(homes.back().cpu[changed][static_cast<std::size_t>(round)]
                / homes.front().cpu[changed][static_cast<std::size_t>(round)]);
        auto ratio = spread(ratios);
        std::printf("%s: 100,000 moments %.2fx 1,000 by CPU (median of %d interleaved rounds; %.2f-%.2f)%s\n",
            names[changed], ratio.median, Rounds, ratio.least, ratio.most, changed ? "" : "; target at most 1.2x");
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
