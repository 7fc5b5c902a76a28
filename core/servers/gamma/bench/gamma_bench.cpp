// gamma_bench: sets of 1 and 50 pages of about 35 KB each carried by the
// gamma client through a running gamma_server over loopback, beside a raw
// loopback TCP copy of the same bytes.  Not a test: prints the figures.
//
// Usage: gamma_bench [rounds]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/rpcsettings.h"
#include "gamma_client.h"
#include "proto/gamma.h"
#include "sim/simproc.h"

namespace {

constexpr size_t PAGE = 35 * 1024;

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void write_bytes(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// One set of `pages` pages for pi (the hand-over needs no alpha).
void make_set(const std::string& s, const std::string& id, int pages, const std::string& page) {
    for (int n = 1; n <= pages; ++n)
        write_bytes(s + id + "." + std::to_string(n) + "a", page);
    write_bytes(s + id + ".inf", std::string(static_cast<size_t>(pages) * 4, '\1'));
    write_bytes(s + id + ".kom", "127.0.0.1\npi\nLP1\n1\n1\n1\n\nhere\n0\n");
}

// Seconds to copy `bytes` bytes over a loopback TCP connection.
double raw_copy(size_t bytes) {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    listen(l, 1);
    std::thread reader([l, bytes] {
        int c = accept(l, nullptr, nullptr);
        std::string buf(65536, '\0');
        size_t got = 0;
        while (got < bytes) {
            ssize_t n = read(c, buf.data(), buf.size());
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        close(c);
    });
    int s = socket(AF_INET, SOCK_STREAM, 0);
    auto t = std::chrono::steady_clock::now();
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::string block(1024, 'x');
    for (size_t done = 0; done < bytes; done += block.size())
        if (write(s, block.data(), block.size()) < 0) break;
    close(s);
    reader.join();
    close(l);
    return seconds_since(t);
}

CLIENT* create(const std::string& host) {
    return qx_clnt_create(host.c_str(), GAMMA_PROG_BASE, GAMMA_VERSION);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::string root = sim::make_temp_dir();
    for (const char* d : {"/gamma", "/gamma/e", "/gamma/s", "/pi", "/pi/e", "/nue", "/etc"})
        mkdir((root + d).c_str(), 0755);
    write_bytes(root + "/etc/config", "");
    write_bytes(root + "/nue/nue.dat", "1\n");
    int base = sim::free_port_base();
    setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
    setenv("FAXROOT", root.c_str(), 1);
    setenv("LAMBDAHOST", "127.0.0.1", 1);
    std::vector<std::string> env = {"FAXROOT=" + root, "QUORIXRPCPORT=" + std::to_string(base),
                                    "LAMBDAHOST=127.0.0.1"};
    sim::Proc lambda = sim::start({QX_TESTLAMBDA, root + "/records"}, env, root, "testlambda");
    sim::wait_for_tcp(base + 3, 20);
    symlink(QX_NUE, (root + "/nue/nue").c_str());
    symlink(QX_GAMMA_SERVER, (root + "/gamma/gamma_server").c_str());
    sim::Proc nue = sim::start({root + "/nue/nue"}, env, root + "/nue", "nue");
    sim::Proc server = sim::start({root + "/gamma/gamma_server"}, env, root + "/gamma/e", "gamma");
    if (!sim::wait_for_tcp(base + 4, 20) || !sim::wait_for_tcp(base + 1, 20)) {
        std::fprintf(stderr, "servers did not start\n");
        return 1;
    }
    std::string page(PAGE, '\0');
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<char>((i * 31) ^ (i >> 7));
    std::string s = root + "/gamma/s/";
    gamma_cl::Blacklist bl(create);
    std::printf("rounds %d, page %zu bytes\n", rounds, PAGE);
    for (int pages : {1, 50}) {
        double total = 0;
        int sets = 0;
        for (int r = 0; r < rounds; ++r) {
            make_set(s, "1" + std::to_string(r), pages, page);
            auto t = std::chrono::steady_clock::now();
            sets += gamma_cl::scan_spool(s, &bl, 0);
            total += seconds_since(t);
            sim::run({"sh", "-c", "rm -f " + root + "/pi/e/*"});
        }
        double bytes = static_cast<double>(pages) * PAGE * rounds;
        double raw = raw_copy(static_cast<size_t>(bytes));
        std::printf("%2d-page sets: %d sent, %.3f s a set, %.1f sets/s, %.2f MB/s; raw TCP copy "
                    "%.1f MB/s\n",
                    pages, sets, total / rounds, rounds / total, bytes / total / 1e6,
                    bytes / raw / 1e6);
    }
    server.stop();
    nue.stop();
    lambda.stop();
    sim::remove_tree(root);
    return 0;
}
