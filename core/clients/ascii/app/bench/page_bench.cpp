// page_bench: the page functions of textclient on a terminal of its own,
// timed from the outside, against a running installation (FAXROOT,
// QUORIXRPCPORT and QUORIXRPCOFFSET of the environment) with the user demo,
// password "demo", and the English texts installed.  It stores a dense
// page (1728 x 2286 of text in the built-in fonts) in a pool document and
// gives median and worst of each step beside what the server or the
// library alone takes:
//   page loaded and first view drawn | a_ctl get_page of that page
//   zoom step (no server call)
//   rotation 90 (reload and rotate)  | bm_RotateBitmap90 alone
//   97801 view: time, bytes written  (the batch pauses included)
//   export type 5                    | pageconv -t tiff -c g4
//   journal of 1,000 pool documents  | 1,000 bare a_put_pageb_1
//   page_bench [runs]
#include "journal.h"
#include "pty_client.h"
#include "util.h"

#include "base/rpcsettings.h"
#include "datlib/dat_env.h"
#include "datlib/textdb.h"
#include "bitmap/bitmap.h"
#include "bitmap/bm_font.h"
#include "bitmap/bm_rotate.h"
#include "proto/alpha.h"
#include "proto/alpha_clnt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tc_bench;

const std::string F1 = "\033OP", F5 = "\033[15~", Down = "\033[B", Up = "\033[A";

// Runs a command line of the installation's tools; its time in ms.
double run(const std::string& command) {
    auto t = Clock::now();
    if (system(command.c_str()) != 0) fprintf(stderr, "failed: %s\n", command.c_str());
    return ms_since(t);
}

