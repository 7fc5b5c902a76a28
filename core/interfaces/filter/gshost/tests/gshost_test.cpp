// The interpreter host against a capturing pagebuild: what the devices
// write into the stream, and what the job operators do in both builds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/simproc.h"
#include "stream/devstream.h"

namespace {

// Runs the host's two builds, GS555 and GS261, as shell commands in a throwaway FAXROOT and checks
// what they leave behind. A test makes a Root, whose fake pagebuild copies its standard input to a
// file, and hands a PostScript job to gs or gs_line. It then reads that file back with stream as a
// list of Items, or looks at the captured output. Expected line orders are put together from
// page_keys and doc_keys. File names in a Root are fixed, so a second run in it overwrites the
// first one's output.
struct Item {
    std::string line;                // the line as read
    std::vector<unsigned char> data; // a block's bytes
};

// A FAXROOT with etc/postscript/pagebuild that keeps the stream and counts
// its starts.
struct Root {
    std::string dir = sim::make_temp_dir();
    Root() {
        std::string pb = dir + "/etc/postscript";
        sim::run({"mkdir", "-p", pb});
        // The script appends to starts but truncates stream, so a second start shows as a second
        // line while only the last stream survives. The temporary ofstream closes the file at the
        // end of the statement, before anything runs it.
        std::ofstream(pb + "/pagebuild")
            << "#!/bin/sh\necho start >> " << dir << "/starts\ncat > " << dir << "/stream\n";
        chmod((pb + "/pagebuild").c_str(), 0755);
    }
    ~Root() { sim::remove_tree(dir); }

