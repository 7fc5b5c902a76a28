// Call scripts on the loopback line: incoming calls handed to the outside
// script runner (the test runner of tests/sim/scriptrun, which speaks the
// call-script program from its own table), the answers it gets, and what
// the line did meanwhile.
#include "../line_fixture.h"
#include "mh/mh.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <iostream>
#include <sstream>

using lktest::contains;
namespace fs = std::filesystem;

namespace {

class Script : public lktest::Line {
  protected:
    std::string data;

    void SetUp() override {
        lktest::Line::SetUp();
        data = root + "/driver/linekernel/data";
        fs::create_directories(dir + "/calls");
        fs::copy_file(QX_SCRIPTRUN, bin + "/scriptrun");
        tmp = root + "/tmp";
        fs::create_directories(tmp);
    }

    std::string tmp;

    void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    void Call(const std::string& name, const std::string& text) {
        WriteFile(dir + "/calls/" + name + ".tmp", text);
        fs::rename(dir + "/calls/" + name + ".tmp", dir + "/calls/" + name + ".call");
    }
    // A voice line whose default script is `script` with these lines.
    void StartScriptLine(const std::string& lines, std::vector<std::string> extra = {},
                         const std::string& script = "test.vdl", int skip = 2,
                         std::vector<std::string> alpha = {}) {
        alpha.push_back("config=GD_SCRIPT=" + script);
        StartServers(alpha);
        o_faxl_new rec = lktest::default_line();
        auto& v = rec.o_faxl_new_u.v1;
        v.hwallow = 0x0883; // fax, voice, receives
        v.skipdigits = static_cast<short>(skip);
        std::snprintf(v.rcv_prefix, sizeof v.rcv_prefix, "49");
        WriteLine(rec);
        WriteDriver("services=fax,voice\nremote=,0711999,12\n");
        WriteFile(data + "/" + script, lines);
        extra.push_back("TMPDIR=" + tmp);
        extra.push_back("QX_GD_FULLTRACE=1");
        StartLine(extra);
        ASSERT_TRUE(WaitUp()) << Gd();
    }
    std::string Answers(const std::string& script = "test.vdl") {
        return sim::read_file(data + "/" + script + ".out");
    }
    std::vector<std::string> AnswerLines(const std::string& script = "test.vdl") {
        std::vector<std::string> lines;
        std::istringstream in(Answers(script));
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    bool WaitAnswers(size_t n, double seconds = 30, const std::string& script = "test.vdl") {
        return sim::wait_for([&] { return AnswerLines(script).size() >= n; }, seconds);
    }
    std::string Trace0() { return sim::read_file(dir + "/trace/trace.00"); }
    bool WaitTrace0(const std::string& text, double seconds = 30) {
        return sim::wait_for([&] { return contains(Trace0(), text); }, seconds);
    }
    // The document store beside alpha and sigma serving it; the CAPI
    // board of an ISDN line.
    sim::Proc sigma, capisim;
    void TearDown() override {
        capisim.stop();
        sigma.stop();
        lktest::Line::TearDown();
    }
    void StartSigma() {
        fs::create_directories(root + "/sigma");
        WriteFile(root + "/alpha/DIRBUCKET.cfg", "0\n0\n0\n1\n");
        fs::create_symlink(QX_SIGMA, root + "/sigma/sigma");
        sigma = sim::start({root + "/sigma/sigma"}, env, root + "/sigma", "sigma");
        ASSERT_TRUE(sim::wait_for([&] { return contains(Records(), "regserver|sigma"); }, 10))
            << sigma.err();
    }
    // A fine fax page with this text in the store's form at `page`; its
    // image stays in `pbm`.
    void StoreFaxPage(const std::string& page, const std::string& text, const std::string& pbm) {
        fs::create_directories(fs::path(page).parent_path());
        std::string cmd = "pbmtext -builtin fixed '" + text +
                          "' | pnmpad -width=1728 -height=2286 > " + pbm + " && pnmtotiff -g4 " +
                          pbm + " > " + pbm + ".tif 2>/dev/null && " + QX_PAGECONV + " -t z " +
                          pbm + ".tif " + page;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // Pool document 0x4d (77) of two fine pages, "<text> 1" and "<text> 2",
    // their images in p1.pbm and p2.pbm.
    void StorePoolFax(const std::string& text) {
        fs::create_directories(root + "/alpha/p");
        WriteFile(root + "/alpha/p/4d.inf", std::string("\0\0\0\1\0\0\0\1", 8));
        for (int page : {1, 2})
            StoreFaxPage(root + "/alpha/p/4d." + std::to_string(page) + "a",
                         text + " " + std::to_string(page),
                         root + "/p" + std::to_string(page) + ".pbm");
    }
    // Whether the page the line sent (coded, under the line's headline)
    // shows the image of `pbm`.
    bool SentPageShows(const std::string& mh, const std::string& pbm) {
        std::string cmd = "cd " + root + " && fax2tiff -o o.tif " + mh +
                          " 2>/dev/null && tiffcp -c none o.tif r.tif && tifftopnm r.tif "
                          "2>/dev/null | pamcut -top 33 | pnmtopnm -plain > got.pbm && "
                          "pnmtopnm -plain " +
                          pbm + " | cmp -s - got.pbm";
        return std::system(cmd.c_str()) == 0;
    }
    std::string Alpha() { return sim::read_file(root + "/alpha.rec"); }
    // A page file of a page stream: its header (page type `kind`), then
    // the bytes.
    void WritePageFile(const std::string& path, int kind, const std::string& bytes) {
        std::string head(256, '\0');
        head[0] = static_cast<char>(kind);
        WriteFile(path, head + bytes);
    }
    bool NoCinFile() {
        for (const auto& e : fs::directory_iterator(tmp))
            if (e.path().filename().string().rfind("CIN", 0) == 0) return false;
        return true;
    }
};

} // namespace

// The called number from the digits, the caller's numbers from the driver,
// the script's result as the job's.
TEST_F(Script, ConnectionDataAndResult) {
    StartScriptLine("call QXGetConnectionData\n"
                    "call QXGetConnectionData\n"
                    "call QXSetResult 5\n");
    Call("a", "number 012345\n");
    ASSERT_TRUE(WaitAnswers(3)) << Gd() << Trace0() << LoopLog();
    auto a = AnswerLines();
    std::cout << Answers(); // the runner's answers, for -V
    EXPECT_TRUE(
        contains(a[0], R"("values": ["012345", "492345", "0711999", "12", ""], "status": 0)"))
        << a[0] << Trace0() << LoopLog();
    // The second call reads no events and answers the same.
    EXPECT_TRUE(
        contains(a[1], R"("values": ["012345", "492345", "0711999", "12", ""], "status": 0)"))
        << a[1];
    EXPECT_TRUE(contains(a[2], R"("status": 0)")) << a[2];
    ASSERT_TRUE(WaitTrace0("<--Run()")) << Trace0();
    std::string t = Trace0();
    EXPECT_TRUE(contains(t, "engine connected.")) << t;
    EXPECT_TRUE(contains(Gd(), "trying to run script 'test.vdl'")) << Gd();
    // The job ends with the result the script set.
    EXPECT_TRUE(contains(t, "<--Run()=Unknown Error 5.")) << t;
    std::string log = LoopLog();
    // Digits 0-5 and the end of the number: seven events, all on the first call.
    size_t events = 0;
    for (size_t p = 0; (p = log.find("ch0 GetEvent", p)) != std::string::npos; ++p)
        ++events;
    EXPECT_EQ(events, 7u) << log;
    EXPECT_TRUE(contains(log, "ch0 Hangup")) << log;
    // The call's connection file goes when its job ends, just after the answer.
    EXPECT_TRUE(sim::wait_for([&] { return NoCinFile(); }, 10));
}

// A caller on the line's script port that sends half a request and then
// nothing holds only its own connection: the runner that connects after it
// is served at once, and the run ends with the runner.
TEST_F(Script, HalfARequestOnAnotherConnectionHoldsNoOne) {
    StartScriptLine("stranger\n"
                    "call QXCanFax\n"
                    "call QXGetLineID\n"
                    "call QXSetResult 4\n");
    Call("a", "number 12\n");
    ASSERT_TRUE(WaitAnswers(4)) << Answers() << Trace0();
    auto a = AnswerLines();
    EXPECT_TRUE(contains(a[1], R"("call": "QXCanFax", "rpc": "SUCCESS", "values": [1])")) << a[1];
    EXPECT_TRUE(contains(a[2], R"("values": ["L1"], "status": 0)")) << a[2];
    ASSERT_TRUE(WaitTrace0("<--Run()")) << Trace0();
    EXPECT_TRUE(contains(Trace0(), "<--Run()=Unknown Error 4.")) << Trace0();
    EXPECT_TRUE(sim::wait_for([&] { return NoCinFile(); }, 10));
}

// Errors of the program itself, the operations that need a send job or a
// recording, and texts that must stay inside their areas.
TEST_F(Script, RefusalsAndBounds) {
    StartScriptLine("proc 40\n"
                    "handle 1\n"
                    "call QXCanFax\n"
                    "handle 0\n"
                    "raw 35\n"
                    "call QXCanFax\n"
                    "call QXGetErrorText 0 100\n"
                    "call QXGetErrorText 0x10000004 0\n"
                    "call QXGetErrorText 0x10000004 6\n"
                    "call QXDial 123\n"
                    "call QXSetDeleteAfterSend 1\n"
                    "call QXGetDataFile\n"
                    "call QXPlayRecordedVoice\n"
                    "call QXGetRecordedVoiceStream\n"
                    "call QXExportRecordedVoice /tmp/never-written\n"
                    "call QXTrace 1 0 'runner says %s%n%x'\n"
                    "call QXGetLineID\n"
                    "call QXSetResult 9\n");
    Call("a", "number 12\n");
    ASSERT_TRUE(WaitAnswers(16)) << Answers() << Trace0();
    auto a = AnswerLines();
    const char* want[] = {
        R"("call": "proc 40", "rpc": "PROC_UNAVAIL")",
        R"("call": "QXCanFax", "rpc": "GARBAGE_ARGS")",
        R"("call": "raw 35", "rpc": "GARBAGE_ARGS")",
        R"("call": "QXCanFax", "rpc": "SUCCESS", "values": [1], "status": 0)",
        R"("values": ["OK."], "status": 0)",
        R"("values": [""], "status": 0)",
        R"("values": ["QX4: "], "status": 0)",
        R"("call": "QXDial", "rpc": "SUCCESS", "values": [], "status": 268435457)",
        R"("call": "QXSetDeleteAfterSend", "rpc": "SUCCESS", "values": [], "status": 268435457)",
        R"("values": [""], "status": 268435457)",
        R"("call": "QXPlayRecordedVoice", "rpc": "SUCCESS", "values": [], "status": 268435457)",
        R"("values": ["", 0], "status": 268435457)",
        R"("call": "QXExportRecordedVoice", "rpc": "SUCCESS", "values": [], "status": 268435457)",
        R"("call": "QXTrace", "rpc": "SUCCESS", "values": [], "status": 0)",
        R"("values": ["L1"], "status": 0)",
    };
    for (size_t i = 0; i < std::size(want); ++i)
        EXPECT_TRUE(contains(a[i], want[i])) << i << ": " << a[i];
    EXPECT_FALSE(fs::exists("/tmp/never-written"));
    ASSERT_TRUE(WaitTrace0("<--Run()")) << Trace0();
    EXPECT_TRUE(contains(Trace0(), "runner says %s%n%x\n")) << Trace0();
}

// Every event type as the script sees it.
TEST_F(Script, EventCharacters) {
    std::string calls;
    for (int i = 0; i < 9; ++i)
        calls += "call QXGetEvent 1000\n";
    StartScriptLine(calls);
    Call("a",
         "event 0\nevent 1 7\nevent 2\nevent 3\nevent 4\nevent 5\nevent 6\nevent 7\nevent 8\n");
    ASSERT_TRUE(WaitAnswers(9)) << Answers() << Trace0();
    auto a = AnswerLines();
    const char chars[] = "N7SFUVsTH";
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(
            contains(a[i], std::string("\"values\": [\"") + chars[i] + "\"], \"status\": 0"))
            << i << ": " << a[i];
    ASSERT_TRUE(WaitTrace0("<--Run()")) << Trace0();
    EXPECT_TRUE(contains(Trace0(), "unknown event 4\n")) << Trace0();
}

// Twenty-five digits: the collection stops at twenty; prefix and digits
// longer than the field stay inside it.
TEST_F(Script, LongNumbersStayInTheirFields) {
    StartScriptLine("call QXGetConnectionData\n", {}, "test.vdl", 0);
    Call("a", "number 1234567890123456789012345\n");
    ASSERT_TRUE(WaitAnswers(1)) << Answers() << Trace0();
    EXPECT_TRUE(contains(
        AnswerLines()[0],
        R"("values": ["12345678901234567890", "4912345678901234567890", "0711999", "12", ""])"))
        << AnswerLines()[0];
}

// A runner that comes too late: the run times out (60 s on the line's
// clock), the next run is served by its own runner, and the late
// connection is closed before the run after that starts its runner.
TEST_F(Script, LateRunnerIsNotServed) {
    // The line waits 60 s on its time scale (6 s here) for the runner; the
    // first runner comes after 12 s, a second one must come well within the
    // wait even on a loaded machine.
    StartScriptLine("once sleep 12\n"
                    "call QXCanFax\n"
                    "call QXSetResult 7\n",
                    {"QX_DRV_TIMESCALE=10"});
    Call("a", "number 12\n");
    ASSERT_TRUE(WaitTrace0("timeout while waiting for scriptrun.", 30)) << Trace0();
    // The call's connection file goes when its job ends, just after the answer.
    EXPECT_TRUE(sim::wait_for([&] { return NoCinFile(); }, 10));
    Call("b", "number 12\n");
    ASSERT_TRUE(WaitAnswers(2)) << Answers() << Trace0();
    // The late runner connects while the line is idle.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    Call("c", "number 12\n");
    ASSERT_TRUE(WaitAnswers(5)) << Answers() << Trace0();
    auto a = AnswerLines();
    EXPECT_TRUE(contains(a[0], R"("call": "QXCanFax", "rpc": "SUCCESS", "values": [1])")) << a[0];
    EXPECT_TRUE(contains(a[1], R"("call": "QXSetResult", "rpc": "SUCCESS")")) << a[1];
    int errors = 0, served = 0;
    for (const auto& l : a) {
        errors += contains(l, R"("rpc": "ERROR")");
        served += contains(l, R"("call": "QXCanFax", "rpc": "SUCCESS")");
    }
    EXPECT_EQ(errors, 1) << Answers();
    EXPECT_EQ(served, 2) << Answers();
    ASSERT_TRUE(sim::wait_for([&] { return NoCinFile(); }, 10));
    EXPECT_TRUE(contains(Trace0(), "stale scriptrun connection closed.")) << Trace0();
}

// Recording the caller, the recording's name and count, its export without
// header, and what the line is given when it is played back.
TEST_F(Script, RecordExportAndPlay) {
    std::string audio;
    for (int i = 0; i < 3000; ++i)
        audio += static_cast<char>((i * 7) & 0xFF);
    WriteFile(dir + "/calls/a.raw", audio);
    std::string prompt(256, '\0');
    prompt[0] = 2; // voice page
    std::string samples = "prompt samples";
    WriteFile(data + "/greet.vox", prompt + samples);
    std::string exported = root + "/export.raw";
    StartScriptLine("call QXPlayRecordedVoice\n"
                    "call QXAcceptCall\n"
                    "call QXRecordVoice\n"
                    "call QXGetRecordedVoiceStream\n"
                    "call QXExportRecordedVoice " +
                    exported +
                    "\n"
                    "call QXPlayRecordedVoice\n"
                    "call QXPlayFile " +
                    data + "/greet.vox 1\n");
    Call("a", "number 12\naudio a.raw\n");
    ASSERT_TRUE(WaitAnswers(6)) << Answers() << Trace0() << LoopLog();
    auto a = AnswerLines();
    EXPECT_TRUE(contains(a[0], R"("status": 268435457)")) << a[0];
    EXPECT_TRUE(
        contains(a[2], R"("call": "QXRecordVoice", "rpc": "SUCCESS", "values": [], "status": 0)"))
        << a[2] << Trace0();
    EXPECT_TRUE(contains(a[3], R"(", 1], "status": 0)")) << a[3];
    EXPECT_TRUE(contains(a[3], "/GDR")) << a[3];
    EXPECT_EQ(sim::read_file(exported), audio);
    EXPECT_TRUE(contains(
        a[5], R"("call": "QXPlayRecordedVoice", "rpc": "SUCCESS", "values": [], "status": 0)"))
        << a[5];
    EXPECT_EQ(sim::read_file(dir + "/out/1.1.mh"), audio);
    ASSERT_TRUE(WaitAnswers(7)) << Answers();
    EXPECT_TRUE(contains(AnswerLines()[6],
                         R"("call": "QXPlayFile", "rpc": "SUCCESS", "values": [], "status": 0)"))
        << AnswerLines()[6] << Trace0();
    ASSERT_TRUE(WaitTrace0("<--Run()")) << Trace0();
    EXPECT_EQ(sim::read_file(dir + "/out/1.2.mh"), samples);
    EXPECT_TRUE(contains(Trace0(), "QXPlayFile: CPAbort is true")) << Trace0();
}

// The audio bridge a script opens: on the loopback address only, the
// configuration query answered by the channel.
TEST_F(Script, AudioBridge) {
    StartScriptLine("call QXAudioConnect\n"
                    "sleep 4\n");
    Call("a", "number 12\n");
    ASSERT_TRUE(WaitAnswers(1)) << Answers() << Trace0();
    std::string line = AnswerLines()[0];
    ASSERT_TRUE(contains(line, R"("status": 0)")) << line;
    size_t at = line.find("\"values\": [") + 11;
    int port = std::atoi(line.c_str() + at);
    ASSERT_GT(port, 0) << line;
    auto [rc, out] = sim::run({"ss", "-Htln", "sport = :" + std::to_string(port)});
    EXPECT_TRUE(contains(out, "127.0.0.1:" + std::to_string(port))) << out;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const unsigned char query[] = {0x00, 0x10, 0x04, 0x00};
    ASSERT_EQ(send(s, query, sizeof query, 0), 4);
    unsigned char reply[8] = {};
    size_t got = 0;
    timeval tv{5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (got < sizeof reply) {
        ssize_t n = recv(s, reply + got, sizeof reply - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(s);
    const unsigned char want[] = {0x00, 0x20, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(got, sizeof want);
    EXPECT_EQ(std::memcmp(reply, want, sizeof want), 0);
}

// Four channels running scripts at once: every answer belongs to the job
// of its own runner.
TEST_F(Script, FourChannelsAtOnce) {
    StartServers({"config=GD_SCRIPT=test.vdl"});
    o_faxl_new rec = lktest::default_line();
    auto& v = rec.o_faxl_new_u.v1;
    v.hwallow = 0x0883;
    v.linenr = 4;
    WriteLine(rec);
    WriteDriver("services=fax,voice\nchannels=4\n");
    WriteFile(data + "/test.vdl", "call QXGetConnectionData\n"
                                  "repeat 1000 QXGetConnectionData\n"
                                  "repeat 1000 QXGetDataDir\n");
    StartLine({"TMPDIR=" + tmp});
    ASSERT_TRUE(WaitUp()) << Gd();
    for (const char* n : {"11", "22", "33", "44"})
        Call(std::string("c") + n, std::string("number ") + n + "\n");
    ASSERT_TRUE(WaitAnswers(12, 60)) << Answers() << Gd();
    std::map<std::string, std::string> digits_of_run; // run -> digits
    for (const auto& l : AnswerLines()) {
        EXPECT_TRUE(contains(l, R"("differ": 0)") ||
                    contains(l, R"("call": "QXGetConnectionData")"))
            << l;
        size_t run = l.find("\"run\": ");
        std::string id = l.substr(run + 7, l.find(',', run) - run - 7);
        if (contains(l, R"("call": "QXGetConnectionData")")) {
            size_t at = l.find("\"values\": [\"") + 12;
            digits_of_run[id] = l.substr(at, 2);
        } else if (contains(l, "repeat QXGetConnectionData")) {
            ASSERT_TRUE(digits_of_run.count(id)) << l;
            EXPECT_TRUE(contains(l, "\"values\": [\"" + digits_of_run[id] + "\"")) << l;
        }
    }
    std::set<std::string> all;
    for (auto& [run, d] : digits_of_run)
        all.insert(d);
    EXPECT_EQ(all, (std::set<std::string>{"11", "22", "33", "44"}));
}

// A runner that cannot be started, and one that breaks off in the middle
// of a call: the job ends, the CIN file is gone, the line takes the next call.
TEST_F(Script, RunnerMissingOrBrokenOff) {
    StartScriptLine("call QXSetResult 3\n"
                    "half\n");
    fs::remove(bin + "/scriptrun");
    Call("a", "number 12\n");
    ASSERT_TRUE(WaitTrace0("OSSpawnl() failed: ")) << Trace0();
    ASSERT_TRUE(WaitTrace0("<--Run()=")) << Trace0();
    // The call's connection file goes when its job ends, just after the answer.
    EXPECT_TRUE(sim::wait_for([&] { return NoCinFile(); }, 10));
    fs::copy_file(QX_SCRIPTRUN, bin + "/scriptrun");
    Call("b", "number 12\n");
    ASSERT_TRUE(WaitAnswers(2)) << Answers() << Trace0();
    // The half call ends the conversation; the job keeps the result it had.
    ASSERT_TRUE(WaitTrace0("<--Run()=Unknown Error 3.")) << Trace0();
    EXPECT_TRUE(sim::wait_for([&] { return NoCinFile(); }, 10));
    Call("c", "number 12\n");
    ASSERT_TRUE(WaitAnswers(4)) << Answers() << Trace0();
}

// A fax received inside the call the script holds becomes a committed set
// for the routing number the script gave.
TEST_F(Script, ReceiveFaxInsideTheCall) {
    fs::create_directories(root + "/gamma/s");
    std::string page;
    std::vector<unsigned char> white(MH_ROW_BYTES, 0);
    unsigned char code[MH_MAX_LINE_CODE];
    for (int y = 0; y < 200; ++y)
        page.append(reinterpret_cast<char*>(code), mh_CodeLine(white.data(), 0, code));
    WriteFile(dir + "/calls/a.1.mh", page);
    StartScriptLine("call QXAcceptCall\n"
                    "call QXReceiveFax 123\n",
                    {}, "test.vdl", 2, {"route=127.0.0.1,hans,,,0,0"});
    Call("a", "number 12\nevent 3\npage a.1.mh\n");
    ASSERT_TRUE(WaitAnswers(2)) << Answers() << Trace0();
    EXPECT_TRUE(contains(AnswerLines()[1],
                         R"("call": "QXReceiveFax", "rpc": "SUCCESS", "values": [], "status": 0)"))
        << AnswerLines()[1] << Trace0() << LoopLog();
    std::string kom;
    ASSERT_TRUE(sim::wait_for(
        [&] {
            for (const auto& e : fs::directory_iterator(root + "/gamma/s"))
                if (e.path().extension() == ".kom") kom = sim::read_file(e.path().string());
            return !kom.empty();
        },
        20))
        << Trace0() << LoopLog();
    EXPECT_TRUE(contains(kom, "\n123\n")) << kom;
    EXPECT_TRUE(contains(LoopLog(), "ch0 ReceiveFax poll=0 pages=1 -> 0x00000000")) << LoopLog();
}

// A fax of the pool sent inside the call the script holds: the pages reach
// the far end as stored, nothing is dialled, the call stays up for the
// script, and the document's log gets the pages but no start lines and no
// reports.  A document that is not in the pool fails only that operation.
TEST_F(Script, TransmitFaxInsideTheCall) {
    StorePoolFax("pool page");
    // The send area's document of the same number is not the one sent.
    fs::create_directories(root + "/alpha/s");
    WriteFile(root + "/alpha/s/4d.inf", std::string("\0\0\0\1", 4));
    StoreFaxPage(root + "/alpha/s/4d.1a", "send area page", root + "/s1.pbm");
    StartSigma();
    StartScriptLine("call QXAcceptCall\n"
                    "call QXTransmitFax 127.0.0.1 77 0\n"
                    "call QXAcceptCall\n"
                    "call QXTransmitFax 127.0.0.1 78 0\n"
                    "call QXSetResult 4\n");
    Call("a", "number 12\n");
    ASSERT_TRUE(WaitAnswers(5, 60)) << Answers() << Trace0() << LoopLog();
    ASSERT_TRUE(WaitTrace0("<--Run()")) << Trace0();
    auto a = AnswerLines();
    EXPECT_TRUE(
        contains(a[1], R"("call": "QXTransmitFax", "rpc": "SUCCESS", "values": [], "status": 0)"))
        << a[1] << Trace0();
    // The call is still there after the fax.
    EXPECT_TRUE(
        contains(a[2], R"("call": "QXAcceptCall", "rpc": "SUCCESS", "values": [], "status": 0)"))
        << a[2] << LoopLog();
    EXPECT_TRUE(contains(a[3], R"("call": "QXTransmitFax", "rpc": "SUCCESS")")) << a[3];
    EXPECT_FALSE(contains(a[3], R"("status": 0)")) << a[3];
    EXPECT_TRUE(contains(Trace0(), "Create() failed: ")) << Trace0();
    EXPECT_TRUE(contains(Trace0(), "<--Run()=Unknown Error 4.")) << Trace0();
    std::string log = LoopLog();
    EXPECT_TRUE(contains(log, "ch0 SendFax poll=0 fine=1 pages=2 -> 0x00000000")) << log;
    EXPECT_FALSE(contains(log, "Dial")) << log;
    // One hang-up, by the script job at its end.
    size_t first = log.find("ch0 Hangup");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("ch0 Hangup", first + 1), std::string::npos) << log;
    EXPECT_GT(first, log.find("ch0 SendFax")) << log;
    for (int page : {1, 2})
        EXPECT_TRUE(SentPageShows(dir + "/out/1." + std::to_string(page) + ".mh",
                                  root + "/p" + std::to_string(page) + ".pbm"))
            << page << "\n"
            << LoopLog();
    EXPECT_FALSE(fs::exists(dir + "/out/1.3.mh"));
    std::string al = Alpha();
    // In the pool document's log.
    EXPECT_TRUE(contains(al, "log|FAXADM|2|77|")) << al;
    EXPECT_FALSE(contains(al, "log|FAXADM|0|")) << al;
    EXPECT_TRUE(contains(al, "2 $cdr_pages_sent:, $cdr_duration: ")) << al;
    EXPECT_FALSE(contains(al, "$cdr_start_send:")) << al;
    EXPECT_FALSE(contains(al, "$cdr_faxnumber")) << al;
    EXPECT_FALSE(contains(al, "s_stat")) << al;
    EXPECT_FALSE(contains(al, "$cdr_tics")) << al;
}

// A line program killed while a script's fax goes out: the pool document is
// no send job of alpha's, so the next start gives nothing back for it.
TEST_F(Script, InCallFaxIsNoJobToGiveBack) {
    fs::create_directories(root + "/alpha/p");
    WriteFile(root + "/alpha/p/4d.inf", std::string("\0\0\0\1", 4));
    StoreFaxPage(root + "/alpha/p/4d.1a", "pool page", root + "/p1.pbm");
    StartSigma();
    // The far end takes its time over the page.
    StartScriptLine("call QXAcceptCall\n"
                    "call QXTransmitFax 127.0.0.1 77 0\n",
                    {"LOOPLINE_SENDDELAY=60000"});
    Call("a", "number 12\n");
    ASSERT_TRUE(WaitTrace0("-->DoRun()")) << Trace0();
    kill(lk.pid, SIGKILL);
    lk.wait_exit(10);
    StartLine({"TMPDIR=" + tmp});
    ASSERT_TRUE(WaitUp()) << Gd();
    EXPECT_FALSE(contains(Alpha(), "s_stat")) << Alpha();
    EXPECT_FALSE(contains(Gd(), "left in transmission")) << Gd();
}

// A voice send job whose first page names a script: the script reads the
// job's data file, dials for the job, has the document removed once it is
// sent, and its result is the job's.
TEST_F(Script, SendJobRunsTheScriptOfItsDocument) {
    fs::create_directories(root + "/alpha/s");
    const std::string page = "@greet.vdl\nsay hello\n";
    WriteFile(root + "/alpha/s/52.inf", std::string("\0\0\0\x10", 4));
    WriteFile(root + "/alpha/s/52.1e", page);
    StartSigma();
    StartServers({"job=82,A0891234,4,0,3,0"});
    o_faxl_new rec = lktest::default_line();
    rec.o_faxl_new_u.v1.hwallow = 0x0983; // fax, voice, sends and receives
    WriteLine(rec);
    WriteDriver("services=fax,voice\n");
    // The number as a send record holds it: the kind letter, then the digits.
    WriteFile(data + "/greet.vdl", "call QXGetDataFile\n"
                                   "copy " +
                                       root +
                                       "/datafile\n"
                                       "call QXGetConnectionData\n"
                                       "call QXDial A0711555\n"
                                       "call QXSetDeleteAfterSend 1\n"
                                       "call QXSetResult 0\n");
    StartLine({"TMPDIR=" + tmp});
    ASSERT_TRUE(WaitUp()) << Gd();
    ASSERT_TRUE(sim::wait_for([&] { return contains(Alpha(), "del_dok|"); }, 40))
        << Alpha() << Answers("greet.vdl") << Trace0();
    auto a = AnswerLines("greet.vdl");
    ASSERT_EQ(a.size(), 6u) << Answers("greet.vdl");
    EXPECT_TRUE(contains(a[0], R"("call": "QXGetDataFile", "rpc": "SUCCESS", "values": [")"))
        << a[0];
    EXPECT_TRUE(contains(a[0], R"("], "status": 0)")) << a[0];
    // The data file holds the document's first page.
    EXPECT_EQ(sim::read_file(root + "/datafile"), page);
    EXPECT_TRUE(contains(a[3], R"("call": "QXDial", "rpc": "SUCCESS", "values": [], "status": 0)"))
        << a[3] << Trace0();
    EXPECT_TRUE(contains(
        a[4], R"("call": "QXSetDeleteAfterSend", "rpc": "SUCCESS", "values": [], "status": 0)"))
        << a[4];
    EXPECT_TRUE(contains(LoopLog(), "ch0 Dial 0711555 kind=3 poll=0 -> 0x00000000")) << LoopLog();
    EXPECT_TRUE(contains(Gd(), "trying to run script 'greet.vdl'")) << Gd();
    // The dial lines, the report of the result, then the removal.
    std::string al = Alpha();
    size_t at = 0;
    for (const char* l : {"s_stat_new|82|2|", "$cdr_start_send:", "$cdr_faxnumber:: 0711555",
                          "s_stat_new|82|5|", "del_dok|ops|0|82"}) {
        size_t p = al.find(l, at);
        EXPECT_NE(p, std::string::npos) << l << "\n" << al;
        if (p != std::string::npos) at = p;
    }
    // The data file goes with the job.
    ASSERT_TRUE(sim::wait_for(
        [&] {
            for (const auto& e : fs::directory_iterator(dir))
                if (e.path().filename().string().rfind("SCR", 0) == 0) return false;
            return true;
        },
        10));
}

// Recorded video and stored voice and video streams played into the call:
// the far end gets the bytes of the page files; a deleted recording is gone
// with its files and can no longer be played.
TEST_F(Script, VideoAndStoredStreams) {
    std::string video;
    for (int i = 0; i < 2500; ++i)
        video += static_cast<char>((i * 13) & 0xFF);
    WriteFile(dir + "/calls/a.raw", video);
    const std::string stored = root + "/stored";
    WritePageFile(stored + ".000", 2, "first stored page");
    WritePageFile(stored + ".001", 2, "second stored page");
    StartScriptLine("call QXAcceptCall\n"
                    "call QXGetRecordedVideoStream\n"
                    "call QXRecordVideo\n"
                    "call QXGetRecordedVideoStream\n"
                    "call QXPlayRecordedVideo\n"
                    "call QXSendVoiceStream " +
                    stored +
                    " 2\n"
                    "call QXSendVideoStream " +
                    stored +
                    " 1\n"
                    "call QXDeleteRecordedVideo\n"
                    "call QXPlayRecordedVideo\n"
                    "call QXSendVoiceStream " +
                    stored + " -1\n");
    Call("a", "number 12\naudio a.raw\n");
    ASSERT_TRUE(WaitAnswers(10)) << Answers() << Trace0() << LoopLog();
    ASSERT_TRUE(WaitTrace0("<--Run()")) << Trace0();
    auto a = AnswerLines();
    const char* want[] = {
        R"("call": "QXAcceptCall", "rpc": "SUCCESS", "values": [], "status": 0)",
        R"("values": ["", 0], "status": 268435457)",
        R"("call": "QXRecordVideo", "rpc": "SUCCESS", "values": [], "status": 0)",
        R"(", 1], "status": 0)",
        R"("call": "QXPlayRecordedVideo", "rpc": "SUCCESS", "values": [], "status": 0)",
        R"("call": "QXSendVoiceStream", "rpc": "SUCCESS", "values": [], "status": 0)",
        R"("call": "QXSendVideoStream", "rpc": "SUCCESS", "values": [], "status": 0)",
        R"("call": "QXDeleteRecordedVideo", "rpc": "SUCCESS", "values": [], "status": 0)",
        R"("call": "QXPlayRecordedVideo", "rpc": "SUCCESS", "values": [], "status": 268435457)",
        R"("call": "QXSendVoiceStream", "rpc": "SUCCESS", "values": [], "status": 268435457)",
    };
    for (size_t i = 0; i < std::size(want); ++i)
        EXPECT_TRUE(contains(a[i], want[i])) << i << ": " << a[i] << Trace0();
    std::string log = LoopLog();
    EXPECT_TRUE(contains(log, "ch0 ReceiveVideo pages=1")) << log;
    // Played in this order: the recording as video, the two stored pages as
    // voice, the first as video.
    std::vector<std::string> sends;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("ch0 Send", 0) == 0) sends.push_back(l);
    EXPECT_EQ(sends, (std::vector<std::string>{"ch0 SendVideo pages=1 -> 0x00000000",
                                               "ch0 SendVoice pages=2 -> 0x00000000",
                                               "ch0 SendVideo pages=1 -> 0x00000000"}))
        << log;
    EXPECT_EQ(sim::read_file(dir + "/out/1.1.mh"), video);
    EXPECT_EQ(sim::read_file(dir + "/out/1.2.mh"), "first stored page");
    EXPECT_EQ(sim::read_file(dir + "/out/1.3.mh"), "second stored page");
    EXPECT_EQ(sim::read_file(dir + "/out/1.4.mh"), "first stored page");
    EXPECT_FALSE(fs::exists(dir + "/out/1.5.mh"));
    // The stored page files stay; the recording's are gone.
    EXPECT_TRUE(fs::exists(stored + ".001"));
    std::string name = a[3].substr(a[3].find("\"values\": [\"") + 12);
    name = name.substr(0, name.find('"'));
    ASSERT_FALSE(name.empty()) << a[3];
    std::string base = fs::path(name).is_absolute() ? name : dir + "/" + name;
    EXPECT_FALSE(fs::exists(base + ".000")) << base;
    EXPECT_FALSE(fs::exists(base)) << base;
}

// A runner gone before its reply could be sent: the reply is lost, the job
// ends, and the line serves the next call's runner.
TEST_F(Script, ReplyToARunnerThatIsGone) {
    StartScriptLine("once reset QXGetEvent 1500\n"
                    "call QXCanFax\n");
    // No events on the call: the wait for one lasts its time-out.
    Call("a", "\n");
    ASSERT_TRUE(WaitAnswers(1)) << Answers() << Trace0();
    EXPECT_TRUE(contains(AnswerLines()[0], R"("call": "QXGetEvent", "rpc": "RESET")")) << Answers();
    ASSERT_TRUE(WaitTrace0("<--Run()")) << Trace0() << LoopLog();
    EXPECT_TRUE(contains(LoopLog(), "ch0 GetEvent 1500")) << LoopLog();
    Call("b", "number 12\n");
    ASSERT_TRUE(WaitAnswers(2)) << Answers() << Trace0();
    EXPECT_TRUE(
        contains(AnswerLines()[1], R"("call": "QXCanFax", "rpc": "SUCCESS", "values": [1])"))
        << Answers();
    // The call's connection file goes when its job ends, just after the answer.
    EXPECT_TRUE(sim::wait_for([&] { return NoCinFile(); }, 10));
}

// The same fax on an ISDN line: the CAPI board's far end rings, the script
// takes the call as voice and sends the pool document in it; the board
// switches the call's B protocol to fax and the far end gets the pages.
TEST_F(Script, TransmitFaxInsideAnIsdnCall) {
    StorePoolFax("isdn page");
    StartSigma();
    fs::copy_file(QX_CAPILINE, bin + "/capiline.so");
    // The board listens on the fixed CAPI ports: an address of this test's
    // own port block.
    const std::string board =
        "127.30." + std::to_string((base >> 8) & 0xFF) + "." + std::to_string(base & 0xFF);
    capisim = sim::start({QX_CAPISIM, "--listen", board, "--manufacturer", "AVM GmbH", "--capture",
                          root + "/isdn", "--log", root + "/capisim.log", "--call",
                          "called=12345,calling=0711999,receive"},
                         env, root, "capisim");
    ASSERT_TRUE(sim::wait_for([&] { return contains(capisim.out(), "ready"); }, 20))
        << capisim.err();
    StartServers({"config=GD_SCRIPT=test.vdl"});
    o_faxl_new rec = lktest::default_line();
    auto& v = rec.o_faxl_new_u.v1;
    v.hwallow = 0x0883;
    std::snprintf(v.typid, sizeof v.typid, "capi");
    std::snprintf(v.device, sizeof v.device, "%s", board.c_str());
    WriteLine(rec);
    WriteFile(data + "/test.vdl", "call QXAcceptCall\n"
                                  "call QXTransmitFax 127.0.0.1 77 0\n"
                                  "call QXSetResult 0\n");
    StartLine({"TMPDIR=" + tmp, "QX_GD_DLL=capiline", "QX_GD_FULLTRACE=1"});
    ASSERT_TRUE(WaitUp()) << Gd();
    ASSERT_TRUE(WaitAnswers(3, 60))
        << Answers() << Trace0() << sim::read_file(root + "/capisim.log");
    auto a = AnswerLines();
    EXPECT_TRUE(contains(a[0], R"("status": 0)")) << a[0] << Trace0();
    EXPECT_TRUE(
        contains(a[1], R"("call": "QXTransmitFax", "rpc": "SUCCESS", "values": [], "status": 0)"))
        << a[1] << Trace0() << sim::read_file(root + "/capisim.log");
    ASSERT_TRUE(WaitTrace0("<--Run()")) << Trace0();
    std::string sff;
    ASSERT_TRUE(sim::wait_for(
        [&] {
            if (!fs::exists(root + "/isdn")) return false;
            for (const auto& e : fs::directory_iterator(root + "/isdn"))
                if (e.path().extension() == ".sff") sff = e.path().string();
            return !sff.empty();
        },
        20))
        << sim::read_file(root + "/capisim.log");
    // Decoded by the SFF tool: the pages as stored, under the headline.
    fs::create_directories(root + "/bmp");
    auto [rc, out] = sim::run({"sfftobmp", "-q", "-p", "-r", sff, "-o", root + "/bmp/p.pbm"});
    ASSERT_EQ(rc, 0) << out;
    std::vector<std::string> got;
    for (const auto& e : fs::directory_iterator(root + "/bmp"))
        got.push_back(e.path().string());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), 2u) << sim::read_file(root + "/capisim.log");
    for (int page : {1, 2}) {
        std::string cmd = "pamcut -top 33 " + got[page - 1] + " | pnmtopnm -plain > " + root +
                          "/got.pbm && pnmtopnm -plain " + root + "/p" + std::to_string(page) +
                          ".pbm | cmp -s - " + root + "/got.pbm";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
}
