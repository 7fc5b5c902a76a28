// Incoming calls on the loopback line: linekernel answers them with its
// receive job and makes each received document a committed transfer set in
// gamma/s.  The calls are files of the loopback driver; routes come from
// alpha (the alpha double here).
#include "../line_fixture.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "mh/mh.h"

using lktest::contains;
namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

Rows TestRows(int n, int seed = 0) {
    Rows rows;
    for (int y = 0; y < n; ++y) {
        std::vector<uint8_t> r(MH_ROW_BYTES, 0);
        for (int x = (y * 37 + seed) % 300; x < MH_WIDTH; x += 97 + (y + seed) % 13)
            r[x / 8] |= (uint8_t)(1 << (x % 8));
        rows.push_back(r);
    }
    return rows;
}

// Fax code as the loopback line hands it over: first code bit in each
// byte's low bit, every line ended by an EOL; `bad` undecodable lines.
std::string Code(const Rows& rows, int bad = 0) {
    std::string out;
    unsigned char line[MH_MAX_LINE_CODE];
    for (size_t i = 0; i < rows.size(); ++i) {
        int n = mh_CodeLine(rows[i].data(), 0, line);
        out.append(reinterpret_cast<char*>(line), n);
        if (i == 0)
            for (int k = 0; k < bad; ++k) // 8 zeros and a 1, then an EOL (bits reversed)
                out.append("\x00\x01\x00\x80", 4);
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

class Receive : public lktest::Line {
  protected:
    std::string spool;

    void SetUp() override {
        lktest::Line::SetUp();
        spool = root + "/gamma/s";
        fs::create_directories(spool);
        fs::create_directories(dir + "/calls");
    }

    void WriteFile(const std::string& path, const std::string& data) {
        std::ofstream(path, std::ios::binary) << data;
    }
    // A call file and its pages ("<name>.<n>.mh").
    void Call(const std::string& name, const std::string& text,
              const std::vector<std::string>& pages = {}) {
        for (size_t i = 0; i < pages.size(); ++i)
            WriteFile(dir + "/calls/" + name + "." + std::to_string(i + 1) + ".mh", pages[i]);
        WriteFile(dir + "/calls/" + name + ".tmp", text);
        fs::rename(dir + "/calls/" + name + ".tmp", dir + "/calls/" + name + ".call");
    }
    std::vector<std::string> Spool() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(spool))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The committed sets: control file lines by the set's id.
    std::map<std::string, std::vector<std::string>> Sets() {
        std::map<std::string, std::vector<std::string>> sets;
        for (const auto& n : Spool())
            if (n.size() > 4 && n.substr(n.size() - 4) == ".kom")
                sets[n.substr(0, n.size() - 4)] = Lines(sim::read_file(spool + "/" + n));
        return sets;
    }
    bool WaitSets(size_t n, double seconds = 20) {
        return sim::wait_for([&] { return Sets().size() >= n; }, seconds);
    }
    // The set whose route line (12) is `called`.
    std::string SetOf(const std::string& called) {
        for (const auto& [id, lines] : Sets())
            if (lines.size() > 11 && lines[11] == called) return id;
        return "";
    }
    std::string Get(const std::string& id, const std::string& ext) {
        return sim::read_file(spool + "/" + id + "." + ext);
    }
    // The bitmap header of a stored page.
    std::string PageHead(const std::string& id, const std::string& ext) {
        auto [rc, out] =
            sim::run({"sh", "-c",
                      "gzip -dc < " + spool + "/" + id + "." + ext + " | head -c 8 | od -An -tx1"});
        return rc == 0 ? out : "failed";
    }
    bool LineIsIdle() {
        return sim::wait_for([&] { return contains(LoopLog(), "ch0 Hangup"); }, 20);
    }
};

o_faxl_new ReceivingLine(int hwallow = 0x2283) {
    o_faxl_new rec = lktest::default_line();
    rec.o_faxl_new_u.v1.hwallow = hwallow; // fax, telex, SMS, receives
    return rec;
}

} // namespace

