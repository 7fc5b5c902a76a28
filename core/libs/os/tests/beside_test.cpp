#include "os/beside.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

std::vector<int> AllowedCpus() {
    cpu_set_t set;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

} // namespace

// Allowed two processors and running on one, the creator's thread starts on
// the other; while it works it may run on both again.  Alone on one
// processor it starts there.
TEST(OSBesideThread, StartsOffItsCreatorsProcessorThenMayRunOnAll) {
    std::vector<int> cpus = AllowedCpus();
    if (cpus.size() < 2) GTEST_SKIP() << "one processor";
    cpu_set_t saved, one, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    CPU_ZERO(&one);
    CPU_SET(cpus[0], &one);
    two = one;
    CPU_SET(cpus[1], &two);

    int checked = 0;
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
        int started = -1;
        cpu_set_t during;
        CPU_ZERO(&during);
        int before = sched_getcpu();
        OSBesideThread t([&] {
            started = sched_getcpu();
            sched_getaffinity(0, sizeof during, &during);
        });
        int after = sched_getcpu();
        t.join();
        EXPECT_TRUE(CPU_EQUAL(&during, &two)) << round;
        if (before != after) continue; // the creator moved meanwhile
        ++checked;
        EXPECT_NE(started, before) << round;
    }
    EXPECT_GE(checked, 10);

    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    int started = -1;
    OSBesideThread alone([&] { started = sched_getcpu(); });
    alone.join();
    EXPECT_EQ(started, cpus[0]);
    sched_setaffinity(0, sizeof saved, &saved);
}

// The work is done before join, a move-assignment over a held thread or
// the destructor returns.
TEST(OSBesideThread, WorkIsDoneWhenJoinedReplacedOrDestroyed) {
    using namespace std::chrono_literals;
    std::atomic<bool> done[4] = {};
    auto slow = [&done](int i) {
        return [&done, i] {
            std::this_thread::sleep_for(20ms);
            done[i] = true;
        };
    };
    {
        OSBesideThread t(slow(0));
        EXPECT_TRUE(t.joinable());
        t.join();
        EXPECT_FALSE(t.joinable());
        EXPECT_TRUE(done[0]);
        t = OSBesideThread(slow(1));
        t = OSBesideThread(slow(2));
        EXPECT_TRUE(done[1]);
        OSBesideThread moved(std::move(t));
        EXPECT_FALSE(t.joinable());
        EXPECT_TRUE(moved.joinable());
        OSBesideThread last(slow(3));
    }
    EXPECT_TRUE(done[2]);
    EXPECT_TRUE(done[3]);
}

// The spin ends as soon as another thread sets what it waits for, and after
// its time without it.
TEST(OSSpinUntil, EndsWhenSetOrAfterItsTime) {
    std::atomic<bool> set{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        set = true;
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(OSSpinUntil([&] { return set.load(); }, std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    setter.join();

    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(OSSpinUntil([] { return false; }, std::chrono::milliseconds(20)));
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(20));
    EXPECT_LT(took, std::chrono::seconds(10));
}
