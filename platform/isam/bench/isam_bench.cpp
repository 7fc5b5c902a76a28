// Throughput of the kit: 100,000 records with two keys (a unique LONG and a
// text with duplicates) inserted one by one, read in the order of each key,
// and read at random by each key.  Every row also runs the same work on a
// plain SQLite table with the same rows, log settings and indexes (one
// transaction per insert, one cursor for a read in order) and prints both
// rates and their ratio (our time / SQLite's).  items_per_second is ours.
// The plain table reads its whole file through a map with an 8 MiB cache,
// which the kit gives up to keep its resident size bounded; the ratio
// includes that.
#include "isam/isam.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// Every record buffer here is this long. fill() lays it out as 4 bytes of number, 20 bytes of text
// and 176 blanks.
constexpr int RECLEN = 200;
constexpr int COUNT = 100000;

// Must match the first 4 bytes that fill() writes. ISNODUPS has its counterpart in the UNIQUE
// index t1 of the plain table.
keydesc key1() {
    keydesc k{};
    k.k_flags = ISNODUPS;
    k.k_nparts = 1;
    k.k_part[0] = {0, 4, LONGTYPE};
    return k;
}

// Bytes 4 to 23 of the record. The kit orders equal texts by record number, which is why the plain
// table's index t2 is on (k2, r).
keydesc key2() {
    keydesc k{};
    k.k_flags = ISDUPS;
    k.k_nparts = 1;
    k.k_part[0] = {4, 20, CHARTYPE};
    return k;
}

// The record depends on n alone, so a reader can rebuild any record's keys from its number. For n
// = 1 the number bytes are 0, 0, 0, 1 and the text is user02919.
void fill(char* rec, int32_t n) {
    std::memset(rec, ' ', RECLEN);
    // High byte first, so that SQLite's bytewise comparison of the k1 blobs gives numeric order
    // for the positive keys used here; 258 becomes 0, 0, 1, 2.
    uint32_t u = static_cast<uint32_t>(n);
    for (int i = 0; i < 4; ++i)
        rec[i] = static_cast<char>(u >> (24 - 8 * i));
    char text[32];
    // 7919 shares no factor with 5000, so the 100,000 records spread evenly over 5,000 texts, 20
    // records each. The product peaks at 791,900,000 and fits an int; a COUNT above 271,181 would
    // overflow it.
    std::snprintf(text, sizeof text, "user%05d", (n * 7919) % 5000);
    std::memcpy(rec + 4, text, std::strlen(text));
}

// The directory is made at the first call and stays the same for the whole run; main removes it
// with everything in it.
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

// Leaves an empty, closed file with both keys. The old files go first because isbuild refuses a
// name that exists, and the close must succeed because only then does the built file get its name.
void build_file() {
    std::filesystem::remove(file_name() + ".dat");
    std::filesystem::remove(file_name() + ".idx");
    keydesc k1 = key1(), k2 = key2();
    int fd = isbuild(file_name().c_str(), RECLEN, &k1, ISINOUT + ISEXCLLOCK);
    if (fd < 0 || isaddindex(fd, &k2) != 0 || isclose(fd) != 0) std::abort();
}

// Set by whichever comes first, BM_Insert or ensure_filled(), so that the read benchmarks share
// one filled file.
bool filled = false;

// The keys 1 to COUNT in a random order.
std::vector<int32_t> insert_order() {
    // The fixed seed gives the same order at each call, so both sides are filled alike whichever
    // path fills them.
    std::mt19937 rng(1);
    std::vector<int32_t> order(COUNT);
    for (int i = 0; i < COUNT; ++i)
        order[i] = i + 1;
    std::shuffle(order.begin(), order.end(), rng);
    return order;
}

// Stops at the first refused write. Each iswrite commits by itself, so the records before it stay
// in the file; closing fd is left to the caller.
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

// ---- the plain SQLite table ----------------------------------------------

std::string raw_name() {
    return base_dir() + "/raw.db";
}