// Three fine pages to a number that the line shortens and prefixes: one set
// with its pages, page list, call log and control file.
TEST_F(Receive, AFaxBecomesACommittedSet) {
    StartServers({"route=127.0.0.1,hans,,,0,0"});
    o_faxl_new rec = ReceivingLine();
    auto& v = rec.o_faxl_new_u.v1;
    v.skipdigits = 2;
    std::snprintf(v.rcv_prefix, sizeof v.rcv_prefix, "089");
    std::snprintf(v.csi_prefix, sizeof v.csi_prefix, "+4989");
    WriteLine(rec);
    WriteDriver("services=fax,telex,sms\n");
    std::string page = Code(TestRows(2286));
    Call("a", "number 12345\nevent 3\npage a.1.mh\npage a.2.mh\npage a.3.mh\n", {page, page, page});
    // A line feed in the remote station id stays on its line.
    StartLine({"LOOPLINE_REMOTE=REMOTE\nTSI,0711999"});
    ASSERT_TRUE(WaitUp()) << Gd();
    ASSERT_TRUE(WaitSets(1)) << Gd() << LoopLog();
    std::string id = Sets().begin()->first;
    std::vector<std::string> want_files;
    for (const char* ext : {"1a", "2a", "3a", "inf", "kom", "log"})
        want_files.push_back(id + "." + ext);
    EXPECT_EQ(Spool(), want_files);
    EXPECT_EQ(Hex(Get(id, "inf")), "000000010000000100000001");
    for (const char* p : {"1a", "2a", "3a"})
        EXPECT_EQ(PageHead(id, p), " 00 00 06 c0 00 00 08 ee\n") << p;
    std::vector<std::string> kom = Sets()[id];
    ASSERT_EQ(kom.size(), 13u) << sim::read_file(spool + "/" + id + ".kom");
    EXPECT_EQ(kom[0], "127.0.0.1");
    EXPECT_EQ(kom[1], "alpha");
    EXPECT_EQ(kom[2], "");
    EXPECT_EQ(kom[3], "empfang");
    EXPECT_EQ(kom[4], "");  // the user comes from the route at the in-tray
    EXPECT_EQ(kom[5], "0"); // fax
    EXPECT_EQ(kom[6], "5");
    EXPECT_EQ(kom[7], "3");
    EXPECT_EQ(kom[9], "REMOTE TSI");
    EXPECT_EQ(kom[10].find_first_not_of("0123456789"), std::string::npos); // the duration
    EXPECT_EQ(kom[11], "089345");
    std::string log = Get(id, "log");
    for (const char* line :
         {"L1(0): $cdr_start_receipt: Fax", "3 $cdr_pages_received:, $cdr_duration: ",
          "$cdr_calling_nr: : 0711999", "$cdr_virtual: 089345"})
        EXPECT_TRUE(contains(log, line)) << line << "\n" << log;
    EXPECT_TRUE(contains(LoopLog(), "ch0 SetLocalID \"+4989345\"")) << LoopLog();
    EXPECT_TRUE(contains(sim::read_file(root + "/alpha.rec"), "route|1|089345"));
    EXPECT_TRUE(contains(LoopLog(), "ch0 AcceptCall"));
    // The receive stream's page files are gone.
    EXPECT_TRUE(fs::is_empty(dir + "/receive"));
}

// The gamma client takes a set the moment its control file appears in
// gamma/s: by then every file of the set must be written whole, and none of
// them may change after.  The directory's events, in the order they came.
TEST_F(Receive, ASetIsWholeWhenItsControlFileAppears) {
    StartServers({"route=127.0.0.1,hans,,,0,0"});
    WriteLine(ReceivingLine());
    WriteDriver("services=fax,telex,sms\n");
    std::string page = Code(TestRows(2286));
    Call("w", "number 555\nevent 3\npage w.1.mh\npage w.2.mh\npage w.3.mh\n", {page, page, page});
    int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(
        inotify_add_watch(in, spool.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO),
        0);
    StartLine();
    ASSERT_TRUE(WaitUp()) << Gd();
    ASSERT_TRUE(WaitSets(1)) << Gd() << LoopLog();
    std::string id = Sets().begin()->first;
    std::map<std::string, bool> whole; // the set's files so far
    bool committed = false;
    alignas(inotify_event) char buf[256 * 1024];
    for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;)
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + ev->len;
            std::string name = ev->len ? ev->name : "";
            if (name.rfind(id + ".", 0) != 0) continue;
            if (name == id + ".kom") {
                EXPECT_TRUE(ev->mask & IN_MOVED_TO) << name << " appeared unfinished";
                for (const char* ext : {".1a", ".2a", ".3a", ".inf", ".log"})
                    EXPECT_TRUE(whole[id + ext])
                        << id + ext << " not whole when " << name << " appeared";
                committed = true;
            } else if (committed) {
                ADD_FAILURE() << name << " changed after " << id << ".kom appeared";
            } else {
                whole[name] = (ev->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) != 0;
            }
        }
    close(in);
    EXPECT_TRUE(committed);
}