    // Runs the build with the job on standard input; answers the exit status.
    int gs(const char* prog, const std::string& job, const std::vector<std::string>& args,
           const std::string& env = "") {
        std::ofstream(dir + "/job.ps") << job;
        std::ofstream(dir + "/quit.ps") << "quit\n";
        std::string cmd = "cd " + dir + " && env FAXROOT=" + dir + " " + env + " " + prog;
        // Single quotes keep the shell from splitting or expanding an argument, which therefore
        // must not hold one itself. env above goes in unquoted, so its callers quote their values.
        for (auto& a : args)
            cmd += " '" + a + "'";
        // The dash makes the interpreter read the job from standard input; quit.ps follows so that
        // it ends instead of waiting for more.
        cmd += " - quit.ps < job.ps > out.txt 2> err.txt";
        int rc = system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // The command line as it stands, run in the FAXROOT.
    int gs_line(const char* prog, const std::string& args) {
        // args reaches the shell unquoted, so one string can carry options, file names and quoted
        // words. Neither quit.ps nor a standard input is added.
        std::string cmd = "cd " + dir + " && env FAXROOT=" + dir + " " + prog + " " + args +
                          " > out.txt 2> err.txt";
        int rc = system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string out() { return sim::read_file(dir + "/out.txt"); }
    // The script's redirection creates the file even when no input comes, so this tells whether
    // pagebuild was started.
    bool has_stream() { return access((dir + "/stream").c_str(), F_OK) == 0; }

    // Reads the file anew at each call. A missing file gives an empty list, just as an empty one
    // does; has_stream tells them apart.
    std::vector<Item> stream() {
        std::vector<Item> items;
        FILE* f = fopen((dir + "/stream").c_str(), "rb");
        if (!f) return items;
        std::string line;
        while (ds_get_line(f, line) == DS_LINE) {
            Item it{line, {}};
            long n = 0, w, h;
            // A block follows directly on its header line, and its n bytes have to be consumed
            // here or they would be read as lines. For BINARY_DATA=493992 1728 2287, n is 493992;
            // w and h are parsed but not kept.
            if (ds_parse_int(ds_value(line, "ASCII_DATA"), &n) ||
                ds_parse_binary(ds_value(line, "BINARY_DATA"), &n, &w, &h))
                ds_get_block(f, n, it.data);
            items.push_back(it);
        }
        fclose(f);
        return items;
    }
};

// Cuts each line at its first equals sign: PHONE=1 gives PHONE. A line without one stays whole,
// since find then returns npos.
std::vector<std::string> keys(const std::vector<Item>& items) {
    std::vector<std::string> k;
    for (auto& i : items)
        k.push_back(i.line.substr(0, i.line.find('=')));
    return k;
}

// The lines of one page in order, 15 of them, so after two pages the document group starts at
// index 30.
const std::vector<std::string> page_keys = {"BINARY_DATA",    "TRACE",
                                            "USERNAME",       "ALPHAHOST",
                                            "LOGFILE",        "TEMPORARY",
                                            "TELEXMODE",      "PAPERID",
                                            "PAPER",          "CUTPAGE",
                                            "INCOMING_ID",    "RESOLUTION",
                                            "END_PAGE",       "INIT_SPECIAL_BARCODE",
                                            "INIT_ATTACH_DOC"};
// The lines that close a document with exactly one phone number; a test without a number has to
// drop the PHONE entry. The fixed indexes 30 and 31 in the tests rely on COMMENT and PHONE coming
// first.
const std::vector<std::string> doc_keys = {"COMMENT",
                                           "PHONE",
                                           "DELETE_AFTER_TRANSMISSION",
                                           "DELAYED",
                                           "DIAL_RETRY",
                                           "ERROR_RETRY",
                                           "PRIORITY",
                                           "SEND_RESOLUTION",
                                           "END_DOC",
                                           "INIT_PHONE",
                                           "INIT_RECEIVERGROUP",
                                           "INIT_SPECIAL_BARCODE",
                                           "INIT_ATTACH_DOC"};

std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

const char* line_art = "4 setlinewidth 99 99 moveto 500 500 lineto stroke "
                       "100 1800 moveto 1500 1800 lineto 800 2000 lineto closepath fill ";

TEST(GsHost, TwoPagesGroupsOrderAndRasterAsGhostscript) {
    Root r;
    std::string job =
        std::string("(1) setfaxphone ") + line_art + "showpage " + line_art + "showpage\n";
    ASSERT_EQ(r.gs(GS555, job, {"-sDEVICE=quorixhigh", "-sOutputFile=/dev/null"}), 0) << r.out();
    auto items = r.stream();
    std::vector<std::string> want = cat({page_keys, page_keys, doc_keys, {"TERMINATE"}});
    ASSERT_EQ(keys(items), want);
    // A row of 1728 pixels takes 216 bytes, and 216 times 2287 rows is 493992.
    EXPECT_EQ(items[0].line, "BINARY_DATA=493992 1728 2287");
    EXPECT_EQ(items[31].line, "PHONE=1");
    EXPECT_EQ(items.back().line, "TERMINATE=1");

    // The same page from Ghostscript's own PBM device.
    std::ofstream(r.dir + "/page.ps") << line_art << "showpage\n";
    auto [rc, text] =
        sim::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pbmraw", "-r203.3x195.5",
                  "-g1728x2287", "-sOutputFile=" + r.dir + "/page.pbm", r.dir + "/page.ps"});
    ASSERT_EQ(rc, 0) << text;
    std::string pbm = sim::read_file(r.dir + "/page.pbm");
    // "P4", comment lines, "1728 2287", then the rows
    size_t at = pbm.find("\n1728 2287\n");
    ASSERT_EQ(pbm.compare(0, 3, "P4\n"), 0);
    ASSERT_NE(at, std::string::npos);
    // The text searched for is 11 characters long with both newlines, so the rows begin right
    // after it.
    std::string raster = pbm.substr(at + 11);
    ASSERT_EQ(raster.size(), 493992u);
    std::string ours(items[0].data.begin(), items[0].data.end());
    // Two blank pages would compare equal too, so the raster must hold at least one black pixel.
    EXPECT_NE(ours.find_first_not_of('\0'), std::string::npos);
    EXPECT_TRUE(ours == raster);
}

// Two documents in one run: setfaxlastdocpage closes the document at the next showpage. Text given
// after that showpage goes out before the next page, while text given after the last page does not
// appear in the stream.
TEST(GsHost, LowResolutionLastDocPageAndLateText) {
    Root r;
    std::string job = "true setfaxlastdocpage showpage (late) setfaxasc "
                      "faxcurrentpage == true setfaxlastdocpage showpage (never) setfaxasc\n";
    ASSERT_EQ(r.gs(GS261, job, {"-sDEVICE=quorixlow"}), 0) << r.out();
    auto items = r.stream();
    std::vector<std::string> want =
        cat({page_keys, doc_keys, {"ASCII_DATA"}, page_keys, doc_keys, {"TERMINATE"}});
    // without destinations the document group has no PHONE line
    want.erase(std::find(want.begin(), want.end(), "PHONE"));
    // The first erase took the entry of the first document, so the same search now finds that of
    // the second.
    want.erase(std::find(want.begin(), want.end(), "PHONE"));
    ASSERT_EQ(keys(items), want);
    // About half the rows of the high device: 216 bytes times 1143 rows is 246888.
    EXPECT_EQ(items[0].line, "BINARY_DATA=246888 1728 1143");
    auto text = std::find_if(items.begin(), items.end(),
                             [](const Item& i) { return i.line == "ASCII_DATA=4"; });
    ASSERT_NE(text, items.end());
    EXPECT_EQ(std::string(text->data.begin(), text->data.end()), "late");
    EXPECT_EQ(r.out().find("1\n"), r.out().size() - 2) << r.out(); // page 1 of the new document
}

// Text from the job must not start a stream line of its own: a line feed or carriage return inside
// a string comes out as a space.
TEST(GsHost, SendTimeMarksAndInjection) {
    Root r;
    std::string job = "true setfaxdelay (1\nTERMINATE=1) setfaxphone (2\rX=1) setfaxreceivergroup "
                      "(20261224 1200  ) setjobsendtime (Title) setfaxinfo 100 200 setfaxsign "
                      "(1234) 5 6 setfaxspecialbarcode 77 setfaxattachdoc 0 setfaxattachdoc "
                      "150 setfaxpriority 7 setfaxdialretry showpage\n";
    ASSERT_EQ(r.gs(GS555, job, {"-sDEVICE=quorixhigh"}), 0) << r.out();
    std::vector<std::string> lines;
    for (auto& i : r.stream())
        lines.push_back(i.line);
    auto has = [&](const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    // A priority of 150 ends up as 0, whereas op_cases shows 100 being kept. DELAYED is 0 although
    // the job began with true setfaxdelay, and the send time keeps its trailing blanks.
    for (const char* l : {"PHONE=1 TERMINATE=1", "RECEIVERGROUP=2 X=1", "SENDTIME=20261224 1200  ",
                          "DELAYED=0", "COMMENT=Title", "SIGN_AT=100 200", "SPECIAL_BARCODE=1234",
                          "SPECIAL_BARCODE_AT=5 6", "ATTACH_DOC=77", "PRIORITY=0", "DIAL_RETRY=7"})
        EXPECT_TRUE(has(l)) << l;
    EXPECT_FALSE(has("ATTACH_DOC=0"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "TERMINATE=1"), 1);
    EXPECT_EQ(lines.back(), "TERMINATE=1");
}

// Only GS555 takes defaults from these QX_ variables. GS261 gets the same environment and must
// show none of the five lines.
TEST(GsHost, EnvironmentDefaultsOfThe555Build) {
    for (const char* prog : {GS555, GS261}) {
        Root r;
        ASSERT_EQ(r.gs(prog, "showpage\n", {"-sDEVICE=quorixhigh"},
                       "QX_SEND_RESOLUTION=0 QX_PHONE='0815\n' QX_PRIORITY=42 QX_USERNAME=anna"),
                  0);
        std::vector<std::string> lines;
        for (auto& i : r.stream())
            lines.push_back(i.line);
        auto has = [&](const char* l) {
            return std::find(lines.begin(), lines.end(), l) != lines.end();
        };
        bool is555 = prog == std::string(GS555);
        // The newline at the end of QX_PHONE must not reach the stream: the line is plain
        // PHONE=0815.
        for (const char* l :
             {"RESOLUTION=0", "SEND_RESOLUTION=0", "PHONE=0815", "PRIORITY=42", "USERNAME=anna"})
            EXPECT_EQ(has(l), is555) << prog << " " << l;
    }
}

// A change of page size between two pages must not start a second pagebuild; both pages belong in
// the one stream.
TEST(GsHost, OneStreamPerRunNoDisplayNoPagebuild) {
    Root r;
    ASSERT_EQ(r.gs(GS555, "showpage << /PageSize [300 300] >> setpagedevice showpage\n",
                   {"-sDEVICE=quorixhigh"}),
              0);
    EXPECT_EQ(sim::read_file(r.dir + "/starts"), "start\n");
    auto k = keys(r.stream());
    EXPECT_EQ(std::count(k.begin(), k.end(), "END_PAGE"), 2);

    // With -dNODISPLAY pagebuild is not started, yet the fax operators still work and the page
    // number is 1.
    Root n;
    ASSERT_EQ(n.gs(GS555, "(1) setfaxphone faxcurrentpage ==\n", {"-dNODISPLAY"}), 0);
    EXPECT_FALSE(n.has_stream());
    EXPECT_NE(n.out().find("1\n"), std::string::npos);
}

// The typecheck in add stops the job after its first page. That page stays in the stream, but no
// END_DOC follows, and FATAL stands just before TERMINATE.
TEST(GsHost, InterpreterErrorEndsWithFatalAndNoDocument) {
    for (const char* prog : {GS555, GS261}) {
        Root r;
        EXPECT_NE(
            r.gs(prog, "(1) setfaxphone showpage 1 (x) add showpage\n", {"-sDEVICE=quorixhigh"}),
            0);
        auto k = keys(r.stream());
        ASSERT_GE(k.size(), 3u) << prog;
        EXPECT_EQ(std::count(k.begin(), k.end(), "END_PAGE"), 1) << prog;
        EXPECT_EQ(std::count(k.begin(), k.end(), "END_DOC"), 0) << prog;
        auto items = r.stream();
        EXPECT_EQ(items[items.size() - 2].line, "FATAL=$ps.fatal_exit: $ec:=1") << prog;
        EXPECT_EQ(items.back().line, "TERMINATE=1");
        // Only GS261 writes a WARNING that names the error. The comparison stops before the value
        // after $ec:=, which is left open.
        bool warned = std::any_of(items.begin(), items.end(), [](const Item& i) {
            return i.line.rfind("WARNING=$ps.error: $en:=typecheck $ec:=", 0) == 0;
        });
        EXPECT_EQ(warned, prog == std::string(GS261));
    }
}

// A PDF cannot call the fax operators, so arg.ps runs first on the command line, and its phone
// number and title must still hold for the PDF's pages.
TEST(GsHost, PdfPagesCarryTheSettingsOfTheArgumentFile) {
    Root r;
    std::ofstream(r.dir + "/two.ps")
        << line_art << "showpage 100 100 moveto 300 300 lineto stroke showpage\n";
    auto [rc, text] = sim::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                "-o", r.dir + "/two.pdf", r.dir + "/two.ps"});
    ASSERT_EQ(rc, 0) << text;
    std::ofstream(r.dir + "/arg.ps") << "(0815) setfaxphone (PDF) setfaxinfo\n";
    ASSERT_EQ(r.gs_line(GS261, "-dNOPAUSE -sDEVICE=quorixhigh arg.ps two.pdf"), 0) << r.out();
    auto items = r.stream();
    std::vector<std::string> want = cat({page_keys, page_keys, doc_keys, {"TERMINATE"}});
    ASSERT_EQ(keys(items), want);
    EXPECT_EQ(items[30].line, "COMMENT=PDF");
    EXPECT_EQ(items[31].line, "PHONE=0815");
}

