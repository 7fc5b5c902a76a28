// pagebuild on streams that need no alpha: incoming documents into the
// transfer spool, and the bad input that must end a run cleanly.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "bitmap/bitmap.h"
#include "pb_stream.h"
#include "sim/simproc.h"
#include "stdenv/pagelist.h"
#include "stream/devstream.h"

namespace {

struct Root {
    std::string dir = sim::make_temp_dir();
    Root() { sim::run({"mkdir", "-p", dir + "/gamma/s", dir + "/tmp"}); }
    ~Root() { sim::remove_tree(dir); }
    std::string status() const { return dir + "/status"; }
    bool has(const std::string& rel) const { return access((dir + "/" + rel).c_str(), F_OK) == 0; }

    // Runs pagebuild on the stream; answers the exit status.
    int pagebuild(const std::string& stream, const std::string& env = "") {
        std::ofstream(dir + "/stream", std::ios::binary) << stream;
        // No lambda here: the log lines go to standard error.
        std::string cmd = "cd " + dir + " && env FAXROOT=" + dir + " TMPDIR=" + dir +
                          "/tmp FAXSTATUSFILE=" + status() + " QUORIXRPCPORT=1 " + env + " " +
                          PAGEBUILD + " < stream > out.txt 2> err.txt";
        int rc = system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string err() const { return sim::read_file(dir + "/err.txt"); }
};

using namespace pbtest;

Bitmap* stored_page(const std::string& path) {
    std::string z = sim::read_file(path);
    return stored_bitmap(z.data(), z.size());
}

TEST(PageBuild, IncomingTelexPageGoesToTheSpool) {
    Root r;
    std::string s = "INCOMING_ID=4660\nTELEXMODE=1\n" + text_block("TELEX TEXT\n") +
                    bitmap_block(1700, 40, {{0, 0}, {1699, 39}}) + "RESOLUTION=1\nATTACH_DOC=5\n" +
                    page_end + doc_end + "TERMINATE=1\n";
    ASSERT_EQ(r.pagebuild(s), 0) << r.err();
    EXPECT_TRUE(r.has("status"));
    EXPECT_EQ(sim::read_file(r.dir + "/gamma/s/1234.1g"), "TELEX TEXT\n");
    uint32_t words[INF_MAX_PAGES];
    int count = 0;
    read_inf((r.dir + "/gamma/s/1234.inf").c_str(), words, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(words[0], 0x41u);
    EXPECT_EQ(sim::read_file(r.dir + "/gamma/s/1234.inf"), std::string("\0\0\0\x41", 4));
    // a real .Z stream, and the page centred at the fax width
    auto [rc, text] =
        sim::run({"sh", "-c", "uncompress -c < " + r.dir + "/gamma/s/1234.1a | wc -c"});
    ASSERT_EQ(rc, 0) << text;
    Bitmap* bm = stored_page(r.dir + "/gamma/s/1234.1a");
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->width, 1728);
    EXPECT_EQ(bm->height, 40);
    EXPECT_TRUE(bm_GetPixel(bm, 14, 0));
    EXPECT_FALSE(bm_GetPixel(bm, 13, 0));
    EXPECT_TRUE(bm_GetPixel(bm, 14 + 1699, 39));
    bm_DeleteBitmap(bm);
}

TEST(PageBuild, WidePagesCutAndWhiteEndsCut) {
    struct {
        long w, h;
        std::vector<std::pair<int, int>> black;
        bool cut;
        int want_height;
        std::pair<int, int> want_black, want_white;
    } cases[] = {
        {2000, 10, {{1727, 0}, {1728, 1}}, false, 10, {1727, 0}, {1727, 1}},
        {1728, 200, {{5, 99}}, true, 100, {5, 99}, {0, 0}},
        {1728, 200, {{5, 0}}, true, 200, {5, 0}, {5, 1}},
        {1728, 200, {{5, 99}}, false, 200, {5, 99}, {0, 0}},
    };
    for (auto& c : cases) {
        Root r;
        std::string s = std::string("INCOMING_ID=17\nCUTPAGE=") + (c.cut ? "1" : "0") + "\n" +
                        bitmap_block(c.w, c.h, c.black) + "RESOLUTION=0\n" + page_end + doc_end +
                        "TERMINATE=1\n";
        ASSERT_EQ(r.pagebuild(s), 0) << r.err();
        Bitmap* bm = stored_page(r.dir + "/gamma/s/11.1b");
        ASSERT_NE(bm, nullptr) << c.w;
        EXPECT_EQ(bm->width, 1728);
        EXPECT_EQ(bm->height, c.want_height) << c.w << " " << c.cut;
        EXPECT_TRUE(bm_GetPixel(bm, c.want_black.first, c.want_black.second));
        EXPECT_FALSE(bm_GetPixel(bm, c.want_white.first, c.want_white.second));
        bm_DeleteBitmap(bm);
    }
}

TEST(PageBuild, BadInputEndsFatallyWithoutStatusFile) {
    const std::string page1 = "INCOMING_ID=17\n" + bitmap_block(16, 2, {{0, 0}}) + page_end;
    struct {
        const char* name;
        std::string stream;
        const char* message;
    } cases[] = {
        {"no TERMINATE", page1 + doc_end, "unexpected end of file"},
        {"short block", page1 + "BINARY_DATA=4 16 2\nab", "unexpected end of file"},
        {"size not rows",
         page1 + "BINARY_DATA=5 16 2\n12345" + page_end + doc_end + "TERMINATE=1\n",
         "bad BINARY_DATA"},
        {"too wide",
         page1 + "BINARY_DATA=4096 32768 1\n" + std::string(4096, 'x') + "TERMINATE=1\n",
         "bad BINARY_DATA"},
        {"text over 1 MiB",
         page1 + "ASCII_DATA=1048577\n" + std::string(1048577, 'x') + "TERMINATE=1\n",
         "bad ASCII_DATA"},
        {"interpreter failed", page1 + "FATAL=$ps.fatal_exit: $ec:=1\n" + doc_end + "TERMINATE=1\n",
         "FATAL ERROR"},
        {"no document end", page1 + "TERMINATE=1\n", "pagebuild had no valid input"},
        {"no input", "TERMINATE=1\n", "pagebuild had no valid input"},
        // a stored document with no alpha to be reached (the default host):
        // the creation error for that host
        {"no alpha", bitmap_block(16, 2, {{0, 0}}) + page_end + doc_end + "TERMINATE=1\n",
         "localhost: RPC: "},
        {"page 1001",
         "INCOMING_ID=17\n" +
             [&] {
                 std::string p;
                 for (int i = 0; i < 1001; ++i)
                     p += text_block("x") + page_end;
                 return p;
             }() +
             doc_end + "TERMINATE=1\n",
         "too_many_pages"},
    };
    for (auto& c : cases) {
        Root r;
        EXPECT_EQ(r.pagebuild(c.stream), 1) << c.name;
        EXPECT_FALSE(r.has("status")) << c.name;
        EXPECT_NE(r.err().find(c.message), std::string::npos) << c.name << ": " << r.err();
        // the page stored before the fault stays
        std::string name = c.name;
        if (name != "no input" && name != "page 1001" && name != "no alpha") {
            EXPECT_TRUE(r.has("gamma/s/11.1a")) << c.name;
        }
    }
}

TEST(PageBuild, IgnoredValuesAndOverlongLines) {
    Root r;
    std::string s =
        "INCOMING_ID=17\nPAPER=12\nSPECIAL_BARCODE_AT=5 5\nCOMMENT=" + std::string(3000, 'c') +
        "TERMINATE=1\n" + text_block("t") + bitmap_block(8, 1, {}) +
        "SPECIAL_BARCODE=12x4\nSPECIAL_BARCODE_AT=0 0\n" + page_end + doc_end + "TERMINATE=1\n";
    ASSERT_EQ(r.pagebuild(s), 0) << r.err();
    EXPECT_EQ(sim::read_file(r.dir + "/gamma/s/11.1e"), "t");
    std::string err = r.err();
    for (const char* m : {"PAPER=12", "$ps.bad_special_barcode", "$ps.bad_barcode: 12x4"})
        EXPECT_NE(err.find(m), std::string::npos) << m << "\n" << err;
}

TEST(PageBuild, StatusFileThatCannotBeMadeFailsTheRun) {
    Root r;
    std::string s = "INCOMING_ID=17\n" + text_block("t") + page_end + doc_end + "TERMINATE=1\n";
    EXPECT_EQ(r.pagebuild(s, "FAXSTATUSFILE=" + r.dir + "/missing/status"), 1);
    EXPECT_NE(r.err().find("no status file"), std::string::npos) << r.err();
}

TEST(PageBuild, TraceFileNeverFollowsALink) {
    Root r;
    std::string victim = r.dir + "/victim";
    std::ofstream(victim) << "keep";
    ASSERT_EQ(symlink(victim.c_str(), (r.dir + "/tmp/pagebuild.log").c_str()), 0);
    std::string s =
        "TRACE=1\nINCOMING_ID=17\n" + text_block("t") + page_end + doc_end + "TERMINATE=1\n";
    ASSERT_EQ(r.pagebuild(s), 0) << r.err();
    EXPECT_EQ(sim::read_file(victim), "keep");

    Root t;
    ASSERT_EQ(t.pagebuild(s), 0) << t.err();
    struct stat st;
    ASSERT_EQ(stat((t.dir + "/tmp/pagebuild.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string trace = sim::read_file(t.dir + "/tmp/pagebuild.log");
    EXPECT_NE(trace.find("INCOMING_ID=17\n"), std::string::npos);
    EXPECT_NE(trace.find("blocksize = 1488\n"), std::string::npos);
}

} // namespace

namespace {

// The installed conversion: the interpreter, its devices and pagebuild.
TEST(PageBuild, PostScriptIncomingTelexThroughTheInterpreter) {
    Root r;
    auto [rc, text] = sim::run(
        {QX_SOURCE_DIR "/core/interfaces/filter/install-postscript.sh", QX_BINARY_DIR, r.dir});
    ASSERT_EQ(rc, 0) << text;
    std::ofstream(r.dir + "/job.ps") << "4660 setfaxincomingnumber true setfaxtelexmode "
                                        "(TELEX 1) setfaxasc 100 100 moveto 300 300 lineto stroke "
                                        "showpage\n";
    std::string cmd = "cd " + r.dir + "/etc/postscript/artifex5 && env FAXROOT=" + r.dir +
                      " TMPDIR=" + r.dir + "/tmp FAXSTATUSFILE=" + r.status() +
                      " QUORIXRPCPORT=1 ./gs -q -sDEVICE=quorixhigh - quit.ps < " + r.dir +
                      "/job.ps 2> " + r.dir + "/err.txt";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_TRUE(r.has("status")) << r.err();
    EXPECT_EQ(sim::read_file(r.dir + "/gamma/s/1234.1g"), "TELEX 1");
    EXPECT_EQ(sim::read_file(r.dir + "/gamma/s/1234.inf"), std::string("\0\0\0\x41", 4));
    Bitmap* bm = stored_page(r.dir + "/gamma/s/1234.1a");
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->width, 1728);
    EXPECT_EQ(bm->height, 2287);
    bm_DeleteBitmap(bm);
}

} // namespace
