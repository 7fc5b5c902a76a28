// The waits of a fax call for its modem's answers, on a clock of the test's
// own: a dial's answer, the CONNECT of a page, the answers after a page's
// data and after its post-page message.  Each is given in tenths of a
// second on the drivers' clock; an answer that comes within the wait is
// taken, one that comes after it is not.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "mdchannel.h"
#include "qxtrace.h"
#include "sim/drvhost/drvsim.h"
#include "sim/drvhost/port_stub.h"

namespace {

// A modem on a clock of its own.  It answers at once: CONNECT to AT+FDT, OK
// to every other command and to the end of a page's data; except the one
// scripted answer, which comes the given time after what it answers was
// written.  A read waits the port's total time-out on
// this clock, or less when an answer comes first.
class ClockModem : public PortStub {
  public:
    ClockModem(std::string trigger, uint32_t after_ms, std::string answer)
        : m_trigger(std::move(trigger)), m_after(after_ms), m_answer(std::move(answer)) {}

    uint32_t Read(void* buffer, uint32_t length, uint32_t* count) override {
        *count = 0;
        const uint64_t total = uint64_t{m_mode.wReadTotal} * 100;
        if (m_due.empty() || m_due.front().at > m_now + total) {
            m_now += total;
            return 0;
        }
        auto& a = m_due.front();
        m_now = std::max(m_now, a.at);
        uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(a.bytes.size()));
        std::memcpy(buffer, a.bytes.data(), n);
        a.bytes.erase(0, n);
        if (a.bytes.empty()) m_due.pop_front();
        *count = n;
        return 0;
    }
    uint32_t Write(const void* buffer, uint32_t length, uint32_t* count) override {
        std::string w(static_cast<const char*>(buffer), length);
        m_written += w;
        *count = length;
        if (!m_trigger.empty() && m_written.find(m_trigger) != std::string::npos) {
            m_trigger.clear();
            m_due.push_back({m_now + m_after, m_answer});
        } else if (w == "AT+FDT\r\n") {
            m_due.push_back({m_now, "CONNECT\r\n"});
        } else if (Ends(w, "\r\n") || Ends(w, "\x10\x03") || Ends(w, "\x10,") || Ends(w, "\x10.")) {
            m_due.push_back({m_now, "OK\r\n"});
        }
        return 0;
    }

  private:
    static bool Ends(const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    }
    struct Due {
        uint64_t at;
        std::string bytes;
    };
    std::string m_trigger, m_written;
    uint64_t m_after;
    std::string m_answer;
    std::deque<Due> m_due;
    uint64_t m_now = 0;
};

} // namespace

// A connected channel of the given class on a ClockModem.
struct MDWaits {
    static uint32_t Call(bool class20, const char* what, ClockModem* modem, int pages) {
        MDChannel ch;
        ch.m_pDevice = modem; // the channel deletes it
        std::memcpy(ch.m_apszCmd, class20 ? g_apszClass20 : g_apszClass2, sizeof(ch.m_apszCmd));
        if (uint32_t rc = ch.Dial("5550100", QXCR_FAX, 0);
            rc != 0 || std::strcmp(what, "dial") == 0)
            return rc;
        tagQXPAGEHEAD head{};
        std::vector<drvsim::Page> list;
        for (int k = 0; k < pages; ++k)
            list.push_back({head, std::vector<uint8_t>(300, 0x5A)});
        drvsim::MemPageStream stream(list);
        tagQXFAXINFO info{};
        uint32_t rc = ch.SendFax(&info, &stream, 0, 0);
        ch.Hangup();
        return rc;
    }
};

namespace {

class Waits : public ::testing::Test {
  protected:
    void SetUp() override {
        g_pSession = &session;
        g_bFaxEnabled = 1;
    }
    void TearDown() override { g_pSession = nullptr; }
    drvsim::StdioSession session{nullptr, 4};
};

TEST_F(Waits, EachAnswerWithinItsWaitIsTakenOneAfterItIsNot) {
    const struct {
        const char* wait;
        bool class20;
        const char* trigger; // what the late answer answers
        const char* answer;
        int pages;
        uint32_t seconds; // the wait
        uint32_t late;    // the result of an answer after it
    } cases[] = {
        // The called station's answer to the dial: ringing, answer tone, DIS.
        {"dial", false, "ATDT", "+FCON\r\nOK\r\n", 1, 90, QXERR_RE_NOTONLINE},
        // The page's CONNECT: the training ahead of it.
        {"page connect", false, "AT+FDT", "CONNECT\r\n", 1, 60, QXERR_TIMEOUT},
        // After a page's data what the link and the modem's buffer still
        // hold goes out at the rate the line trained to.
        {"page end (Class 2)", false, "\x10\x03", "OK\r\n", 1, 90, QXERR_TIMEOUT},
        {"next page (Class 2)", false, "AT+FET=0", "OK\r\n", 2, 15, QXERR_TIMEOUT},
        {"last page (Class 2)", false, "AT+FET=2", "+FPTS:1\r\n+FHNG:0\r\nOK\r\n", 1, 60,
         QXERR_TIMEOUT},
        {"next page (Class 2.0)", true, "\x10,", "+FPS:1\r\nOK\r\n", 2, 90, QXERR_TIMEOUT},
        {"last page (Class 2.0)", true, "\x10.", "+FPS:1\r\n+FHS:00\r\nOK\r\n", 1, 90,
         QXERR_TIMEOUT},
    };
    for (const auto& c : cases) {
        for (bool late : {false, true}) {
            // Within: four fifths of the wait; after: a fifth more than it.
            uint32_t at_ms = c.seconds * 1000 / 5 * (late ? 6 : 4);
            SCOPED_TRACE(std::string(c.wait) + ", the answer after " +
                         std::to_string(at_ms / 1000) + " s of " + std::to_string(c.seconds) +
                         " s");
            auto* modem = new ClockModem(c.trigger, at_ms, c.answer);
            uint32_t rc = MDWaits::Call(c.class20, c.wait, modem, c.pages);
            EXPECT_EQ(rc, late ? c.late : 0u) << (late ? "an answer after the wait was taken"
                                                       : "an answer within the wait was not taken");
        }
    }
}

} // namespace