// After -- the next word is the file to run, and the rest become strings in ARGUMENTS. The run
// ends after the file without a quit and still closes its document.
TEST(GsHost, FileWithArgumentsAndItsEnd) {
    Root r;
    std::ofstream(r.dir + "/text.ps") << "ARGUMENTS == (1) setfaxphone showpage\n";
    ASSERT_EQ(r.gs_line(GS555, "-q -sDEVICE=quorixlow -- text.ps a '(b)'"), 0) << r.out();
    // With -q there is no start banner, so the output can be compared whole. The == operator puts
    // backslashes before the parentheses inside a string.
    EXPECT_EQ(r.out(), "[(a) (\\(b\\))]\n");
    auto k = keys(r.stream());
    EXPECT_EQ(std::count(k.begin(), k.end(), "END_DOC"), 1);
    EXPECT_EQ(k.back(), "TERMINATE");
}

// Fills lists and texts to their limits; the surplus is dropped without an error and the exit
// status stays 0. The loop adds 999 numbers to the long one, which is cut from 40 digits to 29,
// and so reaches 1000. The two texts of 20000 bytes make 40000, of which 32767 are kept.
TEST(GsHost, ListAndTextCapacities) {
    Root r;
    std::string job = "() setfaxphone (1234567890123456789012345678901234567890) setfaxphone "
                      "1 1 999 { 10 string cvs setfaxphone } for (late) setfaxphone "
                      "(x) 5 6 setfaxspecialbarcode 1 1 1000 { setfaxattachdoc } for "
                      "(abc\\000def) setfaxinfo 200 string setfaxuser "
                      "20000 string 0 1 19999 { 1 index exch 120 put } for dup setfaxasc setfaxasc "
                      "showpage\n";
    ASSERT_EQ(r.gs(GS555, job, {"-sDEVICE=quorixhigh"}), 0) << r.out();
    std::vector<std::string> phones;
    size_t attach = 0, text = 0;
    std::string comment, user;
    for (auto& i : r.stream()) {
        if (i.line.rfind("PHONE=", 0) == 0) phones.push_back(i.line.substr(6));
        attach += i.line.rfind("ATTACH_DOC=", 0) == 0;
        if (i.line.rfind("ASCII_DATA=", 0) == 0) text = i.data.size();
        if (i.line.rfind("COMMENT=", 0) == 0) comment = i.line.substr(8);
        if (i.line.rfind("USERNAME=", 0) == 0) user = i.line.substr(9);
    }
    ASSERT_EQ(phones.size(), 1000u); // the empty one adds none, "late" is the 1001st
    EXPECT_EQ(phones[0], "12345678901234567890123456789");
    EXPECT_EQ(phones.back(), "999");
    EXPECT_EQ(attach, 1000u);
    EXPECT_EQ(text, 32767u);
    EXPECT_EQ(comment, "abc"); // a text ends at its first zero byte
    EXPECT_EQ(user, "");
}

