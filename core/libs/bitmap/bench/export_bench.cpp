// Pages per second of the page exports beside libtiff's own tools on the
// same pages, for a 20-page and a 200-page document:
//   - Group 4 TIFF written page by page through the library, and by
//     pageconv from an uncompressed TIFF, against tiffcp -c g4 on that file;
//   - PDF from the Group 4 TIFF through the library and by pageconv,
//     against tiff2pdf on that file.
// Each row shows our rate, the tool's and the ratio of the times (ours /
// theirs); the last column is how much longer our 200-page run takes than
// our 20-page one.  Not a test; run it by hand:
//   bitmap_export_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_page.h"
#include "bitmap/bitmap.h"
#include "bitmap/bm_pdf.h"
#include "bitmap/bm_tiff.h"

namespace {

using bench::seconds_since;
using bench::text_page;

void write_document(const std::vector<Bitmap*>& pages, int count, const std::string& name,
                    int flags) {
    for (int i = 0; i < count; i++) {
        int nr = i + 1;
        if (bm_WriteBitmapToTiffFileM(pages[i % pages.size()], name.c_str(), flags, &nr, count, "",
                                      "", "", "", 0, 0) != 0) {
            fprintf(stderr, "writing %s failed: %d\n", name.c_str(), bm_errno);
            exit(1);
        }
    }
}

void run(const std::string& cmd) {
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "%s failed\n", cmd.c_str());
        exit(1);
    }
}

double timed(int rounds, const std::function<void()>& work) {
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++)
        work();
    return seconds_since(t0) / rounds;
}

struct Row {
    const char* name;
    double ours[2], theirs[2]; // seconds per document: 20 and 200 pages
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 5;
    const int counts[2] = {20, 200};
    char tmpl[] = "/tmp/qxexportbenchXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::vector<Bitmap*> pages;
    for (int i = 0; i < 20; i++)
        pages.push_back(text_page(i + 1));
    const std::string pageconv = QX_PAGECONV;
    Row rows[] = {{"G4 TIFF, library", {}, {}},
                  {"G4 TIFF, pageconv", {}, {}},
                  {"PDF from G4, library", {}, {}},
                  {"PDF from G4, pageconv", {}, {}}};
    for (int c = 0; c < 2; c++) {
        const int n = counts[c];
        const int reps = c == 0 ? rounds : (rounds + 4) / 5;
        const std::string tag = std::to_string(n);
        const std::string plain = dir + "/plain" + tag + ".tif", g4 = dir + "/g4" + tag + ".tif";
        write_document(pages, n, plain, 0);
        write_document(pages, n, g4, BM_TIFF_G4);
        const std::string tiffcp = "tiffcp -c g4 " + plain + " " + dir + "/cp.tif";
        const std::string t2p = "tiff2pdf -o " + dir + "/t2p.pdf " + g4;
        const double cp = timed(reps, [&] { run(tiffcp); });
        const double t2 = timed(reps, [&] { run(t2p); });
        const std::string out = dir + "/out.tif";
        rows[0].ours[c] = timed(reps, [&] { write_document(pages, n, out, BM_TIFF_G4); });
        rows[1].ours[c] = timed(reps, [&] { run(pageconv + " " + plain + " " + out); });
        rows[2].ours[c] = timed(reps, [&] {
            if (writeTiffToPDFFile(g4.c_str(), (dir + "/lib.pdf").c_str()) != 0) exit(1);
        });
        rows[3].ours[c] = timed(reps, [&] { run(pageconv + " " + g4 + " " + dir + "/pc.pdf"); });
        rows[0].theirs[c] = rows[1].theirs[c] = cp;
        rows[2].theirs[c] = rows[3].theirs[c] = t2;
    }
    printf("%-22s %5s %12s %12s %7s %11s\n", "", "pages", "ours p/s", "tool p/s", "ratio",
           "200/20 time");
    for (const Row& r : rows)
        for (int c = 0; c < 2; c++) {
            printf("%-22s %5d %12.1f %12.1f %7.2f", c ? "" : r.name, counts[c],
                   counts[c] / r.ours[c], counts[c] / r.theirs[c], r.ours[c] / r.theirs[c]);
            if (c) printf(" %11.2f", r.ours[1] / r.ours[0]);
            printf("\n");
        }
    printf("(tools: tiffcp -c g4 for the TIFF rows, tiff2pdf for the PDF rows)\n");
    for (Bitmap* p : pages)
        bm_DeleteBitmap(p);
    std::filesystem::remove_all(dir);
    return 0;
}
