// Pages per second of the page exports beside libtiff's own tools on the
// same pages: Group 4 TIFF writing against tiffcp -c g4, and the PDF of a
// 20-page document against tiff2pdf.  Not a test; run it by hand:
//   bitmap_export_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_page.h"
#include "bitmap/bitmap.h"
#include "bitmap/bm_pdf.h"
#include "bitmap/bm_tiff.h"

namespace {

constexpr int kPages = 20;

using bench::seconds_since;
using bench::text_page;

void write_document(const std::vector<Bitmap*>& pages, const std::string& name, int flags) {
    for (int i = 0; i < kPages; i++) {
        int nr = i + 1;
        if (bm_WriteBitmapToTiffFileM(pages[i], name.c_str(), flags, &nr, kPages, "", "", "", "", 0,
                                      0) != 0) {
            fprintf(stderr, "writing %s failed: %d\n", name.c_str(), bm_errno);
            exit(1);
        }
    }
}

double run_rounds(int rounds, const std::string& cmd) {
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++)
        if (system(cmd.c_str()) != 0) {
            fprintf(stderr, "%s failed\n", cmd.c_str());
            exit(1);
        }
    return seconds_since(t0);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 5;
    char tmpl[] = "/tmp/qxexportbenchXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::vector<Bitmap*> pages;
    for (int i = 0; i < kPages; i++)
        pages.push_back(text_page(i + 1));
    const std::string plain = dir + "/plain.tif", g4 = dir + "/g4.tif", pdf = dir + "/doc.pdf";
    write_document(pages, plain, 0);

    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++)
        write_document(pages, g4, BM_TIFF_G4);
    const double ours_g4 = seconds_since(t0);
    const double tiffcp = run_rounds(rounds, "tiffcp -c g4 " + plain + " " + dir + "/cp.tif");

    t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++)
        if (writeTiffToPDFFile(g4.c_str(), pdf.c_str()) != 0) return 1;
    const double ours_pdf = seconds_since(t0);
    const double t2p = run_rounds(rounds, "tiff2pdf -o " + dir + "/t2p.pdf " + g4);

    const double n = double(rounds) * kPages;
    printf("G4 TIFF writing: %8.1f pages/s   tiffcp -c g4: %8.1f pages/s   ratio %.2f\n",
           n / ours_g4, n / tiffcp, tiffcp / ours_g4);
    printf("PDF conversion:  %8.1f pages/s   tiff2pdf:     %8.1f pages/s   ratio %.2f\n",
           n / ours_pdf, n / t2p, t2p / ours_pdf);
    for (Bitmap* p : pages)
        bm_DeleteBitmap(p);
    std::filesystem::remove_all(dir);
    return 0;
}