// Damaged and short pages, normal resolution, SMS, video, telex: one call
// each, each its own set.
TEST_F(Receive, EveryKindOfDocument) {
    StartServers({"route=127.0.0.1,hans,,,0,0"});
    WriteLine(ReceivingLine(0x3283));
    WriteDriver("services=fax,telex,sms,video\nremote=,0711999\n");
    // conv_text: records its arguments and input, writes one page and the
    // page list of the set.
    std::string bin = root + "/stubbin";
    fs::create_directories(bin);
    WriteFile(bin + "/conv_text",
              "#!/usr/bin/env python3\n"
              "import os, sys\n"
              "out = os.path.join(os.environ['FAXROOT'], 'gamma', 's')\n"
              "n = int(sys.argv[sys.argv.index('-gammanr') + 1])\n"
              "open(os.path.join(out, 'conv_text.argv'), 'w').write(' '.join(sys.argv[1:]))\n"
              "open(os.path.join(out, 'conv_text.stdin'), 'wb').write(sys.stdin.buffer.read())\n"
              "open(os.path.join(out, '%x.1a' % n), 'wb').write(b'page')\n"
              "open(os.path.join(out, '%x.inf' % n), 'wb').write(bytes([0, 0, 0, 1]))\n");
    fs::permissions(bin + "/conv_text", fs::perms::owner_all);
    std::string fine = Code(TestRows(40)), empty = Code(TestRows(3)), bad = Code(TestRows(40), 6);
    WriteFile(dir + "/calls/voice.au", std::string(800, '\x55'));
    WriteFile(dir + "/calls/sms.txt", "Hello from a handset");
    WriteFile(dir + "/calls/telex.txt", "ZCZC TELEX NNNN");
    Call("1", "number 11\nevent 3\npage 1.1.mh\npage 1.2.mh\npage 1.3.mh\n", {fine, empty, fine});
    Call("2", "number 12\nevent 3\npage 2.1.mh\n", {bad});
    Call("3", "number 13\nevent 3\npage 3.1.mh normal\n", {fine});
    Call("4", "number 14\nevent 6\npage sms.txt\n");
    Call("5", "number 15\nevent 5\naudio voice.au\n");
    Call("6", "number 16\nevent 5\n");
    Call("7", "number 17\nevent 4\npage telex.txt\n");
    // Digits beyond 63 are dropped; the control file keeps 20 of them.
    std::string digits;
    for (int i = 0; i < 70; ++i)
        digits += char('0' + i % 10);
    Call("8", "number " + digits + "\nevent 3\npage 1.1.mh\n");
    // A page of 100000 rows, more than a page bitmap holds, then a page.
    std::string white = Code(Rows(1, std::vector<uint8_t>(MH_ROW_BYTES, 0))), tall;
    for (int i = 0; i < 100000; ++i)
        tall += white;
    Call("9", "number 19\nevent 3\npage 9.1.mh\npage 9.2.mh\n", {tall, fine});
    StartLine({"PATH=" + bin + ":" + std::getenv("PATH")});
    ASSERT_TRUE(WaitUp()) << Gd();
    ASSERT_TRUE(WaitSets(8, 40)) << Gd() << LoopLog();
    ASSERT_TRUE(
        sim::wait_for([&] { return contains(Records(), "0 page incoming fax discarded."); }, 20))
        << Records();

    std::string s1 = SetOf("11"), s2 = SetOf("12"), s3 = SetOf("13"), s4 = SetOf("14"),
                s5 = SetOf("15"), s7 = SetOf("17");
    // An empty page is dropped; the page after it is kept as page 2.
    ASSERT_NE(s1, "");
    EXPECT_EQ(Sets()[s1][6], "7");
    EXPECT_EQ(Sets()[s1][7], "2");
    EXPECT_EQ(Hex(Get(s1, "inf")), "0000000100000001");
    EXPECT_TRUE(contains(Get(s1, "log"), "page 2 is corrupted. (empty)\n")) << Get(s1, "log");
    EXPECT_EQ(PageHead(s1, "2a"), " 00 00 06 c0 00 00 00 28\n");
    EXPECT_FALSE(fs::exists(spool + "/" + s1 + ".3a"));
    // A page of bad lines stays, marked.
    ASSERT_NE(s2, "");
    EXPECT_EQ(Sets()[s2][6], "7");
    EXPECT_TRUE(contains(Get(s2, "log"), "page 1 is corrupted. (g3)\n")) << Get(s2, "log");
    EXPECT_EQ(PageHead(s2, "1a"), " 00 00 06 c0 00 00 00 28\n");
    // The tall page is cut at 65535 rows and marked, the next one kept.
    std::string s9 = SetOf("19");
    ASSERT_NE(s9, "");
    EXPECT_EQ(Sets()[s9][6], "7");
    EXPECT_EQ(Sets()[s9][7], "2");
    EXPECT_EQ(PageHead(s9, "1a"), " 00 00 06 c0 00 00 ff ff\n");
    EXPECT_TRUE(contains(Get(s9, "log"), "page 1 is corrupted. (g3)\n")) << Get(s9, "log");
    // Normal resolution: stored doubled, code type 1.
    ASSERT_NE(s3, "");
    EXPECT_EQ(Hex(Get(s3, "inf")), "00000002");
    EXPECT_EQ(PageHead(s3, "1b"), " 00 00 06 c0 00 00 00 50\n");
    EXPECT_EQ(Sets()[s3][6], "5");
    EXPECT_EQ(Sets()[s3][9], "0711999"); // no station id: the number
    // SMS as it came.
    ASSERT_NE(s4, "");
    EXPECT_EQ(Get(s4, "1q"), "Hello from a handset");
    EXPECT_EQ(Hex(Get(s4, "inf")), "00010000");
    EXPECT_EQ(Sets()[s4][5], "400");
    EXPECT_TRUE(contains(Get(s4, "log"), "1 $cdr_pages_received:"));
    // Video: the picture page, then the header and the recording.
    ASSERT_NE(s5, "");
    EXPECT_EQ(Hex(Get(s5, "inf")), "00008001");
    EXPECT_EQ(PageHead(s5, "1a"), " 00 00 06 c0 00 00 00 ad\n");
    std::string rec = Get(s5, "1p");
    ASSERT_EQ(rec.size(), 256u + 800u);
    EXPECT_EQ(rec.substr(256), std::string(800, '\x55'));
    EXPECT_EQ(Sets()[s5][5], "200");
    EXPECT_TRUE(contains(Get(s5, "log"), "$cdr_result_connect: $cdr_duration: "));
    // Video without a recording: nothing delivered, nothing left.
    EXPECT_EQ(SetOf("16"), "");
    // Telex through the converter, without a shell.
    ASSERT_NE(s7, "");
    unsigned long n7 = std::stoul(s7, nullptr, 16);
    EXPECT_EQ(sim::read_file(spool + "/conv_text.argv"), "-telex -gammanr " + std::to_string(n7));
    EXPECT_EQ(sim::read_file(spool + "/conv_text.stdin"), "ZCZC TELEX NNNN");
    EXPECT_EQ(Sets()[s7][5], "80");
    EXPECT_EQ(Sets()[s7][7], "1");
    std::string s8 = SetOf(digits.substr(0, 20));
    ASSERT_NE(s8, "");
    EXPECT_TRUE(contains(Get(s8, "log"), "$cdr_virtual: " + digits.substr(0, 63) + "\n"))
        << Get(s8, "log");
    // Sets are whole or absent: every file in gamma/s belongs to a committed
    // set (or is the converter's record).
    auto sets = Sets();
    for (const auto& name : Spool()) {
        std::string id = name.substr(0, name.find('.'));
        EXPECT_TRUE(sets.count(id) || name.rfind("conv_text.", 0) == 0) << name;
    }
    EXPECT_TRUE(fs::is_empty(dir + "/receive"));
}

