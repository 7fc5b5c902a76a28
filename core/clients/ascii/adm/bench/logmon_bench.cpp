// The log monitor's loading on a central log of 100,000 records: the list
// for a period of 99 days (every record in it, filters open) and of one
// day, in records per second and time to the first screen, beside
// l_ctl catlog reading the same records.
//
// usage: logmon_bench SRC BUILD   (rpcbind running)
#include "logmon.h"

#include "base/rpcsettings.h"
#include "clients/rpchandles.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// lambda starts a new file past 100,000 records; its own start-up lines
// fill the rest.
constexpr long RECORDS = 99900;

// Stores the low 32 bits with the highest byte first; memcpy lets p stand at an unaligned place.
void be32(unsigned char* p, long v) {
    uint32_t n = htonl(static_cast<uint32_t>(v));
    memcpy(p, &n, 4);
}

// Records in lambda's file form, spread over 120 days up to now.
void write_logbuch(const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) exit(2);
    // 120 days are 10,368,000 seconds, so the 99,900 records lie about 104 seconds apart and some
    // 830 of them fall into the last day. The times rise with i, from the oldest to just before
    // now.
    long now = time(nullptr), span = 120L * 86400;
    for (long i = 0; i < RECORDS; ++i) {
        unsigned char raw[168] = {};
        memcpy(raw, "bench", 5);
        be32(raw + 12, i % 19);
        be32(raw + 16, now - span + span * i / RECORDS);
        be32(raw + 20, 1L << (i % 10));
        be32(raw + 24, i % 6);
        // The text takes bytes 28 to 147; the remaining 20 bytes stay zero from the initialiser.
        snprintf(reinterpret_cast<char*>(raw + 28), 120, "bench record %ld", i);
        fwrite(raw, 1, sizeof raw, f);
    }
    fclose(f);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int run(const std::string& cmd) {
    return system(cmd.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s SRC BUILD\n", argv[0]);
        // Exit codes: 35 for wrong arguments, 2 when the root or the log cannot be set up, 1 when
        // lambda does not answer.
        return 35;
    }
    std::string src = argv[1], build = argv[2];
    char tmpl[] = "/tmp/qxbench.XXXXXX";
    std::string root = mkdtemp(tmpl);
    if (run(src + "/tests/system/install-root.sh " + build + " " + root + " >/dev/null") != 0)
        return 2;
    // Written before lambda starts, so that it finds the log in place.
    write_logbuch(root + "/lambda/logbuch");
    // Derived from the process id to keep parallel runs apart: id 1234 gives port 20000 + 534 * 16
    // = 28544 and offset 300000 + 1234 * 8 = 309872.
    int base = 20000 + (getpid() % 700) * 16;
    std::string port = std::to_string(base), offset = std::to_string(300000 + getpid() % 90000 * 8);
    // Set before the fork, so that lambda, this process and l_ctl work with the same root and
    // ports.
    setenv("FAXROOT", root.c_str(), 1);
    setenv("QUORIXRPCPORT", port.c_str(), 1);
    setenv("QUORIXRPCOFFSET", offset.c_str(), 1);
    setenv("LOCALHOSTNAME", "localhost", 1);
    setenv("LAMBDANOSTART", "1", 1);
    pid_t lambda = fork();
    if (lambda == 0) {
        // A session of its own makes the child a group leader, so that the kill of -lambda below
        // reaches its children as well.
        setsid();
        if (chdir(root.c_str()) != 0) _exit(2);
        int out = open("lambda.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        std::string program = root + "/lambda/lambda";
        execl(program.c_str(), program.c_str(), "-debug", static_cast<char*>(nullptr));
        // Reached when execl fails; _exit leaves without flushing the stdio buffers copied from
        // the parent.
        _exit(127);
    }
    char error[256];
    CLIENT* client = nullptr;
    // Up to 200 tries with pauses of 100 ms wait about 20 seconds for lambda to come up; error
    // keeps the text of the last try.
    for (int i = 0; i < 200 && client == nullptr; ++i) {
        client = CreateClient("localhost", 26011932, 1, error);
        if (client == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int rc = 0;
    if (client == nullptr) {
        fprintf(stderr, "no lambda: %s\n", error);
        run("tail -5 " + root + "/lambda.out");
        rc = 1;
    } else {
        int* count = l_get_nr_recs_1(nullptr, client);
        printf("central log: %d records\n", count ? *count : -1);
        for (int days : {99, 1}) {
            auto t0 = std::chrono::steady_clock::now();
            long start = adm_logmon::CreateBrowser_search_start(*count, days, client);
            asc_list::List* list = adm_logmon::log_list();
            adm_logmon::load_range(client, start, *count, list, [](long) {});
            double took = seconds_since(t0);
            // Both ends count: start 99001 with a count of 100000 makes 1000 records.
            long read = *count - start + 1;
            printf("period %2d: %6ld records read, %6d listed, first screen after %.3f s, "
                   "%.0f records/s\n",
                   days, read, asc_list::ListCount(list), took, read / took);
            asc_list::ListDelete(list);
        }
        auto t0 = std::chrono::steady_clock::now();
        // The time includes starting the shell and l_ctl.
        run(root + "/cmdline/l_ctl catlog >/dev/null");
        double took = seconds_since(t0);
        printf("l_ctl catlog: %ld records in %.3f s, %.0f records/s\n", static_cast<long>(*count),
               took, *count / took);
        DestroyClient(client);
    }
    kill(-lambda, SIGTERM);
    // Covers a child that had not yet reached setsid and so has no group of its own.
    kill(lambda, SIGTERM);
    // Waits for lambda to end before its directory is removed.
    waitpid(lambda, nullptr, 0);
    std::filesystem::remove_all(root);
    return rc;
}
