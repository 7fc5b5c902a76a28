// Speed of the .Z codec on the two kinds of data it meets: fax pages
// (1728 x 2286 bitmaps, mostly white with text-like runs) and long texts,
// in memory and through files.
#include "base/lib_comp.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

uint64_t next(uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

// A page bitmap with its 8-byte header (width, height, network order):
// lines of text, 20 rows of glyphs and 12 rows of space, with margins.
Bytes fax_page(int width = 1728, int height = 2286) {
    int row_bytes = (width + 7) / 8;
    Bytes page(8 + (size_t)height * row_bytes, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            page[at + i] = (unsigned char)(v >> (24 - 8 * i));
    };
    put32(0, (uint32_t)width);
    put32(4, (uint32_t)height);
    uint64_t s = 0x9e3779b97f4a7c15ULL;
    // Glyphs 8 pixels wide: a few stroke patterns, each kept for 3 rows.
    static const unsigned char strokes[8] = {0x00, 0x18, 0x3c, 0x7e, 0x66, 0xc3, 0xff, 0x81};
    unsigned char glyphs[64][20];
    for (auto& g : glyphs)
        for (int r = 0; r < 20; r++)
            g[r] = r % 3 ? g[r - 1] : strokes[next(s) % 8];
    for (int y = 150; y + 32 < height - 150; y += 32) {
        int glyph[128];
        for (int& g : glyph)
            g = next(s) % 6 == 0 ? -1 : (int)(next(s) % 64);
        for (int r = 0; r < 20; r++) {
            unsigned char* row = page.data() + 8 + (size_t)(y + r) * row_bytes;
            for (int x = 12; x < row_bytes - 12; x++) {
                int g = glyph[(x - 12) % 128];
                if (g >= 0) row[x] = glyphs[g][r];
            }
        }
    }
    return page;
}

// Base64 text of pseudo-random bytes in lines of 76 characters.
Bytes random_text(size_t size) {
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes text(size);
    uint64_t s = 0x2545f4914f6cdd1dULL;
    for (size_t i = 0; i < size; i++)
        text[i] = (i % 77 == 76) ? '\n' : abc[next(s) & 63];
    return text;
}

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