// Calls that are turned away leave nothing behind.
TEST_F(Receive, RefusedCalls) {
    StartServers();                   // no route for any number
    WriteLine(ReceivingLine(0x2083)); // fax and SMS offered; no telex
    WriteDriver("services=fax,sms\nconntime=1\n");
    Call("1", "number 4711\nevent 3\npage 1.1.mh\n", {Code(TestRows(20))});
    StartLine();
    ASSERT_TRUE(WaitUp()) << Gd();
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return contains(sim::read_file(dir + "/trace/trace.00"),
                            "no mapping for 4711 - call rejected.\n");
        },
        20))
        << sim::read_file(dir + "/trace/trace.00");
    EXPECT_TRUE(sim::wait_for([&] { return contains(LoopLog(), "ch0 RejectCall"); }, 10));
    EXPECT_TRUE(LineIsIdle());
    EXPECT_TRUE(Spool().empty());
    EXPECT_TRUE(fs::is_empty(dir + "/receive"));
}

TEST_F(Receive, ServicesTheLineDoesNotOfferAndPollingCallers) {
    StartServers({"route=127.0.0.1,hans,,,0,0"});
    WriteLine(ReceivingLine(0x2080)); // SMS only
    WriteDriver("services=fax,sms\n");
    Call("1", "number 21\nevent 3\npage 1.1.mh\n", {Code(TestRows(20))});
    StartLine();
    ASSERT_TRUE(WaitUp()) << Gd();
    std::string t0 = dir + "/trace/trace.00";
    EXPECT_TRUE(sim::wait_for(
        [&] { return contains(sim::read_file(t0), "fax rejected (not configured)\n"); }, 20))
        << sim::read_file(t0);
    EXPECT_TRUE(LineIsIdle());
    EXPECT_FALSE(contains(LoopLog(), "AcceptCall"));
    EXPECT_TRUE(Spool().empty());
    lk.stop();

    // A fax line, a caller that wants to poll and no document for it; a
    // call without any kind event is taken as fax after 5 s (scaled).
    WriteLine(ReceivingLine());
    WriteDriver("services=fax,telex,sms\n");
    Call("2", "number 22\nevent 3\npoll\n");
    Call("3", "number 23\npage 3.1.mh\n", {Code(TestRows(20))});
    Call("4", "number 24\nevent 8\n"); // the caller hangs up
    StartLine({"QX_DRV_TIMESCALE=10"});
    ASSERT_TRUE(WaitUp()) << Gd();
    EXPECT_TRUE(sim::wait_for(
        [&] { return contains(Records(), "$cdr_no_polling_document_found: (22)"); }, 20))
        << Records();
    ASSERT_TRUE(WaitSets(1)) << sim::read_file(t0);
    EXPECT_NE(SetOf("23"), "");
    EXPECT_TRUE(contains(sim::read_file(t0), "timeout detected\n"));
    EXPECT_TRUE(sim::wait_for([&] { return fs::exists(dir + "/calls/4.taken"); }, 20));
    EXPECT_TRUE(sim::wait_for([&] { return contains(LoopLog(), "GetEvent 5000 -> type=8"); }, 20))
        << LoopLog();
    EXPECT_EQ(Sets().size(), 1u);
    EXPECT_EQ(Spool().size(), 4u); // the one set: .1a .inf .kom .log
    EXPECT_TRUE(sim::wait_for([&] { return fs::is_empty(dir + "/receive"); }, 10));
}