// Most of these settings belong to the connection, not the file, so each opening must apply them
// again.
sqlite3* raw_open() {
    sqlite3* db = nullptr;
    if (sqlite3_open(raw_name().c_str(), &db) != SQLITE_OK) std::abort();
    // The kit's log settings; the file mapped whole.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 " PRAGMA wal_autocheckpoint=8192; PRAGMA journal_size_limit=41943040;"
                 " PRAGMA cache_size=-8192; PRAGMA mmap_size=268435456",
                 nullptr, nullptr, nullptr);
    return db;
}

sqlite3_stmt* raw_prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
    return st;
}

bool raw_filled = false;

void raw_insert_all(const std::vector<int32_t>& order) {
    std::filesystem::remove(raw_name());
    // The log and its shared memory file go together with the database, since a log left behind
    // must not meet a new database of the same name.
    std::filesystem::remove(raw_name() + "-wal");
    std::filesystem::remove(raw_name() + "-shm");
    sqlite3* db = raw_open();
    sqlite3_exec(db,
                 "CREATE TABLE t (r INTEGER PRIMARY KEY, k1 BLOB NOT NULL, k2 BLOB NOT NULL,"
                 " d BLOB NOT NULL); CREATE UNIQUE INDEX t1 ON t (k1);"
                 " CREATE INDEX t2 ON t (k2, r)",
                 nullptr, nullptr, nullptr);
    // No transaction is opened around the loop, so each step commits by itself, as each iswrite
    // does.
    sqlite3_stmt* ins = raw_prepare(db, "INSERT INTO t (k1, k2, d) VALUES (?1, ?2, ?3)");
    char rec[RECLEN];
    for (int32_t n : order) {
        fill(rec, n);
        // SQLITE_STATIC makes no copy: rec must stay unchanged until the step is done. The next
        // fill() comes only after the reset.
        sqlite3_bind_blob(ins, 1, rec, 4, SQLITE_STATIC);
        sqlite3_bind_blob(ins, 2, rec + 4, 20, SQLITE_STATIC);
        sqlite3_bind_blob(ins, 3, rec, RECLEN, SQLITE_STATIC);
        if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_close(db);
    raw_filled = true;
}

void raw_ensure_filled() {
    if (!raw_filled) raw_insert_all(insert_order());
}

// ---- rows -----------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Both rates and the ratio of the times, for items records per round.
void report(benchmark::State& state, double ours, double theirs, double items) {
    state.SetItemsProcessed(static_cast<int64_t>(items));
    state.counters["sqlite_per_s"] = theirs > 0 ? items / theirs : 0;
    // Above 1 the kit is slower: 3 s against 2 s gives 1.5.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void BM_Insert(benchmark::State& state) {
    std::vector<int32_t> order = insert_order();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        build_file();
        int fd = isopen(file_name().c_str(), ISINOUT + ISMANULOCK);
        auto t0 = Clock::now();
        if (!insert_all(fd, order)) state.SkipWithError("iswrite failed");
        isclose(fd);
        double a = since(t0);
        filled = true;
        t0 = Clock::now();
        raw_insert_all(order);
        theirs += since(t0);
        ours += a;
        // Only the kit's time is handed to the library, so items_per_second leaves out SQLite's
        // share of the round.
        state.SetIterationTime(a);
    }
    report(state, ours, theirs, double(state.iterations()) * COUNT);
}
// Registered first, so an unfiltered run leaves both stores filled for the reads below.
// UseManualTime makes the library count the time set in the loop.
BENCHMARK(BM_Insert)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// raw_sql must return the whole record as its first column, in the order that key gives.
void read_in_order(benchmark::State& state, const keydesc& key, const char* raw_sql) {
    ensure_filled();
    raw_ensure_filled();
    int fd = isopen(file_name().c_str(), ISINOUT + ISMANULOCK);
    sqlite3* db = raw_open();
    sqlite3_stmt* st = raw_prepare(db, raw_sql);
    char rec[RECLEN];
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        isstart(fd, &key, 0, rec, ISFIRST);
        int n = 0;
        // ISFIRST restarts each round at the first entry; the ISNEXT run after it lets the kit
        // read ahead in growing batches. The loop ends on an error as it does at the end of the
        // file, and the count check below tells them apart.
        for (int mode = ISFIRST; isread(fd, rec, mode) == 0; mode = ISNEXT)
            ++n;
        double a = since(t0);
        t0 = Clock::now();
        int m = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Copied out because the blob is valid only until the next step, and because isread
            // also delivers into the caller's buffer.
            std::memcpy(rec, sqlite3_column_blob(st, 0), RECLEN);
            ++m;
        }
        sqlite3_reset(st);
        theirs += since(t0);
        if (n != COUNT || m != COUNT) state.SkipWithError("wrong record count");
        ours += a;
        state.SetIterationTime(a);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    isclose(fd);
    report(state, ours, theirs, double(state.iterations()) * COUNT);
}

