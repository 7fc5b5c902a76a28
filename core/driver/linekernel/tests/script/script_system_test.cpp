// Call scripts on the loopback line: incoming calls handed to the outside
// script runner (the test runner of tests/sim/scriptrun, which speaks the
// call-script program from its own table), the answers it gets, and what
// the line did meanwhile.
#include "../line_fixture.h"

#include <sys/stat.h>

#include <fstream>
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
                         const std::string& script = "test.vdl", int skip = 2) {
        StartServers({"config=GD_SCRIPT=" + script});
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
    std::cout << Answers();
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
    EXPECT_TRUE(contains(t, "trying to run script 'test.vdl'") ||
                contains(Gd(), "trying to run script 'test.vdl'"));
    EXPECT_TRUE(contains(t, "<--Run()=QX0: ") || contains(t, "<--Run()=")) << t;
    std::string log = LoopLog();
    // Digits 0-5 and the end of the number: seven events, all on the first call.
    size_t events = 0;
    for (size_t p = 0; (p = log.find("ch0 GetEvent", p)) != std::string::npos; ++p)
        ++events;
    EXPECT_EQ(events, 7u) << log;
    EXPECT_TRUE(contains(log, "ch0 Hangup")) << log;
    EXPECT_TRUE(NoCinFile());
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
