// Speed of the .Z codec on the two kinds of data it meets: fax pages
// (1728 x 2286 bitmaps, mostly white with text-like runs) and long texts,
// in memory and through files.
#include "base/lib_comp.h"
#include "../tests/zsample.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

BENCHMARK_MAIN();