// Four channels take four calls at once: four sets with their own numbers.
TEST_F(Receive, FourChannelsAtOnce) {
    StartServers({"route=127.0.0.1,hans,,,0,0"});
    o_faxl_new rec = ReceivingLine();
    rec.o_faxl_new_u.v1.linenr = 4;
    WriteLine(rec);
    WriteDriver("services=fax,telex,sms\nchannels=4\n");
    for (int i = 1; i <= 4; ++i) {
        std::string n = std::to_string(i);
        Call(n, "number 3" + n + "\nevent 3\npage " + n + ".1.mh\npage " + n + ".2.mh\n",
             {Code(TestRows(300, i)), Code(TestRows(200, i))});
    }
    StartLine();
    ASSERT_TRUE(WaitUp()) << Gd();
    ASSERT_TRUE(WaitSets(4, 40)) << Gd();
    auto sets = Sets();
    EXPECT_EQ(sets.size(), 4u);
    for (int i = 1; i <= 4; ++i) {
        std::string id = SetOf("3" + std::to_string(i));
        ASSERT_NE(id, "") << i;
        EXPECT_EQ(sets[id][7], "2");
        EXPECT_EQ(PageHead(id, "1a"), " 00 00 06 c0 00 00 01 2c\n");
    }
}

// A station that polls a number with a polling document: the document goes
// out on the same call (served by the real sigma from alpha's send area).
TEST_F(Receive, APollingStationGetsTheMappedDocument) {
    for (const char* d : {"alpha", "alpha/s", "sigma"})
        fs::create_directories(root + "/" + d);
    std::string s = root + "/alpha/s/";
    WriteFile(root + "/alpha/DIRBUCKET.cfg", "0\n0\n0\n1\n");
    WriteFile(s + "4d.inf", std::string("\0\0\0\1", 4));
    ASSERT_EQ(std::system(("cd " + root +
                           " && pbmtext -builtin fixed 'polled page' | pnmpad "
                           "-width=1728 -height=2286 > p.pbm && pnmtotiff -g4 p.pbm > p.tif "
                           "2>/dev/null && " +
                           QX_PAGECONV + " -t z p.tif " + s + "4d.1a")
                              .c_str()),
              0);
    fs::create_symlink(QX_SIGMA, root + "/sigma/sigma");
    sim::Proc sigma = sim::start({root + "/sigma/sigma"}, env, root + "/sigma", "sigma");
    ASSERT_TRUE(sim::wait_for([&] { return contains(Records(), "regserver|sigma"); }, 10))
        << sigma.err();
    StartServers({"omega=127.0.0.1", "route=127.0.0.1,,,127.0.0.1,77,0"});
    WriteLine(ReceivingLine());
    WriteDriver("services=fax,telex,sms\nremote=POLLER,0711888\n");
    Call("1", "number 31\nevent 3\npoll\n");
    StartLine();
    ASSERT_TRUE(WaitUp()) << Gd();
    EXPECT_TRUE(
        sim::wait_for([&] { return contains(LoopLog(), "SendFax poll=1 fine=1 pages=1"); }, 30))
        << LoopLog() << sim::read_file(dir + "/trace/trace.00");
    EXPECT_TRUE(LineIsIdle());
    // What the station got decodes to the stored page under the headline.
    EXPECT_EQ(std::system(("cd " + root + " && " + QX_MHCONV_DIR + "/mhconv recv " + dir +
                           "/out/1.1.mh > r.Z && bash -c 'cmp <(gzip -dc < " + s +
                           "4d.1a | head -c 493784 | tail -c 493776) <(gzip -dc < r.Z | "
                           "tail -c 493776)'")
                              .c_str()),
              0);
    std::string a = sim::read_file(root + "/alpha.rec");
    EXPECT_TRUE(contains(a, "$cdr_start_polling:")) << a;
    EXPECT_TRUE(contains(a, "$cdr_polling_station_id: : POLLER")) << a;
    EXPECT_FALSE(contains(a, "s_stat")) << "a polled document is no send job of alpha's";
    EXPECT_TRUE(Spool().empty());
    sigma.stop();
}

