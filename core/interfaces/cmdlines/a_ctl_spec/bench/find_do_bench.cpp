// Throughput of the document search and the export: a_find_do -j over
// every pool document beside a_ctl get_pb listing them (the anchor), and
// a_exp_dok -t 5 -m of one document of many pages.
//   find_do_bench [documents [pages]]     (default 10000 and 100)
// Exit 1 when the search takes more than twice the listing's time (from
// 1000 documents on) or either command fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "actl_env.h"
#include "bitmap/bitmap.h"
#include "bitmap/bm_tiff.h"

namespace {

double seconds_of(const std::function<void()>& body) {
    auto t0 = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    int documents = argc > 1 ? atoi(argv[1]) : 10000;
    int pages = argc > 2 ? atoi(argv[2]) : 100;
    if (documents <= 0 || pages <= 0) {
        fprintf(stderr, "usage: %s [documents [pages]]\n", argv[0]);
        return 35;
    }
    actltest::Alpha a;
    a.tables = [&] {
        for (int i = 1; i <= documents; ++i) {
            a_p_rec r{};
            r.faxid = 500000 + i;
            strcpy(r.userid, "root");
            r.seiten = 1;
            snprintf(r.comment, sizeof r.comment, "document %d", i);
            r.crezeit = 1000000000 + i;
            if (db_put_a_p_rec(&r) != 0) return false;
        }
        return true;
    };
    if (!a.start()) {
        fprintf(stderr, "the installation did not start\n");
        a.stop();
        return 2;
    }
    sim::run({QX_INSTALL_TOOLS, a.inst.root, QX_A_CTL_LIST});
    int status = 0;
    // The anchor: the listing in blocks, every record on a line.
    std::string login = std::to_string(a.login("root"));
    actltest::Result listed;
    double list_s = seconds_of([&] { listed = a.run({"get_pb", login, "0", "0", "0"}); });
    actltest::Result found;
    double find_s = seconds_of([&] {
        found = a.run({"-P", "pw", "-B", "d", "-s", "all", "-t", "all", "-j", "%f %u %p %c"}, "",
                      {}, a.cmdline("a_find_do"));
    });
    size_t listed_n = alphatest::count_of(listed.out, "\n");
    size_t found_n = alphatest::count_of(found.out, "\n");
    printf("documents           %d\n", documents);
    printf("a_ctl get_pb        %zu lines in %.3f s, %.0f documents/s\n", listed_n, list_s,
           listed_n / list_s);
    printf("a_find_do -j        %zu lines in %.3f s, %.0f documents/s\n", found_n, find_s,
           found_n / find_s);
    printf("find_do / get_pb    %.2f (goal: at most 2)\n", find_s / list_s);
    if (found_n != static_cast<size_t>(documents) || found.status != 0) {
        fprintf(stderr, "a_find_do found %zu of %d: %s\n", found_n, documents, found.err.c_str());
        status = 1;
    }
    // Small runs are all start-up noise; the goal is judged from 1000 on.
    if (documents >= 1000 && find_s > 2 * list_s) status = 1;

    // One document of many pages, exported into one G4 TIFF.
    std::string tif = a.work + "/pages.tif";
    for (int p = 1; p <= pages; ++p) {
        Bitmap* bm = bm_CreateBitmap(1728, 2286);
        for (int y = 100; y < 2200; y += 40)
            for (int x = 100 + p % 20; x < 1600; x += 3)
                bm_SetPixel(bm, x, y);
        int nr = p;
        bm_WriteBitmapToTiffFileM(bm, tif.c_str(), 0, &nr, pages, "", "", "", "", 0, 0);
        bm_DeleteBitmap(bm);
    }
    actltest::Result imp = a.run({"-m", "pages.tif"}, "", {}, a.cmdline("a_imp_dok"));
    long doc = 0;
    if (sscanf(imp.out.c_str(), "POOLID %ld", &doc) != 1) {
        fprintf(stderr, "import failed: %s\n", imp.err.c_str());
        a.stop();
        return 2;
    }
    actltest::Result exp;
    double exp_s = seconds_of([&] {
        exp = a.run({"-p", "2", "-t", "5", "-m", "-f", "out#.tif", std::to_string(doc)}, "", {},
                    a.cmdline("a_exp_dok"));
    });
    printf("a_exp_dok -t 5 -m   %d pages in %.3f s, %.1f pages/s (exit %d)\n", pages, exp_s,
           pages / exp_s, exp.status);
    if (exp.status != 0) status = 1;
    a.stop();
    return status;
}