// A pagebuild that cannot be started must not make showpage fail: the printed "done" and the exit
// status 0 show that the interpreter went on.
TEST(GsHost, NoPagebuildTheJobRunsOn) {
    Root r;
    unlink((r.dir + "/etc/postscript/pagebuild").c_str());
    EXPECT_EQ(r.gs(GS555, "(1) setfaxphone showpage (done) =\n", {"-sDEVICE=quorixhigh"}), 0);
    EXPECT_NE(r.out().find("done"), std::string::npos) << r.out();
    EXPECT_FALSE(r.has_stream());
}

// Writing to a pipe whose reader has gone must neither kill the interpreter nor hold it up.
TEST(GsHost, PagebuildEndingEarlyDoesNotStopTheJob) {
    Root r;
    // Opening the existing file empties it but leaves its execute permission, so no chmod is
    // needed. A page is far larger than the 10 bytes read here.
    std::ofstream(r.dir + "/etc/postscript/pagebuild") << "#!/bin/sh\nhead -c 10 > /dev/null\n";
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(r.gs(GS555, "showpage showpage showpage (done) =\n", {"-sDEVICE=quorixhigh"}), 0);
    EXPECT_NE(r.out().find("done"), std::string::npos) << r.out();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
}

// Each case runs in a fresh interpreter with -dNODISPLAY; the output is
// what the snippet prints, then the error name when it stopped, then the
// stack depth.
struct OpCase {
    const char* code;
    // The output with newlines turned into blanks; an empty text means that nothing may be
    // printed.
    const char* want555;
    const char* want261;
};
// After an error the number is the count of operands left: (a) 1 setfaxsign gives "/typecheck 2",
// so both are still there. The builds differ in two cases: an error retry of 15 is kept by GS555
// but gives 0 in GS261, and a dial retry of 100 gives 0 in GS555 but is kept by GS261. The last
// case expects 48, the length of its list, so every name must be in systemdict.
const OpCase op_cases[] = {
    {"12 setpapertray papertray ==", "0", "0"},
    {"9 setpapertray papertray ==", "9", "9"},
    {"-3 setfaxpoolpapertray", "", ""},
    {"150 setfaxpriority faxpriority == 100 setfaxpriority faxpriority ==", "0 100", "0 100"},
    {"15 setfaxerrorretry faxerrorretry ==", "15", "0"},
    {"100 setfaxdialretry faxdialretry ==", "0", "100"},
    {"99 setfaxdialretry faxdialretry ==", "99", "99"},
    {"0 setfaxincomingnumber", "/rangecheck 1", "/rangecheck 1"},
    {"4660 setfaxincomingnumber faxincomingnumber ==", "4660", "4660"},
    {"setfaxsign", "/stackunderflow 0", "/stackunderflow 0"},
    {"1 setfaxsign", "/stackunderflow 1", "/stackunderflow 1"},
    {"(a) 1 setfaxsign", "/typecheck 2", "/typecheck 2"},
    {"1 setfaxphone", "/typecheck 1", "/typecheck 1"},
    {"(12) noaccess setfaxphone", "/invalidaccess 1", "/invalidaccess 1"},
    {"(12) noaccess 1 2 setfaxspecialbarcode", "/invalidaccess 3", "/invalidaccess 3"},
    {"1.5 setfaxpriority", "/typecheck 1", "/typecheck 1"},
    {"(x) setfaxdebug", "/typecheck 1", "/typecheck 1"},
    {"faxresfine == faxcurrentpage == faxtemporay == faxlastdocpage ==", "true 1 false false",
     "true 1 false false"},
    {"false setfaxresfine faxresfine == true setfaxcutpage faxcutpage ==", "false true",
     "false true"},
    {"true setjobsend jobsend == true setfaxtelexmode faxtelexmode ==", "true true", "true true"},
    {"(/etc/passwd) (r) file", "/invalidfileaccess 2", "/invalidfileaccess 2"},
    {"systemdict /setfaxuser {} put", "/invalidaccess 3", "/invalidaccess 3"},
    {"/faxdebug load 0 get", "/invalidaccess 2", "/invalidaccess 2"},
    {"userdict /QXS known ==", "false", "false"},
    {"0 [/faxcurrentpage /setpapertray /papertray /setfaxpoolpapertray /setfaxdebug /faxdebug "
     "/setfaxdelay /faxdelay /setjobsend /jobsend /setfaxerrorabort /faxerrorabort "
     "/setfaxpageretry /faxpageretry /setfaxdialretry /faxdialretry /setfaxpriority /faxpriority "
     "/setfaxerrorretry /faxerrorretry /setfaxinfo /setfaxphone /setfaxreceivergroup "
     "/setfaxattachdoc /setfaxuser /setfaxalphahost /setfaxlogfile /setfaxasc /setfaxtelexmode "
     "/faxtelexmode /setfaxasciimode /faxasciimode /setfaxincomingnumber /faxincomingnumber "
     "/setfaxtemporary /faxtemporay /setfaxdelete /faxdelete /setfaxsign /setfaxbarcode "
     "/setfaxspecialbarcode /setfaxlastdocpage /faxlastdocpage /setfaxcutpage /faxcutpage "
     "/setfaxresfine /faxresfine /setjobsendtime] { systemdict exch known { 1 add } if } forall ==",
     "48", "48"},
};