// A line of a host set up for bar codes: the first code of the document
// goes into its control file, every code into its call log.
TEST_F(Receive, BarcodesReachTheLogAndTheControlFile) {
    StartServers({"route=127.0.0.1,hans,,,0,0", "config=BARCODE=j"});
    WriteLine(ReceivingLine());
    // pbmtog3 puts the first code bit in each byte's top bit.
    WriteDriver("services=fax,telex,sms\nextra=4\n");
    ASSERT_EQ(std::system(("cd " + dir + "/calls && python3 " + QX_RECV_TESTDIR +
                           "/barcode_page.py b.pbm 400 33343 && pbmtog3 < b.pbm > b.1.mh")
                              .c_str()),
              0);
    Call("b", "number 41\nevent 3\npage b.1.mh\n");
    StartLine();
    ASSERT_TRUE(WaitUp()) << Gd();
    ASSERT_TRUE(WaitSets(1)) << Gd();
    std::string id = Sets().begin()->first;
    std::vector<std::string> kom = Sets()[id];
    ASSERT_EQ(kom.size(), 14u);
    EXPECT_EQ(kom[13], "3334");
    EXPECT_TRUE(contains(Get(id, "log"), "BARCODE: 3334 (AB)\n")) << Get(id, "log");
    EXPECT_EQ(PageHead(id, "1a"), " 00 00 06 c0 00 00 01 90\n");
}
