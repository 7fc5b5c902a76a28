// Pages per second of the stored page form: compressing a typical text
// page into its .Z stream and expanding it again, beside the compress and
// uncompress programs on the same page (one run per page, the way pages
// are stored one file each).  Not a test; run it by hand:
//   bitmap_comp_bench [pages]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_page.h"
#include "bitmap/bitmap.h"

namespace {

using bench::seconds_since;
using bench::text_page;

double run_rounds(int rounds, const std::string& cmd) {
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++)
        if (system(cmd.c_str()) != 0) {
            fprintf(stderr, "%s failed\n", cmd.c_str());
            exit(1);
        }
    return seconds_since(t0);
}

void write_bytes(const std::string& name, const void* data, size_t n) {
    FILE* f = fopen(name.c_str(), "wb");
    if (!f || fwrite(data, 1, n, f) != n || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", name.c_str());
        exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 100;
    char tmpl[] = "/tmp/qxcompbenchXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    Bitmap* page = text_page(1);

    CompBitmap* cbm = nullptr;
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++) {
        bm_DeleteCompBitmap(cbm);
        cbm = bm_CreateCompBitmapFromBitmap(page);
        if (!cbm) return 1;
    }
    const double ours_c = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++) {
        Bitmap* back = bm_CreateBitmapFromCompBitmap(cbm);
        if (!back) return 1;
        bm_DeleteBitmap(back);
    }
    const double ours_x = seconds_since(t0);

    // The same payload and stream as files for the programs.
    const std::string plain = dir + "/page", z = dir + "/page.Z";
    write_bytes(z, cbm->data, static_cast<size_t>(cbm->length));
    if (system(("uncompress -c " + z + " > " + plain).c_str()) != 0) return 1;
    const double tool_c = run_rounds(rounds, "compress -c -f " + plain + " > " + dir + "/out.Z");
    const double tool_x = run_rounds(rounds, "uncompress -c " + z + " > " + dir + "/out");
    // The programs' own speed without a start per page: all pages in one run.
    const std::string many = dir + "/many", many_z = dir + "/many.Z";
    for (int r = 0; r < rounds; r++)
        if (system(("cat " + plain + " >> " + many).c_str()) != 0) return 1;
    const double bulk_c = run_rounds(1, "compress -c -f " + many + " > " + many_z);
    const double bulk_x = run_rounds(1, "uncompress -c " + many_z + " > /dev/null");

    printf("page of %d bytes, stream of %d bytes\n", 8 + 216 * 2286 + 4, cbm->length);
    printf("compress: %8.1f pages/s   compress -c:   %8.1f pages/s   ratio %.2f\n", rounds / ours_c,
           rounds / tool_c, tool_c / ours_c);
    printf("expand:   %8.1f pages/s   uncompress -c: %8.1f pages/s   ratio %.2f\n", rounds / ours_x,
           rounds / tool_x, tool_x / ours_x);
    printf("one run over all pages: compress -c %8.1f pages/s, uncompress -c %8.1f pages/s\n",
           rounds / bulk_c, rounds / bulk_x);
    bm_DeleteCompBitmap(cbm);
    bm_DeleteBitmap(page);
    std::filesystem::remove_all(dir);
    return 0;
}
