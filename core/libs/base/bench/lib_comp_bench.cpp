// Speed of the .Z codec on the two kinds of data it meets: fax pages
// (1728 x 2286 bitmaps, mostly white with text-like runs) and long texts,
// in memory and through files; and whole processes, qxcompress beside the
// compress utility on the same files (a page, 4 MB and 50 MB of text),
// each row with both times and their ratio (ours / theirs).
#include "base/lib_comp.h"
#include "../tests/zsample.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

using zsample::Bytes;

using zsample::fax_page;
using zsample::random_text;

const Bytes& page_data() {
    static Bytes b = fax_page();
    return b;
}
const Bytes& text_data() {
    static Bytes b = random_text(50000000);
    return b;
}

Bytes packed(const Bytes& in) {
    unsigned char* out = nullptr;
    long n = 0;
    if (compress_mem_2_mem(in.data(), (long)in.size(), &out, &n) != 0) abort();
    Bytes r(out, out + n);
    free(out);
    return r;
}

void set_bytes(benchmark::State& st, size_t n) {
    st.SetBytesProcessed((int64_t)(st.iterations() * n));
}

template <const Bytes& (*Data)()> void BM_compress_mem(benchmark::State& st) {
    const Bytes& in = Data();
    for (auto _ : st) {
        unsigned char* out = nullptr;
        long n = 0;
        if (compress_mem_2_mem(in.data(), (long)in.size(), &out, &n) != 0)
            st.SkipWithError("compress failed");
        benchmark::DoNotOptimize(out);
        free(out);
    }
    set_bytes(st, in.size());
}

template <const Bytes& (*Data)()> void BM_uncompress_mem(benchmark::State& st) {
    const Bytes& plain = Data();
    Bytes z = packed(plain);
    for (auto _ : st) {
        unsigned char* out = nullptr;
        long n = 0;
        if (uncompress_mem_2_mem(z.data(), (long)z.size(), &out, &n) != 0 ||
            n != (long)plain.size())
            st.SkipWithError("uncompress failed");
        free(out);
    }
    set_bytes(st, plain.size());
}

void BM_uncompress_page_new(benchmark::State& st) {
    Bytes z = packed(page_data());
    for (auto _ : st) {
        unsigned char* out = nullptr;
        long n = 0;
        if (uncompress_mem_2_mem_new(z.data(), (long)z.size(), &out, &n) != 0)
            st.SkipWithError("uncompress failed");
        free(out);
    }
    set_bytes(st, page_data().size());
}

// Through files: the input in a temporary file, the output to /dev/null,
// as the command-line tools work.
FILE* temp_with(const Bytes& b) {
    FILE* f = tmpfile();
    if (!f || fwrite(b.data(), 1, b.size(), f) != b.size()) abort();
    return f;
}

template <const Bytes& (*Data)(), bool Expand> void BM_file(benchmark::State& st) {
    const Bytes& plain = Data();
    FILE* in = temp_with(Expand ? packed(plain) : plain);
    FILE* out = fopen("/dev/null", "w");
    for (auto _ : st) {
        rewind(in);
        int rc = Expand ? uncompress_file_2_file(in, out) : compress_file_2_file(in, out);
        if (rc != 0) st.SkipWithError("file operation failed");
    }
    fclose(in);
    fclose(out);
    set_bytes(st, plain.size());
}

// ---- whole processes -------------------------------------------------------

const std::string& work_dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/qxzbenchXXXXXX";
        if (!mkdtemp(tmpl)) abort();
        return std::string(tmpl);
    }();
    return dir;
}

const Bytes& text4m_data() {
    static Bytes b = random_text(4000000);
    return b;
}

// The file of a data set, plain or compressed by the utility.
std::string data_file(const char* name, const Bytes& plain, bool z) {
    std::string path = work_dir() + "/" + name + (z ? ".Z" : "");
    if (!std::filesystem::exists(path)) {
        std::string raw = work_dir() + "/" + name;
        FILE* f = fopen(raw.c_str(), "wb");
        if (!f || fwrite(plain.data(), 1, plain.size(), f) != plain.size()) abort();
        fclose(f);
        if (z && system(("compress -c " + raw + " > " + path).c_str()) == -1) abort();
    }
    return path;
}

double run_seconds(const std::string& cmd) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = system(cmd.c_str());
    // The utility exits 2 when its output is not smaller than the input.
    if (rc == -1 || (WEXITSTATUS(rc) != 0 && WEXITSTATUS(rc) != 2)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <const Bytes& (*Data)(), bool Expand>
void BM_process(benchmark::State& st, const char* name) {
    const Bytes& plain = Data();
    std::string in = data_file(name, plain, Expand);
    const std::string flags = Expand ? " -d -c " : " -c ";
    double ours = 0, theirs = 0;
    for (auto _ : st) {
        double a = run_seconds(std::string(QX_COMPRESS_TOOL) + flags + in + " > /dev/null");
        double b = run_seconds("compress" + flags + in + " > /dev/null");
        if (a < 0 || b < 0) {
            st.SkipWithError("a process failed");
            break;
        }
        st.SetIterationTime(a);
        ours += a;
        theirs += b;
    }
    set_bytes(st, plain.size());
    st.counters["ours_ms"] = benchmark::Counter(1000 * ours, benchmark::Counter::kAvgIterations);
    st.counters["ncompress_ms"] =
        benchmark::Counter(1000 * theirs, benchmark::Counter::kAvgIterations);
    st.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void register_processes() {
    const struct {
        const char* name;
        void (*fn)(benchmark::State&, const char*);
    } rows[] = {
        {"page", BM_process<page_data, false>},     {"page", BM_process<page_data, true>},
        {"text4M", BM_process<text4m_data, false>}, {"text4M", BM_process<text4m_data, true>},
        {"text50M", BM_process<text_data, false>},  {"text50M", BM_process<text_data, true>},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        std::string title =
            std::string(i % 2 ? "process_expand/" : "process_compress/") + rows[i].name;
        benchmark::RegisterBenchmark(title.c_str(), rows[i].fn, rows[i].name)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
}

BENCHMARK(BM_compress_mem<page_data>)->Name("compress_mem/page")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_uncompress_mem<page_data>)->Name("uncompress_mem/page")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_uncompress_page_new)->Name("uncompress_mem_new/page")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_file<page_data, false>)->Name("compress_file/page")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_file<page_data, true>)->Name("uncompress_file/page")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compress_mem<text_data>)->Name("compress_mem/text50M")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_uncompress_mem<text_data>)
    ->Name("uncompress_mem/text50M")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_file<text_data, false>)->Name("compress_file/text50M")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_file<text_data, true>)->Name("uncompress_file/text50M")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    register_processes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(work_dir());
    return 0;
}