std::string squash(const std::string& s) {
    std::string o;
    for (char c : s)
        o += c == '\n' ? ' ' : c;
    while (!o.empty() && o.back() == ' ')
        o.pop_back();
    return o;
}

TEST(GsHost, OperatorTableBothBuilds) {
    for (const char* prog : {GS555, GS261})
        for (auto& c : op_cases) {
            // A new directory and a new process for each case keep settings and leftover operands
            // from reaching the next one.
            Root r;
            std::string job = std::string("{ ") + c.code +
                              " } stopped { $error /errorname get == count == } if\n";
            r.gs(prog, job, {"-q", "-dNODISPLAY"});
            const char* want = prog == std::string(GS555) ? c.want555 : c.want261;
            EXPECT_EQ(squash(r.out()), want) << prog << ": " << c.code;
        }
}

// vmstatus leaves three numbers with the maximum on top, so == prints that one and the pops clear
// the others. GS261 adds VMSTATUS to it, a value that is not a number adds nothing, and GS555
// ignores the variable.
TEST(GsHost, VmstatusAddendReadOnce) {
    auto maximum = [](const char* prog, const std::string& env) {
        Root r;
        r.gs(prog, "vmstatus == pop pop\n", {"-q", "-dNODISPLAY"}, env);
        return std::stoll(r.out());
    };
    long long plain = maximum(GS261, "");
    EXPECT_EQ(maximum(GS261, "VMSTATUS=5000000"), plain + 5000000);
    EXPECT_EQ(maximum(GS261, "VMSTATUS=x"), plain);
    EXPECT_EQ(maximum(GS555, "VMSTATUS=5000000"), maximum(GS555, ""));
}

// The host starts the interpreter without its start-up collection; the
// job must still run with the automatic collector on, as after a plain
// start (VMReclaim 0), in both builds.  A command line asking for no
// collection keeps it off (-2).
TEST(GsHost, JobsRunWithTheAutomaticCollector) {
    for (const char* prog : {GS555, GS261})
        for (bool nogc : {false, true}) {
            Root r;
            std::vector<std::string> args = {"-q", "-dNODISPLAY"};
            if (nogc) args.push_back("-dNOGC");
            ASSERT_EQ(r.gs(prog, "currentuserparams /VMReclaim get ==\n", args), 0) << prog;
            EXPECT_EQ(r.out(), nogc ? "-2\n" : "0\n") << prog << (nogc ? " -dNOGC" : "");
        }
}

} // namespace