std::string shell_out(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

Bitmap* dense_page() {
    Bitmap* bm = bm_CreateBitmap(bm_DefaultPaperWidth(), bm_DefaultPaperHeight());
    std::string line;
    for (int i = 0; i < 90; i++) line += static_cast<char>('!' + (i * 7) % 94);
    int h = bm_PrintStringHeight(1, 0, 0, line.c_str());
    for (int y = 0, n = 0; y + h <= bm->height; y += h, n++) {
        std::string text = line.substr(static_cast<size_t>(n) % 10) + line;
        bm_PrintToBitmap(bm, 0, y, 1, n % 2, 0, text.c_str());
    }
    return bm;
}

bool login(Client& s) {
    if (!s.wait_for("Version 5.6.0.0")) return false;
    s.until_quiet(Clock::now());
    s.send("\r");
    s.wait_for("Password");
    s.until_quiet(Clock::now());
    s.send("\r");
    s.until_quiet(Clock::now());
    s.send("demo\r");
    return s.wait_for("Main menu");
}

// From the main menu to the function menu of the newest pool document.
bool open_document(Client& s) {
    s.until_quiet(Clock::now());
    for (const char* k : {"\033[B", "\r", "\033[B", "\r", "\r"}) {
        s.send(k);
        s.until_quiet(Clock::now(), 150);
    }
    s.seen.clear();
    s.send("\r");
    return s.wait_for("Document");
}

void keys(Client& s, const std::string& k, int times = 1) {
    for (int i = 0; i < times; i++) {
        s.send(k);
        s.until_quiet(Clock::now(), 100);
    }
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 10;
    const char* root_env = getenv("FAXROOT");
    if (root_env == nullptr) {
        fprintf(stderr, "page_bench: FAXROOT of a running installation needed\n");
        return 2;
    }
    std::string root = root_env;
    // The journal's templates, from the texts textclient reads.
    InitEnvironmentFlags();
    read_apl_def("quorixasc");
    char error[256];
    CLIENT* c = asc_util::create_alpha_client(error);
    if (c == nullptr) {
        fprintf(stderr, "page_bench: alpha does not answer\n");
        return 1;
    }
    // The dense page in a pool document of its own.
    Bitmap* page = dense_page();
    CompBitmap* comp = bm_CreateCompBitmapFromBitmap(page);
    std::string file = root + "/bench_page.z";
    FILE* f = fopen(file.c_str(), "wb");
    fwrite(comp->data, 1, static_cast<size_t>(comp->length), f);
    fclose(f);
    const std::string actl = "SETUSER=demo " + root + "/cmdline/a_ctl ";
    std::string doc = shell_out(actl + "mk_dok");
    doc = doc.substr(doc.find_last_of(' ', doc.size() - 2) + 1);
    while (!doc.empty() && (doc.back() == '\n' || doc.back() == ' ')) doc.pop_back();
    run(actl + "put_page " + doc + " 1 0 " + file);
    run(actl + "put_comm 2 " + doc + " bench");

    Series first, zoom, rotate, rotate_alone, getpage, exported, pageconv, view97801, journal,
        bare;
    std::vector<double> bytes97801;
    Client s;
    if (!s.start(root) || !login(s) || !open_document(s)) {
        fprintf(stderr, "page_bench: no function menu\n%s\n", s.seen.c_str());
        return 1;
    }
    std::string tif = root + "/bench.tif";
    for (int i = 0; i < runs; i++) {
        // The function menu afresh (its cursor on print), the display menu
        // and the page in cells.
        if (i > 0) keys(s, "\r");
        keys(s, Down, 11);
        keys(s, "\r");
        s.seen.clear();
        auto t = Clock::now();
        s.send("\r");
        bool shown = s.wait_for("(1:2)");
        double at = ms_since(t);
        first.v.push_back(shown ? std::max(at, s.until_quiet(t, 60)) : -1);
        t = Clock::now();
        s.send("+");
        zoom.v.push_back(s.until_quiet(t, 60));
        keys(s, "-");
        t = Clock::now();
        s.send(F5);
        rotate.v.push_back(s.until_quiet(t, 60));
        keys(s, "\033[15~", 3); // around to 0 again
        keys(s, F1);
        // The export, two items above display.
        keys(s, Up, 2);
        keys(s, "\r");
        keys(s, Down, 4);
        keys(s, "\r");
        keys(s, "\r");
        s.send(tif);
        s.until_quiet(Clock::now(), 100);
        s.seen.clear();
        unlink(tif.c_str());
        t = Clock::now();
        s.send("\r");
        // Written when the message after it is drawn (the screen goes out
        // as changed cells, not as whole texts).
        double drawn = s.until_quiet(t, 150);
        bool written = access(tif.c_str(), F_OK) == 0;
        exported.v.push_back(written ? drawn : -1);
        if (!written) fprintf(stderr, "page_bench: no export\n%s\n", s.seen.c_str());
        keys(s, "\r");
        keys(s, F1);
        getpage.v.push_back(run(actl + "get_page 2 " + doc + " 1 0 >/dev/null"));
        pageconv.v.push_back(run(std::string(QX_PAGECONV) + " -t tiff -c g4 " + file + " " + root +
                                 "/bench_pc.tif"));
        auto r = Clock::now();
        Bitmap* turned = bm_RotateBitmap90(page);
        rotate_alone.v.push_back(ms_since(r));
        bm_DeleteBitmap(turned);
    }
    for (int k = 0; k < 4; k++) keys(s, F1);
    s.send("y");
    s.finish();

    // The 97801 view: the stream from the display item until the region
    // is filled.
    for (int i = 0; i < runs; i++) {
        Client g;
        g.env.push_back("QUORIX_TERMINALTYPE=97801_512");
        if (!g.start(root) || !login(g) || !open_document(g)) break;
        keys(g, Down, 11);
        keys(g, "\r");
        keys(g, Down);
        g.seen.clear();
        auto t = Clock::now();
        g.send("\r");
        double done = -1;
        while (g.read_some(3000)) {
            size_t defs = g.seen.rfind("\033RB");
            if (defs != std::string::npos && defs > 0 &&
                g.seen.find("\033)w\017", defs) != std::string::npos) {
                done = ms_since(t);
                break;
            }
        }
        view97801.v.push_back(done);
        bytes97801.push_back(static_cast<double>(g.seen.size()));
        keys(g, F1);
        for (int k = 0; k < 4; k++) keys(g, F1);
        g.send("y");
        g.finish();
    }

    // The journal of 1,000 pool documents, beside 1,000 bare block stores.
    for (int i = 0; i < 1000; i++) {
        char user[11] = "demo";
        a_mk_dok_1(user, c);
    }
    a_login_i in{};
    snprintf(in.userid, sizeof in.userid, "demo");
    snprintf(in.password, sizeof in.password, "demo");
    a_login_o* lo = a_login_1(&in, c);
    long login_id = lo ? lo->loginid : 0;
    if (!lo || lo->retcode != 0) fprintf(stderr, "page_bench: no login for the journal\n");
    for (int i = 0; i < 3; i++) {
        auto t = Clock::now();
        long j = tc_journal::print_journal_2_doc(login_id, 2, c, "demo", "localhost");
        journal.v.push_back(ms_since(t));
        if (j > 0)
            tc_journal::rm_doc();
        else
            fprintf(stderr, "page_bench: the journal failed\n");
        char user[11] = "demo";
        int* target = a_mk_dok_1(user, c);
        int into = target ? *target : 0;
        std::string block = "a journal line of about the usual length, for the bare store\n";
        t = Clock::now();
        for (int k = 0; k < 1000; k++) {
            a_put_pageb_i q{};
            snprintf(q.userid, sizeof q.userid, "demo");
            q.faxid = into;
            q.page = 1;
            q.pagecode = 4;
            q.pos = k * static_cast<int>(block.size());
            q.lng = static_cast<int>(block.size());
            q.data.page_dat_len = static_cast<u_int>(block.size());
            q.data.page_dat_val = block.data();
            bool_t* ok = a_put_pageb_1(&q, c);
            if (!ok || !*ok) fprintf(stderr, "page_bench: a_put_pageb_1 refused\n");
        }
        bare.v.push_back(ms_since(t));
    }
    a_logout_i out{};
    snprintf(out.userid, sizeof out.userid, "demo");
    out.loginid = static_cast<int>(login_id);
    a_logout_1(&out, c);

    Series b;
    b.v = bytes97801;
    printf("median / worst of %d runs, ms\n", runs);
    printf("page loaded and first view drawn   %s | a_ctl get_page of that page       %s\n",
           first.show().c_str(), getpage.show().c_str());
    printf("zoom step (no server call)         %s\n", zoom.show().c_str());
    printf("rotation 90 (reload and rotate)    %s | bm_RotateBitmap90 alone           %s\n",
           rotate.show().c_str(), rotate_alone.show().c_str());
    printf("97801 view: time, bytes written    %s, %s B\n", view97801.show().c_str(),
           b.show().c_str());
    printf("export type 5                      %s | pageconv -t tiff -c g4            %s\n",
           exported.show().c_str(), pageconv.show().c_str());
    printf("journal of 1,000 pool documents    %s | 1,000 bare a_put_pageb_1          %s\n",
           journal.show().c_str(), bare.show().c_str());
    bm_DeleteBitmap(page);
    bm_DeleteCompBitmap(comp);
    return 0;
}