void BM_ReadKey1InOrder(benchmark::State& state) {
    read_in_order(state, key1(), "SELECT d FROM t ORDER BY k1");
}
void BM_ReadKey2InOrder(benchmark::State& state) {
    read_in_order(state, key2(), "SELECT d FROM t ORDER BY k2, r");
}
BENCHMARK(BM_ReadKey1InOrder)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKey2InOrder)->UseManualTime()->Unit(benchmark::kMillisecond);

// 10,000 reads by key per round, each in its own read transaction on both
// sides.
void random_reads(benchmark::State& state, const keydesc& key, int part_start, int part_len,
                  const char* raw_sql, unsigned seed) {
    ensure_filled();
    raw_ensure_filled();
    constexpr int READS = 10000;
    int fd = isopen(file_name().c_str(), ISINOUT + ISMANULOCK);
    sqlite3* db = raw_open();
    sqlite3_stmt* st = raw_prepare(db, raw_sql);
    // Seeded once, outside the rounds: every run draws the same sequence, but each round goes on
    // to new keys, repeats included.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> pick(1, COUNT);
    char rec[RECLEN];
    // Chooses the order in which ISEQUAL searches. Without it the file would stay on its first
    // key, and the rows for key 2 would measure key 1.
    isstart(fd, &key, 0, rec, ISFIRST);
    std::vector<int32_t> keys(READS);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        for (int32_t& k : keys)
            k = pick(rng);
        auto t0 = Clock::now();
        for (int32_t k : keys) {
            // isread takes the search key from the record buffer and then overwrites it with the
            // record found, so the buffer is filled anew for each read.
            fill(rec, k);
            if (isread(fd, rec, ISEQUAL) != 0) state.SkipWithError("record missing");
        }
        double a = since(t0);
        t0 = Clock::now();
        for (int32_t k : keys) {
            fill(rec, k);
            sqlite3_bind_blob(st, 1, rec + part_start, part_len, SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("row missing");
            std::memcpy(rec, sqlite3_column_blob(st, 0), RECLEN);
            // Ends this read's transaction and frees the statement for the next binding.
            sqlite3_reset(st);
        }
        theirs += since(t0);
        ours += a;
        state.SetIterationTime(a);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    isclose(fd);
    report(state, ours, theirs, double(state.iterations()) * READS);
}

void BM_RandomReadByKey1(benchmark::State& state) {
    random_reads(state, key1(), 0, 4, "SELECT d FROM t WHERE k1 = ?1", 2);
}
void BM_RandomReadByKey2(benchmark::State& state) {
    // 20 records share each text; the lowest r is the one ISEQUAL finds too.
    random_reads(state, key2(), 4, 20, "SELECT d FROM t WHERE k2 = ?1 ORDER BY r LIMIT 1", 3);
}
BENCHMARK(BM_RandomReadByKey1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomReadByKey2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// Written out so that the measured files can be removed after the last benchmark has closed them.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(base_dir());
    return 0;
}
