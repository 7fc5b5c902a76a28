// jobsend against the real servers and conversions: a job script in, send
// jobs on alpha out, the temporary documents gone afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "bitmap/bitmap.h"
#include "bitmap/bm_tiff.h"
#include "proto/alpha.h"
#include "proto/alpha_clnt.h"
#include "proto/alpha_doklib.h"
#include "server.h"
#include "stdenv/mvk_crypt.h"

namespace {

// Result of one run of the program. A status of -1 means that it did not exit normally, for
// instance because a signal ended it.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Fixture with one complete installation per test. The gtest framework builds a new object for
// each test, so document numbers, users and the files in work do not carry over from one test to
// the next. Tests start the program through jobsend() and then ask alpha through clnt what has
// become of the jobs and documents.
class Jobsend : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    sim::Proc alpha;
    CLIENT* clnt = nullptr;
    std::string work;

    // The order matters: alpha's user table is filled before alpha starts, and the filters and
    // tools are installed under inst.root before a script can need them. A failed ASSERT here ends
    // SetUp and gtest skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(inst.start_all(true));
        ASSERT_EQ(alphatest::with_tables(inst.root + "/alpha",
                                         [] {
                                             // Three users cover the rights the tests need: hans
                                             // is the ordinary sender, FAXADM may send for others,
                                             // and otto is the one sent for. The lambda gives up
                                             // at the first record that cannot be stored, which
                                             // makes the surrounding ASSERT fail.
                                             for (const char* u : {"hans", "FAXADM", "otto"}) {
                                                 a_user_rec r{};
                                                 strcpy(r.userid, u);
                                                 r.prio = 50;
                                                 // The password is hashed together with the user and
                                                 // host names, so each record gets its own call. The
                                                 // login test relies on the plain text being "pw".
                                                 mvk_cryptpw(u, "alphahost", "pw", r.password);
                                                 if (db_put_a_user_rec(&r) != 0) return false;
                                             }
                                             return true;
                                         }),
                  0);
        // The same three names are entered for host alphahost as well, so both user stores agree
        // before alpha starts.
        for (const char* u : {"hans", "FAXADM", "otto"})
            ASSERT_TRUE(inst.put_o_user("alphahost", u, 32767));
        ASSERT_TRUE(inst.start_alpha(alpha, &clnt)) << alpha.err();
        auto [rc, out] =
            sim::run({std::string(QX_SOURCE_DIR) + "/core/interfaces/filter/install-postscript.sh",
                      QX_BINARY_DIR, inst.root});
        ASSERT_EQ(rc, 0) << out;
        // The program under test is linked into the installation's bin directory, and jobsend()
        // starts it from there by its full path.
        ASSERT_EQ(symlink(JOBSEND, (inst.root + "/bin/jobsend").c_str()), 0);
        auto [irc, iout] = sim::run({QX_INSTALL_TOOLS, inst.root, QX_A_CTL_SPEC});
        ASSERT_EQ(irc, 0) << iout;
        work = inst.root + "/work";
        mkdir(work.c_str(), 0755);
    }
    void TearDown() override {
        alphatest::Installation::end_alpha(alpha, clnt);
        inst.teardown();
    }

    // Replaces the file if it exists, so tests can use a name again. The ASSERTs leave only this
    // helper, not the calling test: after a failure the test goes on, already marked as failed.
    // The leading :: picks the system call instead of this method.
    void write(const std::string& name, const std::string& text) {
        int fd = open((work + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }

    // Runs the program once with the script as its standard input and waits for it. Standard
    // output and error go to files in work rather than pipes, so a long output cannot block the
    // child while the parent waits. Each call overwrites .script, .out and .err, so runs through
    // this helper must follow one another.
    Outcome jobsend(const std::string& script, const std::string& user = "hans",
                const std::vector<std::string>& env = {}) {
        write(".script", script);
        std::string out = work + "/.out", err = work + "/.err";
        pid_t pid = fork();
        if (pid == 0) {
            // The environment is changed in the child alone, so nothing leaks into the next run.
            // The order gives precedence: an entry in env replaces one of the same name from
            // inst.env, SETUSER or TMP. The strings are duplicated because putenv keeps the
            // pointer it is given.
            for (const std::string& e : inst.env)
                putenv(strdup(e.c_str()));
            putenv(strdup(("SETUSER=" + user).c_str()));
            putenv(strdup(("TMP=" + work).c_str()));
            for (const std::string& e : env)
                putenv(strdup(e.c_str()));
            // From here on the child works in the test's directory, so relative names in a script,
            // such as page.tif, are found there. Status 126 marks a failed change of directory.
            if (chdir(work.c_str()) != 0) _exit(126);
            int i = open(".script", O_RDONLY);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(i, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::string prog = inst.root + "/bin/jobsend";
            execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit ends the child without running the exit
            // handlers inherited from the test process, and 127 shows up as the run's status.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Outcome r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = sim::read_file(out);
        r.err = sim::read_file(err);
        return r;
    }

    // Collects the job numbers from the program's output, one per line, in the order printed.
    // Lines with "pool" name a pool document and are skipped: "17\n18 pool\n" gives just 17. A
    // line that does not begin with a number makes stol throw, which gtest reports as a failure of
    // the test.
    std::vector<long> jobs(const std::string& out) {
        std::vector<long> ids;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line.find("pool") == std::string::npos) ids.push_back(std::stol(line));
        return ids;
    }
    // Fetches a send job as the given user. If the call gives no reply the result is a zeroed
    // record, so the comparisons in the tests fail instead of following a null pointer.
    a_s_rec job(long id, const char* user = "hans") {
        a_get_s_rec_i in{};
        strcpy(in.userid, user);
        in.faxid = static_cast<int>(id);
        a_s_rec* r = a_get_s_rec_1(&in, clnt);
        return r ? *r : a_s_rec{};
    }
    // The pool documents alpha holds for hans.
    int pool_count() {
        a_get_p_rec_i in{};
        strcpy(in.userid, "hans");
        int n = 0;
        // Asks for the numbers 1 to 199 one by one and counts a reply only if it carries the
        // number asked for; a reply with any other number means there is no such document. Tests
        // compare the result with 0 to see that the temporary documents are gone.
        for (int id = 1; id < 200; ++id) {
            in.faxid = id;
            a_p_rec* r = a_get_p_rec_1(&in, clnt);
            if (r && r->faxid == id) ++n;
        }
        return n;
    }
    // Fetches one page and unpacks it. The tests use topf 0 for send jobs and 2 for pool
    // documents. The result is null when alpha has no data for the page; otherwise the caller must
    // release it with bm_DeleteBitmap.
    Bitmap* page(int topf, long id, int p) {
        a_get_page_i g{};
        strcpy(g.userid, "hans");
        g.topf = static_cast<short>(topf);
        g.faxid = static_cast<int>(id);
        g.page = static_cast<short>(p);
        page_dat* d = a_get_page_1(&g, clnt);
        if (!d || d->page_dat_len == 0) return nullptr;
        // The page data is copied out of the reply first, and the bitmap is built on that copy.
        auto* copy = static_cast<unsigned char*>(malloc(d->page_dat_len));
        memcpy(copy, d->page_dat_val, d->page_dat_len);
        CompBitmap* cbm = bm_CreateCompBitmapFromData(copy, d->page_dat_len);
        Bitmap* bm = bm_CreateBitmapFromCompBitmap(cbm);
        bm_DeleteCompBitmap(cbm);
        return bm;
    }
    // A TIFF of n pages, each with a black pixel at (10 * page, 10).
    void tiff(const std::string& name, int n, int width = 1728, const char* description = "") {
        // Each pass adds one image to the same file, telling the writer its number and the total.
        // Since the pixel moves with the page, 10, 20, 30 and so on, a test can later tell which
        // image became which page.
        for (int p = 1; p <= n; ++p) {
            Bitmap* bm = bm_CreateBitmap(width, 1000);
            bm_SetPixel(bm, 10 * p, 10);
            int nr = p;
            ASSERT_EQ(bm_WriteBitmapToTiffFileM(bm, (work + "/" + name).c_str(), 0, &nr, n, "", "",
                                                "", description, 0, 0),
                      0);
            bm_DeleteBitmap(bm);
        }
    }
};

TEST_F(Jobsend, TiffPartTwoAddressesTwoJobsBaseRemoved) {
    tiff("page.tif", 2);
    // One keyword is written in lower case and one in upper case, and both must be understood.
    Outcome r = jobsend("tifffile page.tif\nfax 0891234\nFAX 0895678\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<long> ids = jobs(r.out);
    ASSERT_EQ(ids.size(), 2u) << r.out << r.err;
    EXPECT_NE(ids[0], ids[1]);
    a_s_rec first = job(ids[0]);
    EXPECT_STREQ(first.empfnr, "0891234");
    // Both images of the TIFF file count as pages of the job.
    EXPECT_EQ(first.seiten, 2);
    EXPECT_STREQ(job(ids[1]).empfnr, "0895678");
    EXPECT_EQ(pool_count(), 0) << "the base document stays";
}

// A phone book of hans with 31 entries and a group holding all of them:
// more than one block of PHONEBOOKB (30) members.
TEST_F(Jobsend, ReceiverGroupSendsToEveryMemberOnce) {
    // The phone book is filled directly at omega, without going through alpha.
    CLIENT* o = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
    ASSERT_NE(o, nullptr);
    // Generic, because the four request types used below share the fields userh and useru but have
    // no common base.
    auto owner = [](auto& rq) {
        strcpy(rq.userh, "alphahost");
        strcpy(rq.useru, "hans");
    };
    o_put_tebu_i book{};
    owner(book);
    strcpy(book.rec.tbuchid, "kunden");
    strcpy(book.rec.ownerh, "alphahost");
    strcpy(book.rec.owneru, "hans");
    // 0x3f is the sum of 1, 2, 4, 8, 0x10 and 0x20, the six rights that the usage text of
    // a_put_tebu lists.
    book.rec.perms[0] = 0x3f;
    bool_t* ok = o_put_tebu_1(&book, o);
    ASSERT_TRUE(ok && *ok);
    o_put_tgroup_i group{};
    owner(group);
    strcpy(group.rec.groupid, "team");
    strcpy(group.rec.ownerh, "alphahost");
    strcpy(group.rec.owneru, "hans");
    group.rec.perms[0] = 0x3f;
    ok = o_put_tgroup_1(&group, o);
    ASSERT_TRUE(ok && *ok);
    // Ids run from k01 to k31 and numbers from 0891001 to 0891031, so no two entries are alike.
    // Book and group exist already, and each entry is stored before the group member that refers
    // to it.
    for (int i = 1; i <= 31; ++i) {
        o_put_tebul_i entry{};
        owner(entry);
        strcpy(entry.rec.tbuchid, "kunden");
        snprintf(entry.rec.telid, sizeof entry.rec.telid, "k%02d", i);
        snprintf(entry.rec.phone, sizeof entry.rec.phone, "08910%02d", i);
        entry.rec.nettype = 1;
        ok = o_put_tebul_1(&entry, o);
        ASSERT_TRUE(ok && *ok) << i;
        o_put_tgroupl_i member{};
        owner(member);
        strcpy(member.rec.groupid, "team");
        strcpy(member.rec.tbuchid, "kunden");
        strcpy(member.rec.telid, entry.rec.telid);
        ok = o_put_tgroupl_1(&member, o);
        ASSERT_TRUE(ok && *ok) << i;
    }
    qx_clnt_destroy(o);
    tiff("page.tif", 1);
    Outcome r = jobsend("tifffile page.tif\nreceivergroup team\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<long> ids = jobs(r.out);
    EXPECT_EQ(ids.size(), 31u) << r.out << r.err;
    // The set drops duplicates. With 31 jobs and 31 different addresses, no member was left out in
    // favour of another one sent twice.
    std::set<std::string> addresses;
    for (long id : ids)
        addresses.insert(job(id).empfnr);
    EXPECT_EQ(addresses.size(), 31u) << "every member once";
    // The job holds the address as book and entry, "kunden:k01", not the phone number. The last
    // entry, k31, is the one that lies beyond the first block of 30.
    EXPECT_EQ(addresses.count("kunden:k01"), 1u);
    EXPECT_EQ(addresses.count("kunden:k31"), 1u);
}

// FAX GETTELE: the address and send options come from the phone-number
// picker quorixtele on the search path, which needs DISPLAY.
TEST_F(Jobsend, GetTeleTakesAddressAndOptionsFromThePicker) {
    tiff("page.tif", 1);
    // Removed from the test process so that a run has DISPLAY only if its env list sets it. The
    // case without DISPLAY below depends on this.
    unsetenv("DISPLAY");
    std::string bin = work + "/bin", seen = work + "/seen";
    mkdir(bin.c_str(), 0755);
    // The script stands in for the real picker under the name that is searched for, and its
    // directory comes first in PATH.
    ASSERT_EQ(symlink(QX_SOURCE_DIR "/core/interfaces/apps/jobsend/tests/quorixtele.py",
                      (bin + "/quorixtele").c_str()),
              0);
    const char* path = getenv("PATH");
    // The order of these four entries is used below: the cases pick env[0] to env[3] by index, to
    // leave out DISPLAY or to replace PATH.
    std::vector<std::string> env = {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"),
                                    "PICKER_SEEN=" + seen, "PICKER_ANSWER=" + work + "/answer",
                                    "DISPLAY=:7"};
    write("answer", "INFO: Angebot 12\nREPEAT: 4\nDELAY: 1\nTIME: 1893456000\nPHONE: 0897777\n");
    Outcome r = jobsend("tifffile page.tif\ncomment vorab\nfax GetTele\n", "hans", env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<long> ids = jobs(r.out);
    ASSERT_EQ(ids.size(), 1u) << r.err;
    a_s_rec s = job(ids[0]);
    EXPECT_STREQ(s.empfnr, "0897777");
    // The picker's INFO text replaces the script's comment "vorab", which had served only as the
    // title shown by the picker.
    EXPECT_STREQ(s.comment, "Angebot 12");
    // REPEAT, DELAY and TIME from the answer arrive in sollrepc, nachtkz and sollzeit.
    EXPECT_EQ(s.sollrepc, 4);
    EXPECT_TRUE(s.nachtkz);
    EXPECT_EQ(s.sollzeit, 1893456000) << "a send time in seconds has ten digits";
    EXPECT_EQ(sim::read_file(seen), "vorab|:7\n") << "the comment is the picker's title";

    // The seen file is not cleared between cases, so each expected text holds the notes of all
    // runs before it, and a case cannot be moved, added or removed without adapting those after
    // it. The first run left "vorab|:7"; a script without a comment adds "|:7" with an empty
    // title. Where the text is the same as in the case before, the picker must not have been
    // started.
    struct Case {
        const char* answer; // nullptr: nothing chosen, the picker fails
        std::vector<std::string> env;
        const char* message;
        const char* seen; // what the picker has noted by then
        int status = 0;
        const char* script = "tifffile page.tif\nfax gettele\n";
    } cases[] = {
        {nullptr, env, "Error: No address.", "vorab|:7\n|:7\n"},
        {"PHONE: 1234567890123456789012345678901\n", env, "Error: address too long.",
         "vorab|:7\n|:7\n|:7\n", 6},
        // The picker's address is judged before any job goes out, as a
        // written one is; a bad line after it refuses the script before
        // the picker is asked.
        {"PHONE: 1234567890123456789012345678901\n", env, "Error: address too long.",
         "vorab|:7\n|:7\n|:7\n|:7\n", 6, "tifffile page.tif\nfax 55\nfax gettele\n"},
        {"PHONE: 0897777\n", env, "Syntaxerror: PRIORITY -5", "vorab|:7\n|:7\n|:7\n|:7\n", 6,
         "tifffile page.tif\nfax gettele\npriority -5\nfax 1\n"},
        {"PHONE: 0897777\n", {env[0], env[1], env[2]}, "gettele needs DISPLAY (ignored)\n",
         "vorab|:7\n|:7\n|:7\n|:7\n"},
        {"PHONE: 0897777\n", {"PATH=/usr/bin:/bin", env[1], env[2], env[3]}, "Error: No address.",
         "vorab|:7\n|:7\n|:7\n|:7\n"},
        // A priority the script could not have named either.
        {"PRIORITY: 500\nPHONE: 0897777\n", env, "Syntaxerror: PRIORITY 500",
         "vorab|:7\n|:7\n|:7\n|:7\n|:7\n", 6},
        // Its other numbers are decimal too.
        {"TIME: soon\nPHONE: 0897777\n", env, "Syntaxerror: TIME soon",
         "vorab|:7\n|:7\n|:7\n|:7\n|:7\n|:7\n", 6},
        {"REPEAT: -1\nPHONE: 0897777\n", env, "Syntaxerror: REPEAT -1",
         "vorab|:7\n|:7\n|:7\n|:7\n|:7\n|:7\n|:7\n", 6},
        {"RESOLUTION: fine\nPHONE: 0897777\n", env, "Syntaxerror: RESOLUTION fine",
         "vorab|:7\n|:7\n|:7\n|:7\n|:7\n|:7\n|:7\n|:7\n", 6},
    };
    for (const Case& c : cases) {
        // The old answer goes first, so a case with a null answer really finds no file.
        unlink((work + "/answer").c_str());
        if (c.answer) write("answer", c.answer);
        r = jobsend(c.script, "hans", c.env);
        EXPECT_EQ(r.status, c.status) << c.message << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Holds for the cases with status 0 too: without a usable address the program ends
        // normally, but no job may go out.
        EXPECT_EQ(jobs(r.out).size(), 0u) << c.message << r.out;
        EXPECT_EQ(sim::read_file(seen), c.seen) << c.message;
        EXPECT_EQ(pool_count(), 0) << c.message;
    }
}

TEST_F(Jobsend, TextAndPostScriptOneBaseBannerOnFirstJobOnly) {
    // One page of text and two of PostScript make three pages. The first job has four because the
    // banner lines, given before the first address, add a page of their own; the second job has
    // only the common three.
    write("a.txt", "Hello\n");
    write("b.ps", "%!PS-Adobe-3.0\n/Helvetica 40 selectfont\n"
                  "100 700 moveto (One) show showpage\n100 700 moveto (Two) show showpage\n");
    Outcome r = jobsend("asciifile a.txt\npsfile b.ps\nBANNER To: Hans\nBANNER plain\n"
                    "comment first\nfax 111\nfax 222\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<long> ids = jobs(r.out);
    ASSERT_EQ(ids.size(), 2u) << r.out << r.err;
    EXPECT_EQ(job(ids[0]).seiten, 4);
    EXPECT_EQ(job(ids[1]).seiten, 3);
    EXPECT_STREQ(job(ids[0]).comment, "first");
    EXPECT_EQ(pool_count(), 0);
    // The private conversion log is gone, none left in the directory.
    EXPECT_EQ(sim::run({"/bin/sh", "-c", "ls " + work + "/tmp.* 2>/dev/null"}).second, "");
}

// A PDF part: conv_auto writes its document into our conversion log.
TEST_F(Jobsend, PdfPartBecomesTheJobsPages) {
    write("two.ps", "%!PS\n/Helvetica 40 selectfont\n100 700 moveto (One) show showpage\n"
                    "100 700 moveto (Two) show showpage\n");
    // Ghostscript must be on the search path. It turns the two PostScript pages into the PDF file
    // that the script then names.
    ASSERT_EQ(sim::run({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + work + "/two.pdf",
                        work + "/two.ps"})
                  .first,
              0);
    Outcome r = jobsend("pdffile two.pdf\nfax 111\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<long> ids = jobs(r.out);
    ASSERT_EQ(ids.size(), 1u) << r.out << r.err;
    EXPECT_EQ(job(ids[0]).seiten, 2);
    EXPECT_EQ(pool_count(), 0);
}

TEST_F(Jobsend, MergeOrsTheBackgroundIntoEveryPage) {
    tiff("page.tif", 2);
    tiff("back.tif", 1);
    // newpool makes a pool document of the parts and prints its number as "<number> pool". With
    // NODELETE set the base document stays as well, hence the count of two.
    Outcome bg = jobsend("tifffile back.tif\nnewpool\n", "hans", {"NODELETE=1"});
    ASSERT_EQ(bg.status, 0) << bg.err;
    long back = 0;
    ASSERT_EQ(sscanf(bg.out.c_str(), "%ld pool", &back), 1) << bg.out;
    EXPECT_EQ(pool_count(), 2) << "NODELETE keeps the base document";
    Outcome r = jobsend("tifffile page.tif\nmerge " + std::to_string(back) + "\nfax 333\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<long> ids = jobs(r.out);
    ASSERT_EQ(ids.size(), 1u) << r.err;
    // Page 2 is the telling one: its own pixel is at 20 and the background's at 10, so both being
    // set shows that the pages were combined. On page 1 the two pixels fall on the same spot.
    for (int p = 1; p <= 2; ++p) {
        Bitmap* bm = page(0, ids[0], p);
        ASSERT_NE(bm, nullptr);
        EXPECT_NE(bm_GetPixel(bm, 10 * p, 10), 0) << "page " << p;
        EXPECT_NE(bm_GetPixel(bm, 10, 10), 0) << "background on page " << p;
        bm_DeleteBitmap(bm);
    }
    EXPECT_EQ(pool_count(), 2) << "the merged copy and the base are removed";
}

TEST_F(Jobsend, XbmPartIsAddedAfterTheTiffPages) {
    tiff("page.tif", 1);
    write("img.xbm", "#define i_width 16\n#define i_height 2\nstatic char i_bits[] = {\n"
                     "0xff, 0xff, 0xff, 0xff};\n");
    Outcome r = jobsend("tifffile page.tif\nxbmfile img.xbm\nfax 555\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<long> ids = jobs(r.out);
    ASSERT_EQ(ids.size(), 1u) << r.err;
    EXPECT_EQ(job(ids[0]).seiten, 2);
    // A TIFF file offered as XBM cannot be imported. The run fails after the first part is already
    // in the base document, and that document must be removed all the same.
    r = jobsend("tifffile page.tif\nxbmfile page.tif\nfax 555\n");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("error importing"), std::string::npos) << r.err;
    EXPECT_EQ(pool_count(), 0);
}

TEST_F(Jobsend, ParallelRunsKeepTheirOwnDocuments) {
    // Text parts go through the conversion log: runs side by side in one
    // directory must each read their own document number.
    write("one.txt", "one page\n");
    write("three.txt", "first\fsecond\fthird\n");
    std::vector<pid_t> pids;
    // Each run has its own script and output file, named after i, but all share the directory.
    // Even runs send one page, odd runs three, since the form feeds split three.txt. Run 3, for
    // example, sends three pages to 103.
    for (int i = 0; i < 6; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            std::string file = i % 2 ? "three.txt" : "one.txt";
            std::string script = ".script" + std::to_string(i);
            write(script, "asciifile " + file + "\nfax " + std::to_string(100 + i) + "\n");
            for (const std::string& e : inst.env)
                putenv(strdup(e.c_str()));
            putenv(strdup("SETUSER=hans"));
            if (chdir(work.c_str()) != 0) _exit(126);
            int in = open(script.c_str(), O_RDONLY);
            int out = open((".out" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            std::string prog = inst.root + "/bin/jobsend";
            execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        pids.push_back(pid);
    }
    // All children are waited for before any output is read, and a run ended by a signal counts as
    // a failure.
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < 6; ++i) {
        std::vector<long> ids = jobs(sim::read_file(work + "/.out" + std::to_string(i)));
        ASSERT_EQ(ids.size(), 1u) << i;
        a_s_rec j = job(ids[0]);
        EXPECT_STREQ(j.empfnr, std::to_string(100 + i).c_str());
        // A run that had picked up a neighbour's document number would show here as the wrong
        // number of pages.
        EXPECT_EQ(j.seiten, i % 2 ? 3 : 1) << i;
    }
    EXPECT_EQ(pool_count(), 0);
}

TEST_F(Jobsend, NarrowTiffIsCentredOnAFullPage) {
    tiff("narrow.tif", 1, 1700);
    Outcome r = jobsend("tifffile narrow.tif\nfax 444\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<long> ids = jobs(r.out);
    ASSERT_EQ(ids.size(), 1u) << r.err;
    Bitmap* bm = page(0, ids[0], 1);
    ASSERT_NE(bm, nullptr);
    // The 1700 by 1000 image must arrive as a page of 1728 by 2286 pixels, so both its width and
    // its height are filled up.
    EXPECT_EQ(bm->width, 1728);
    EXPECT_EQ(bm->height, 2286);
    bm_DeleteBitmap(bm);
}

TEST_F(Jobsend, BadScriptsGiveTheirMessageAndStatus) {
    tiff("page.tif", 1);
    // One script with the user who sends it and what must follow: exit status, a text contained in
    // the error output, and the number of jobs started. An empty message matches any output, so
    // those cases check just the status and the jobs.
    struct Case {
        std::string script, user;
        int status;
        const char* message;
        size_t jobs;
    } cases[] = {
        {"", "hans", 1, "Input expected", 0},
        {"fax 123\n", "hans", 1, "illegal syntax: FAX, 123\nDocument Part expected", 0},
        {"tifffile page.tif\n", "hans", 0, "illegal syntax: no address", 0},
        // A bad line anywhere in the script: status 6 and no job, not even
        // for the addresses before it.
        {"tifffile page.tif\nmerge abc\nfax 1\n", "hans", 6, "Syntaxerror: MERGE abc; adress expected",
         0},
        {"tifffile page.tif\nfax 55\npriority -5\nfax 1\n", "hans", 6,
         "Syntaxerror: PRIORITY -5; adress expected", 0},
        {"tifffile page.tif\nfax 55\nfax 1234567890123456789012345678901\n", "hans", 6,
         "Error: address too long.", 0},
        {"tifffile page.tif\nfax 55\ntime 25:99\nfax 1\n", "hans", 6, "Illegal time format", 0},
        {"tifffile page.tif\ntime 12:60\nfax 1\n", "hans", 6, "Illegal time format", 0},
        {"tifffile page.tif\ntime 31.02.27 10:00\nfax 1\n", "hans", 6, "Illegal time format", 0},
        {"tifffile page.tif\ntime 29.02.27 10:00\nfax 1\n", "hans", 6, "Illegal time format", 0},
        {"tifffile page.tif\ntime 1.13.27 10:00\nfax 1\n", "hans", 6, "Illegal time format", 0},
        {"tifffile page.tif\ntime 29.02.28 23:59:59\nfax 1\n", "hans", 0, "", 1},
        {"tifffile page.tif\nbanner a\nfax 1\nbanner b\nfax 2\n", "hans", 0, "", 2},
        {"tifffile page.tif\nuser otto\nfax 1\n", "hans", 2, "only FAXADM", 0},
        {"tifffile page.tif\nuser otto\nfax 1\n", "FAXADM", 0, "", 1},
        {"tifffile page.tif\ntime next tuesday\nfax 1\n", "hans", 6, "Illegal time format", 0},
        {"tifffile page.tif\nvalidity 1:x\nfax 1\n", "hans", 6, "use hh[:mm]", 0},
        {"asciifile $(touch x)\nfax 1\n", "hans", 3, "systemcall conv_text", 0},
        {"tifffile missing.tif\nfax 1\n", "hans", 2, "a_imp_dok_lib failed, ret=13.", 0},
        {"tifffile page.tif\n" + std::string(1000, 'x') + "\n", "hans", 6, "line longer", 0},
    };
    // 22 banner lines for a single address are one too many; the next case shows that 21 are still
    // accepted.
    std::string many = "tifffile page.tif\n";
    for (int i = 0; i < 22; ++i)
        many += "banner line " + std::to_string(i) + "\n";
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({many + "fax 1\n", "hans", 6, "too many bannerlines", 0});
    // 21 lines for each of two addresses: each address uses up its own.
    std::string banner21;
    // The script built from this has 42 banner lines in all and must pass, because the count
    // starts again after each address.
    for (int i = 0; i < 21; ++i)
        banner21 += "banner line " + std::to_string(i) + "\n";
    all.push_back({"tifffile page.tif\n" + banner21 + "fax 1\n" + banner21 + "fax 2\n", "hans", 0,
                   "", 2});
    for (const Case& c : all) {
        Outcome r = jobsend(c.script, c.user);
        EXPECT_EQ(r.status, c.status) << c.script << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.script << r.err;
        EXPECT_EQ(jobs(r.out).size(), c.jobs) << c.script << r.out;
        // Checked after each case: a refused script must leave no base document behind either, or
        // the cases after it would count it too.
        EXPECT_EQ(pool_count(), 0) << c.script;
    }
    // The program runs in work, so a shell that expanded the name $(touch x) would have created
    // the file there.
    EXPECT_NE(access((work + "/x").c_str(), F_OK), 0) << "a file name ran as a command";
    // The job is fetched as FAXADM, who sent it, yet its record must name otto as the user.
    a_s_rec otto = job(jobs(jobsend("tifffile page.tif\nuser otto\nfax 9\n", "FAXADM").out)[0], "FAXADM");
    EXPECT_STREQ(otto.userid, "otto");
}

// The document tasks of the client library, called directly.
TEST_F(Jobsend, ImportReadsNumberedFilesAndEveryImage) {
    tiff("p1.tif", 1, 1728, "first page");
    tiff("p2.tif", 1);
    tiff("three.tif", 3);
    long doc = 0;
    ASSERT_EQ(a_mk_dok_lib(clnt, "hans", &doc), 0);
    short pages = 0;
    char desc[81] = "";
    // The # stands for a running number: p1.tif and p2.tif are read, and the import ends without
    // an error at p3.tif, which does not exist.
    std::string numbered = work + "/p#.tif";
    ASSERT_EQ(a_imp_dok_lib(clnt, "hans", doc, &pages, numbered.data(), 0, nullptr, nullptr,
                            nullptr, desc),
              0);
    EXPECT_EQ(pages, 2);
    // The description comes from p1.tif; p2.tif was written with an empty one, which must not
    // replace it.
    EXPECT_STREQ(desc, "first page");
    std::string three = work + "/three.tif";
    ASSERT_EQ(a_imp_dok_lib(clnt, "hans", doc, &pages, three.data(), 0, nullptr, nullptr, nullptr,
                            nullptr),
              0);
    // The page count is carried from call to call: it enters as 2, and the three images become
    // pages 3 to 5.
    EXPECT_EQ(pages, 5);
    for (int p = 1; p <= 3; ++p) {
        Bitmap* bm = page(2, doc, 2 + p);
        ASSERT_NE(bm, nullptr);
        EXPECT_NE(bm_GetPixel(bm, 10 * p, 10), 0) << "image " << p << " is page " << 2 + p;
        bm_DeleteBitmap(bm);
    }
    std::string missing = work + "/none.tif";
    EXPECT_EQ(a_imp_dok_lib(clnt, "hans", doc, &pages, missing.data(), 0, nullptr, nullptr,
                            nullptr, nullptr),
              13);
    // A count of 1000 pages leaves no room for more, so the import is refused with 24. It uses its
    // own variable, so pages keeps the document's real count.
    short full = 1000;
    EXPECT_EQ(a_imp_dok_lib(clnt, "hans", doc, &full, three.data(), 0, nullptr, nullptr, nullptr,
                            nullptr),
              24);
    // Appending the document to another copies all five pages.
    long copy = 0;
    ASSERT_EQ(a_mk_dok_lib(clnt, "hans", &copy), 0);
    short copied = 0;
    EXPECT_EQ(a_append_dok_lib(clnt, "hans", copy, &copied, 2, doc), 0);
    EXPECT_EQ(copied, 5);
    EXPECT_EQ(a_write_logbuch_lib(clnt, "hans", 2, copy, "hello"), 0);
    a_get_logl_i in{};
    strcpy(in.userid, "hans");
    in.topf = 2;
    in.faxid = static_cast<int>(copy);
    in.lng = 10;
    a_get_logl_o* log = a_get_logl_1(&in, clnt);
    ASSERT_NE(log, nullptr);
    std::string lines;
    for (text_ll* l = log->lines; l; l = l->next)
        lines += std::string(l->text) + "\n";
    // The log line has something in front of the text, so the test looks for the text within the
    // lines instead of comparing whole lines.
    EXPECT_NE(lines.find(": hello"), std::string::npos) << lines;
}

TEST_F(Jobsend, LoginsAndTheGroupInTray) {
    // The library runs inside the test process here, not in a child, so the installation's
    // settings must go into this process's own environment.
    for (const std::string& e : inst.env)
        putenv(strdup(e.c_str()));
    long id = 0;
    ASSERT_EQ(a_cond_mult_login_lib(clnt, "hans", "pw", 0, 0, &id), 0);
    EXPECT_NE(id, 0);
    EXPECT_EQ(a_logtime_update_lib(clnt, id), 0);
    // The different results tell the causes apart: 2 for a missing connection, 24 for an id of
    // zero and 15 for an id that belongs to no login.
    EXPECT_EQ(a_logtime_update_lib(nullptr, id), 2);
    EXPECT_EQ(a_logtime_update_lib(clnt, 0), 24);
    EXPECT_EQ(a_logtime_update_lib(clnt, id + 1000), 15);
    EXPECT_EQ(a_logout_lib(clnt, "hans", id), 0);
    EXPECT_EQ(a_logout_lib(clnt, "", id), 24);
    long other = 0;
    // Only the refusal matters here, not which code a wrong password gives; an empty user name
    // must give exactly 24.
    EXPECT_NE(a_login_lib(clnt, "hans", "wrong", &other), 0);
    EXPECT_EQ(a_login_lib(clnt, "", "pw", &other), 24);
    // Nothing waits in the in-tray.
    EXPECT_EQ(a_get_gr_doc_lib(nullptr, "otto", "127.0.0.1", "pw", "hans"), 25);
}

} // namespace
