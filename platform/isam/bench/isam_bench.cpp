// Throughput of the kit: 100,000 records with two keys (a unique LONG and a
// text with duplicates) inserted one by one, read in the order of each key,
// and read at random by key 1.  items_per_second is records per second.
#include "isam/isam.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr int RECLEN = 200;
constexpr int COUNT = 100000;

keydesc key1() {
    keydesc k{};
    k.k_flags = ISNODUPS;
    k.k_nparts = 1;
    k.k_part[0] = {0, 4, LONGTYPE};
    return k;
}

keydesc key2() {
    keydesc k{};
    k.k_flags = ISDUPS;
    k.k_nparts = 1;
    k.k_part[0] = {4, 20, CHARTYPE};
    return k;
}

void fill(char* rec, int32_t n) {
    std::memset(rec, ' ', RECLEN);
    uint32_t u = static_cast<uint32_t>(n);
    for (int i = 0; i < 4; ++i)
        rec[i] = static_cast<char>(u >> (24 - 8 * i));
    char text[32];
    std::snprintf(text, sizeof text, "user%05d", (n * 7919) % 5000);
    std::memcpy(rec + 4, text, std::strlen(text));
}

std::string base_dir() {
    static std::string dir = [] {
        // TMPDIR chooses the file system measured.
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/isambenchXXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        return tmpl;
    }();
    return dir;
}

std::string file_name() {
    return base_dir() + "/BENCH";
}

void build_file() {
    std::filesystem::remove(file_name() + ".dat");
    std::filesystem::remove(file_name() + ".idx");
    keydesc k1 = key1(), k2 = key2();
    int fd = isbuild(file_name().c_str(), RECLEN, &k1, ISINOUT + ISEXCLLOCK);
    if (fd < 0 || isaddindex(fd, &k2) != 0 || isclose(fd) != 0) std::abort();
}

bool filled = false;

// The keys 1 to COUNT in a random order.
std::vector<int32_t> insert_order() {
    std::mt19937 rng(1);
    std::vector<int32_t> order(COUNT);
    for (int i = 0; i < COUNT; ++i)
        order[i] = i + 1;
    std::shuffle(order.begin(), order.end(), rng);
    return order;
}

bool insert_all(int fd, const std::vector<int32_t>& order) {
    char rec[RECLEN];
    for (int32_t n : order) {
        fill(rec, n);
        if (iswrite(fd, rec) != 0) return false;
    }
    return true;
}

// The read benchmarks run on the file the insert left, or fill one.
void ensure_filled() {
    if (filled) return;
    build_file();
    int fd = isopen(file_name().c_str(), ISINOUT + ISMANULOCK);
    if (fd < 0 || !insert_all(fd, insert_order())) std::abort();
    isclose(fd);
    filled = true;
}

void BM_Insert(benchmark::State& state) {
    std::vector<int32_t> order = insert_order();
    for (auto _ : state) {
        state.PauseTiming();
        build_file();
            int fd = isopen(file_name().c_str(), ISINOUT + ISMANULOCK);
        state.ResumeTiming();
        if (!insert_all(fd, order)) state.SkipWithError("iswrite failed");
        isclose(fd);
        filled = true;
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Insert)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void read_in_order(benchmark::State& state, const keydesc& key) {
    ensure_filled();
    int fd = isopen(file_name().c_str(), ISINOUT + ISMANULOCK);
    char rec[RECLEN];
    long total = 0;
    for (auto _ : state) {
        isstart(fd, &key, 0, rec, ISFIRST);
        int n = 0;
        for (int mode = ISFIRST; isread(fd, rec, mode) == 0; mode = ISNEXT)
            ++n;
        if (n != COUNT) state.SkipWithError("wrong record count");
        total += n;
    }
    isclose(fd);
    state.SetItemsProcessed(total);
}

void BM_ReadKey1InOrder(benchmark::State& state) {
    read_in_order(state, key1());
}
void BM_ReadKey2InOrder(benchmark::State& state) {
    read_in_order(state, key2());
}
BENCHMARK(BM_ReadKey1InOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKey2InOrder)->Unit(benchmark::kMillisecond);

void BM_RandomReadByKey1(benchmark::State& state) {
    ensure_filled();
    int fd = isopen(file_name().c_str(), ISINOUT + ISMANULOCK);
    std::mt19937 rng(2);
    std::uniform_int_distribution<int32_t> pick(1, COUNT);
    char rec[RECLEN];
    for (auto _ : state) {
        fill(rec, pick(rng));
        if (isread(fd, rec, ISEQUAL) != 0) state.SkipWithError("record missing");
    }
    isclose(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomReadByKey1);

void BM_RandomReadByKey2(benchmark::State& state) {
    ensure_filled();
    int fd = isopen(file_name().c_str(), ISINOUT + ISMANULOCK);
    keydesc k2 = key2();
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> pick(1, COUNT);
    char rec[RECLEN];
    isstart(fd, &k2, 0, rec, ISFIRST);
    for (auto _ : state) {
        fill(rec, pick(rng));
        if (isread(fd, rec, ISEQUAL) != 0) state.SkipWithError("record missing");
    }
    isclose(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomReadByKey2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(base_dir());
    return 0;
}
