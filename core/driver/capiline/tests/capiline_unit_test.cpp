// The dispatcher, the channel queue and the call clearing of capiline,
// with a remote CAPI server played by the test on a loopback address: what
// the driver answers arrives on the test's end of the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "cachannel.h"
#include "qxtrace.h"
#include "sim/drvhost/drvsim.h"
#include "smstab.h"

struct CAChannelTest {
    static uint32_t Get(CAChannel* c, uint32_t ms) { return c->GetCapiMessage(ms); }
    static const uint8_t* Msg(CAChannel* c) { return c->m_pMsg; }
    static void State(CAChannel* c, CAPISTATE s) { c->m_CapiState = s; }
    static CAPISTATE State(CAChannel* c) { return c->m_CapiState; }
    static uint32_t Hangup(CAChannel* c) { return c->Hangup(); }
    static uint32_t Handle(CAChannel* c) { return c->HandleMessage(); }
    static uint32_t FaxResult(CAChannel* c, tagQXFAXINFO* info) {
        return c->GetFaxResult(QXERR_CH_DISCONNECTED, info);
    }
    static const char* Remote(CAChannel* c) { return c->m_remote.szStationID; }
    static void Event(CAChannel* c) { c->QueueEvent(QXEV_DIGIT, '5'); }
    static unsigned Events(CAChannel* c) { return c->DigitEvents(); }
    static uint32_t DialResult(CAChannel* c, uint16_t reason) {
        c->m_ReasonD = reason;
        return c->GetDialResult(QXERR_CH_DISCONNECTED);
    }
    static uint32_t Decode(CAChannel* c, const std::vector<uint8_t>& p) {
        return c->SmsDecode("42", p.data(), static_cast<unsigned>(p.size()));
    }
    static uint32_t Stored(CAChannel* c) { return c->m_dwSmsCount; }
    static const tagCASMS& Sms(CAChannel* c, unsigned i) { return c->m_pSms[i]; }
    static void Data(CAChannel* c) { c->m_bVoiceMode = 0; }
    static void Voice(CAChannel* c) {
        c->m_bVoiceMode = 1;
        c->m_bIncoming = 0;
        c->m_CapiState = CONNECTED;
        c->m_dwNCCI = 0x10101;
    }
    static uint32_t Switch(CAChannel* c, int fax) { return c->ConnectB(fax, 1); }
    static void Incoming(CAChannel* c, int incoming) { c->m_bIncoming = incoming; }
    static uint32_t Frame(CAChannel* c, uint8_t* type, uint8_t* len) {
        uint8_t payload[256];
        int ext = 0;
        return c->SmsDLL1GetMsg(type, payload, len, &ext);
    }
    static void SetIdle(CAChannel* c) {
        OSMutexEnter(c->m_mutex);
        c->m_state = QXCS_IDLE;
        c->m_job = nullptr;
        OSMutexLeave(c->m_mutex);
    }
};

namespace {

class NoJob : public QXJob {
  public:
    uint32_t DoRun(QXChannel*) override { return 0; }
};

std::vector<uint8_t> Msg(uint8_t cmd, uint8_t sub, uint16_t nr, std::vector<uint8_t> params) {
    std::vector<uint8_t> m(8);
    wr16(m.data() + 2, 1);
    m[4] = cmd;
    m[5] = sub;
    wr16(m.data() + 6, nr);
    m.insert(m.end(), params.begin(), params.end());
    wr16(m.data(), static_cast<uint32_t>(m.size()));
    return m;
}
std::vector<uint8_t> Plci(uint32_t plci, std::vector<uint8_t> rest = {}) {
    std::vector<uint8_t> p(4);
    wr32(p.data(), plci);
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

// The remote CAPI server's end: accepts the driver's connections, answers
// the register request, and reads what the driver sends afterwards.
class CapiServer : public ::testing::Test {
  protected:
    void SetUp() override {
        g_pSession = &m_session;
        // Tests run side by side: each takes a loopback address no other one
        // listens on.  Without SO_REUSEADDR two of them can never share one.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(6000);
        for (int host = 2; host < 250 && m_addr.empty(); ++host) {
            a.sin_addr.s_addr = htonl((127u << 24) | (29u << 16) | (6u << 8) | unsigned(host));
            m_listen = socket(AF_INET, SOCK_STREAM, 0);
            if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && listen(m_listen, 4) == 0)
                m_addr = "127.29.6." + std::to_string(host);
            else
                close(m_listen);
        }
        ASSERT_FALSE(m_addr.empty());
        ASSERT_EQ(LoadCAPI(m_addr.c_str()), 0u);
        auto peer = std::async(std::launch::async, [this] {
            m_peer = accept(m_listen, nullptr, nullptr);
            uint8_t msg[CAPI_MSG_MAX], data[64];
            RemoteReadFrame(m_peer, msg, data, sizeof(data), 5000);
            uint8_t reply[12] = {0, 12, 10, 0, 1, 0, 0xF3, 0xFF, 1, 0, 0, 0};
            (void)!write(m_peer, reply, sizeof(reply));
        });
        g_appid = capi2_register(3072, 2, 6, 2048, "test");
        peer.wait();
        ASSERT_NE(g_appid, -1);
        InitDispatchState();
        m_ch = new CAChannel;
        ASSERT_EQ(m_ch->Init(0), 0u);
    }
    void TearDown() override {
        if (m_ch) m_ch->Stop();
        ExitDispatcher();
        close(m_peer);
        close(m_listen);
        g_pSession = nullptr;
    }
    // The next message the driver put, within a second.
    std::vector<uint8_t> Next() {
        uint8_t msg[CAPI_MSG_MAX], data[64];
        RemoteFrameResult r = RemoteReadFrame(m_peer, msg, data, sizeof(data), 1000);
        if (r.info != 0) return {};
        return std::vector<uint8_t>(msg, msg + MsgLen(msg));
    }
    void Give(const std::vector<uint8_t>& m) { Dispatch(m.data()); }
    // An incoming call on PLCI 0x101 mapped to the channel.
    void Call() {
        AddIdle(m_ch);
        Give(Msg(CAPI_CONNECT, CAPI_IND, 900, Plci(0x101, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
        ASSERT_EQ(CAChannelTest::Get(m_ch, 1000), 0u);
        ASSERT_EQ(MsgCmd(CAChannelTest::Msg(m_ch)), CapiCmd(CAPI_CONNECT, CAPI_IND));
    }

    drvsim::StdioSession m_session{stderr, 4};
    int m_listen = -1, m_peer = -1;
    std::string m_addr;
    CAChannel* m_ch = nullptr;
};

TEST_F(CapiServer, FullQueueIsWaitedForWithoutLocksInOrder) {
    Call();
    // 60 indications to a channel that does not read: the queue fills and
    // the dispatcher waits with its locks released.
    auto disp = std::async(std::launch::async, [this] {
        for (uint16_t nr = 1; nr <= 60; ++nr)
            Give(Msg(CAPI_INFO, CAPI_IND, nr, Plci(0x101, {0x28, 0, 0})));
    });
    EXPECT_EQ(disp.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    EXPECT_NE(m_session.Text().find("Queue reading slow!"), std::string::npos);
    // The lists stay usable while the dispatcher waits.
    auto busy = std::async(std::launch::async, [this] { return AddBusy(m_ch); });
    ASSERT_EQ(busy.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    for (uint16_t nr = 1; nr <= 60; ++nr) {
        ASSERT_EQ(CAChannelTest::Get(m_ch, 5000), 0u) << nr;
        EXPECT_EQ(MsgNr(CAChannelTest::Msg(m_ch)), nr);
        EXPECT_EQ(CAChannelTest::Handle(m_ch), 0u);
        auto resp = Next(); // each answered, in the order received
        ASSERT_FALSE(resp.empty()) << nr;
        EXPECT_EQ(MsgCmd(resp.data()), CapiCmd(CAPI_INFO, CAPI_RESP));
        EXPECT_EQ(MsgNr(resp.data()), nr);
    }
    EXPECT_EQ(disp.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(CapiServer, ChannelRemovedDuringTheWaitGetsNothingMore) {
    Call();
    auto disp = std::async(std::launch::async, [this] {
        for (uint16_t nr = 1; nr <= 40; ++nr)
            Give(Msg(CAPI_INFO, CAPI_IND, nr, Plci(0x101, {0x28, 0, 0})));
    });
    ASSERT_EQ(disp.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    auto removed = std::async(std::launch::async, [this] { Remove(m_ch); });
    ASSERT_EQ(removed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_EQ(disp.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Those that found no room are answered for the channel, in order.
    std::vector<uint16_t> answered;
    for (auto m = Next(); !m.empty(); m = Next()) {
        EXPECT_EQ(MsgCmd(m.data()), CapiCmd(CAPI_INFO, CAPI_RESP));
        answered.push_back(MsgNr(m.data()));
    }
    ASSERT_EQ(answered.size(), 40u - 29u);
    for (size_t i = 0; i < answered.size(); ++i)
        EXPECT_EQ(answered[i], 30 + i);
    uint16_t queued = 0;
    while (CAChannelTest::Get(m_ch, 10) == 0)
        ++queued;
    EXPECT_EQ(queued, 29);
}

TEST_F(CapiServer, HangupClearsACallWaitingForItsB3Connection) {
    Call();
    for (CAPISTATE s : {B_CONNPENDING, D_CONNECTED}) {
        CAChannelTest::State(m_ch, s);
        auto hang = std::async(std::launch::async, [this] { return CAChannelTest::Hangup(m_ch); });
        auto req = Next();
        ASSERT_FALSE(req.empty()) << StrCapiState(s);
        EXPECT_EQ(MsgCmd(req.data()), CapiCmd(CAPI_DISCONNECT, CAPI_REQ));
        EXPECT_EQ(MsgAddr(req.data()), 0x101u);
        Give(Msg(CAPI_DISCONNECT, CAPI_CONF, MsgNr(req.data()), Plci(0x101, {0, 0})));
        Give(Msg(CAPI_DISCONNECT, CAPI_IND, 901, Plci(0x101, {0x90, 0x34})));
        EXPECT_EQ(hang.get(), 0u);
        auto resp = Next();
        ASSERT_FALSE(resp.empty());
        EXPECT_EQ(MsgCmd(resp.data()), CapiCmd(CAPI_DISCONNECT, CAPI_RESP));
        EXPECT_EQ(CAChannelTest::State(m_ch), DISCONNECTED);
    }
}

TEST_F(CapiServer, UnknownPlciIsAnsweredAndUnknownCommandDropped) {
    Give(Msg(CAPI_DISCONNECT, CAPI_IND, 5, Plci(0x4401, {0, 0})));
    Give(Msg(0x99, CAPI_IND, 6, Plci(0x101)));
    Give(Msg(CAPI_DATA_B3, CAPI_IND, 7, Plci(0x14401, {0, 0, 0, 0, 0, 0, 3, 0, 0, 0})));
    auto a = Next(), b = Next();
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(MsgCmd(a.data()), CapiCmd(CAPI_DISCONNECT, CAPI_RESP));
    EXPECT_EQ(MsgNr(a.data()), 5);
    EXPECT_EQ(MsgCmd(b.data()), CapiCmd(CAPI_DATA_B3, CAPI_RESP));
    EXPECT_EQ(rd16(b.data() + 12), 3); // the indication's data handle
    EXPECT_NE(m_session.Text().find("CAPI2_UNKNOWN=9982"), std::string::npos);
}

TEST_F(CapiServer, ConnectConfByRequestNumber) {
    AddIdle(m_ch);
    ASSERT_EQ(AddBusy(m_ch), 1);
    m_ch->m_dwConnMsgNr = 43;
    Give(Msg(CAPI_CONNECT, CAPI_CONF, 44, Plci(0x301, {0, 0}))); // no such request
    EXPECT_NE(CAChannelTest::Get(m_ch, 200), 0u);
    Give(Msg(CAPI_CONNECT, CAPI_CONF, 43, Plci(0x201, {0, 0})));
    ASSERT_EQ(CAChannelTest::Get(m_ch, 1000), 0u);
    EXPECT_EQ(m_ch->m_dwPLCI, 0x201u);
    // Its PLCI now routes to the channel.
    Give(Msg(CAPI_DISCONNECT, CAPI_IND, 45, Plci(0x201, {0, 0})));
    ASSERT_EQ(CAChannelTest::Get(m_ch, 1000), 0u);
    EXPECT_EQ(MsgNr(CAChannelTest::Msg(m_ch)), 45);
    EXPECT_NE(m_session.Text().find("MSGID=2c not found."), std::string::npos);
}

TEST_F(CapiServer, ConnectConfWithoutPlciRestartsTheSession) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AddIdle(m_ch);
    AddBusy(m_ch);
    m_ch->m_dwConnMsgNr = 42;
    EXPECT_EXIT(Give(Msg(CAPI_CONNECT, CAPI_CONF, 42, Plci(0x0001, {0x03, 0x20}))),
                ::testing::ExitedWithCode(3), "ILLEGAL PLCI");
}

TEST_F(CapiServer, CallsAfterNotifyExitAreIgnored) {
    AddIdle(m_ch);
    g_bPendingExit = 1;
    Give(Msg(CAPI_CONNECT, CAPI_IND, 60, Plci(0x501, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    g_bPendingExit = 0;
    auto r = Next();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(MsgCmd(r.data()), CapiCmd(CAPI_CONNECT, CAPI_RESP));
    EXPECT_EQ(rd16(r.data() + 12), 1); // ignored, left to others
    EXPECT_NE(CAChannelTest::Get(m_ch, 100), 0u);
    EXPECT_NE(m_session.Text().find("Shutdown in progess, PLCI=0501."), std::string::npos);
}

TEST_F(CapiServer, SecondCallOnABusyChannelIsRefusedBusy) {
    Call();
    ASSERT_TRUE(m_ch->PutMsgQueue(Msg(CAPI_CONNECT, CAPI_IND, 70, Plci(0x601, {4, 0})).data()));
    ASSERT_EQ(CAChannelTest::Get(m_ch, 1000), 0u);
    EXPECT_EQ(CAChannelTest::Handle(m_ch), 0u);
    auto r = Next();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(MsgCmd(r.data()), CapiCmd(CAPI_CONNECT, CAPI_RESP));
    EXPECT_EQ(MsgAddr(r.data()), 0x601u);
    EXPECT_EQ(rd16(r.data() + 12), 3);
}

TEST_F(CapiServer, EventsTimeAndJobsOfAnIdleChannel) {
    tagQXEVENT ev{0, 'x'};
    uint32_t t0 = OSGetMSTimer();
    EXPECT_EQ(m_ch->GetEvent(5000, &ev), 0u);
    EXPECT_EQ(ev.type, uint32_t(QXEV_HANGUP));
    EXPECT_LT(OSGetMSTimer() - t0, 1000u);
    CAChannelTest::State(m_ch, CONNECTED);
    EXPECT_EQ(m_ch->GetEvent(200, &ev), 0u);
    EXPECT_EQ(ev.type, uint32_t(QXEV_TIMEOUT));
    EXPECT_EQ(ev.ch, uint32_t('x')); // only the type is written
    CAChannelTest::State(m_ch, DISCONNECTED);
    uint32_t secs = 0;
    tagQXCHARGE charge{};
    EXPECT_EQ(m_ch->GetConnectionTime(&secs), QXERR_FAILED);
    EXPECT_EQ(m_ch->GetConnectionCharge(&charge), QXERR_FAILED);
    CAChannelTest::SetIdle(m_ch);
    NoJob first, second;
    EXPECT_EQ(m_ch->TrySend(&first), 0u);
    EXPECT_EQ(m_ch->GetState(), QXCS_RESERVED);
    EXPECT_EQ(m_ch->TrySend(&second), QXERR_CH_BUSY);
    CAChannelTest::SetIdle(m_ch); // the test's job is not the channel's to delete
}

TEST_F(CapiServer, DeadChannelAfterLayerOneError) {
    EXPECT_EQ(CAChannelTest::DialResult(m_ch, 0x3301), QXERR_CH_NOTCONNECTED);
    EXPECT_EQ(m_ch->GetState(), QXCS_DEAD);
    NoJob job;
    EXPECT_EQ(m_ch->TrySend(&job), QXERR_CH_BUSY);
    CAChannelTest::SetIdle(m_ch);
    EXPECT_EQ(CAChannelTest::DialResult(m_ch, 0x3495), QXERR_RE_REJECTED);
    EXPECT_EQ(CAChannelTest::DialResult(m_ch, 0x3493), QXERR_RE_NOTONLINE);
    EXPECT_EQ(CAChannelTest::DialResult(m_ch, 0x3450), QXERR_CLASS_HW | 0x3450);
}

TEST_F(CapiServer, ShortNcpiIsReadAsFarAsItGoes) {
    Call();
    g_bCanExtend = 1;
    // (NCPI bytes, pages, remote id): fields the NCPI lacks count as 0, a
    // receive id is cut where the NCPI ends.
    struct Case {
        std::vector<uint8_t> ncpi;
        uint16_t pages;
        const char* id;
    } cases[] = {
        {{4, 0x80, 0x25, 2, 0}, 0, ""},
        {{9, 0x80, 0x25, 0, 0, 0, 0, 3, 0, 0}, 3, ""},
        {{12, 0x80, 0x25, 0, 0, 0, 0, 2, 0, 20, 'A', 1, 'B'}, 2, "AB"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> p = {0, 0}; // Reason_B3 0
        p.insert(p.end(), c.ncpi.begin(), c.ncpi.end());
        Give(Msg(CAPI_DISCONNECT_B3, CAPI_IND, 50, Plci(0x10101, p)));
        ASSERT_EQ(CAChannelTest::Get(m_ch, 1000), 0u);
        EXPECT_EQ(CAChannelTest::Handle(m_ch), QXERR_CH_DISCONNECTED);
        tagQXFAXINFO info{};
        uint32_t rc = CAChannelTest::FaxResult(m_ch, &info);
        EXPECT_EQ(info.wPages, c.pages);
        EXPECT_EQ(rc, c.pages ? 0u : QXERR_TR_ERROR);
        EXPECT_STREQ(CAChannelTest::Remote(m_ch), c.id);
        Next();
    }
    g_bCanExtend = 0;
}

TEST_F(CapiServer, EventQueueIsBounded) {
    for (int i = 0; i < 200; ++i)
        CAChannelTest::Event(m_ch);
    EXPECT_EQ(CAChannelTest::Events(m_ch), CA_EVENTS);
    EXPECT_NE(m_session.Text().find("event queue full"), std::string::npos);
}

// An SMS-DELIVER: originating address of the given digits, the septets of
// "hi" unless user data is given.
std::vector<uint8_t> Deliver(const std::string& digits, std::vector<uint8_t> ud = {2, 0xE8, 0x34}) {
    std::vector<uint8_t> p = {0x04, uint8_t(digits.size()), 0x81};
    for (size_t i = 0; i < digits.size(); i += 2)
        p.push_back(
            uint8_t((i + 1 < digits.size() ? digits[i + 1] - '0' : 0xF) << 4 | (digits[i] - '0')));
    p.insert(p.end(), {0, 0, 0x62, 0x21, 0x19, 0x11, 0x30, 0x30, 0x80});
    p.insert(p.end(), ud.begin(), ud.end());
    return p;
}

TEST_F(CapiServer, DeliversAreReadWithinTheirFrame) {
    SmsInitTables();
    ASSERT_EQ(CAChannelTest::Decode(m_ch, Deliver("0711")), 0u);
    EXPECT_STREQ(CAChannelTest::Sms(m_ch, 0).szOrigin, "0711");
    EXPECT_STREQ(CAChannelTest::Sms(m_ch, 0).szText, "hi");
    EXPECT_STREQ(CAChannelTest::Sms(m_ch, 0).szCalled, "42");
    // An address of 24 digits is cut to 20; the text stays.
    ASSERT_EQ(CAChannelTest::Decode(m_ch, Deliver("123456789012345678901234")), 0u);
    EXPECT_STREQ(CAChannelTest::Sms(m_ch, 1).szOrigin, "12345678901234567890");
    EXPECT_STREQ(CAChannelTest::Sms(m_ch, 1).szText, "hi");
    // Nothing reaching past the frame or over 160 characters is stored.
    std::vector<uint8_t> past_address = {0x04, 30, 0x81, 0x21, 0x43};
    std::vector<uint8_t> past_data = Deliver("0711", {20, 0xE8, 0x34});
    std::vector<uint8_t> too_long = Deliver("0711", std::vector<uint8_t>(142, 0x41));
    too_long[too_long.size() - 142] = 161;
    for (const auto& bad : {past_address, past_data, too_long, std::vector<uint8_t>{0x04}})
        EXPECT_NE(CAChannelTest::Decode(m_ch, bad), 0u);
    EXPECT_EQ(CAChannelTest::Stored(m_ch), 2u);
}

TEST_F(CapiServer, FrameShorterThanItsLengthIsAWrongChecksum) {
    Call();
    CAChannelTest::Data(m_ch);
    // (frame, result, type, length byte)
    struct Case {
        std::vector<uint8_t> frame;
        uint32_t rc;
        uint8_t type, length;
    };
    const Case cases[] = {
        {{0x93, 0x00, 0x6D}, 0, 0x13, 0},
        {{0x92, 0x01, 0x6E}, 0, 0x12, 1},                           // ERROR sums its type alone
        {{0x91, 0x05, 0x01, 0x02, 0x67}, QXERR_SMS_CHECKSUM, 0, 0}, // 5 payload bytes promised
        {{0x93, 0x00, 0x6C}, QXERR_SMS_CHECKSUM, 0, 0},
        {{0x93}, QXERR_SMS_CHECKSUM, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> params(22);
        wr32(params.data(), 0x10101);
        wr16(params.data() + 8, static_cast<uint32_t>(c.frame.size()));
        uint64_t at = reinterpret_cast<uintptr_t>(c.frame.data());
        wr32(params.data() + 14, uint32_t(at));
        wr32(params.data() + 18, uint32_t(at >> 32));
        Give(Msg(CAPI_DATA_B3, CAPI_IND, 5, params));
        uint8_t type = 0, len = 0;
        EXPECT_EQ(CAChannelTest::Frame(m_ch, &type, &len), c.rc) << c.frame.size();
        if (c.rc == 0) {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(len, c.length);
        }
    }
}

TEST_F(CapiServer, VoiceCallSwitchesToFaxAndBack) {
    Call();
    CAChannelTest::Voice(m_ch);
    g_bCanSelect = 0;
    EXPECT_EQ(CAChannelTest::Switch(m_ch, 1), QXERR_NOTIMPL); // nothing sent
    EXPECT_EQ(CAChannelTest::Switch(m_ch, 0), 0u);            // already voice
    g_bCanSelect = 1;
    // (to fax, info of the selection, what the driver sends after the new B3
    // connection, the call came in)
    const std::tuple<int, uint16_t, uint8_t, int> cases[] = {
        {1, 0, 0, 0}, {0, 0, CAPI_FACILITY, 0}, {1, 0x3001, 0, 0}, {0, 0, CAPI_FACILITY, 1}};
    for (const auto& [fax, info, after, incoming] : cases) {
        CAChannelTest::Incoming(m_ch, incoming);
        auto done = std::async(std::launch::async,
                               [&, fax = fax] { return CAChannelTest::Switch(m_ch, fax); });
        auto m = Next();
        ASSERT_EQ(MsgCmd(m.data()), CapiCmd(CAPI_DISCONNECT_B3, CAPI_REQ));
        Give(Msg(CAPI_DISCONNECT_B3, CAPI_IND, 7, Plci(0x10101, {0, 0, 0})));
        EXPECT_EQ(MsgCmd(Next().data()), CapiCmd(CAPI_DISCONNECT_B3, CAPI_RESP));
        m = Next();
        ASSERT_EQ(MsgCmd(m.data()), CapiCmd(CAPI_SELECT_B_PROTOCOL, CAPI_REQ));
        EXPECT_EQ(rd16(m.data() + 13), fax ? 4 : 1); // B1: T.30 for fax, 64 kbit/s for voice
        Give(Msg(CAPI_SELECT_B_PROTOCOL, CAPI_CONF, 8,
                 Plci(0x101, {uint8_t(info), uint8_t(info >> 8)})));
        if (info != 0) {
            EXPECT_EQ(done.get(), QXERR_CLASS_HW | info);
            continue;
        }
        if (incoming) {
            // The caller's side opens the new B3 connection.
            Give(Msg(CAPI_CONNECT_B3, CAPI_IND, 9, Plci(0x10101, {0})));
            m = Next();
            EXPECT_EQ(MsgCmd(m.data()), CapiCmd(CAPI_CONNECT_B3, CAPI_RESP));
            EXPECT_EQ(rd16(m.data() + 12), 0); // accepted
        } else {
            // An outgoing call asks for the new B3 connection itself.
            EXPECT_EQ(MsgCmd(Next().data()), CapiCmd(CAPI_CONNECT_B3, CAPI_REQ));
            Give(Msg(CAPI_CONNECT_B3, CAPI_CONF, 9, Plci(0x10101, {0, 0})));
        }
        Give(Msg(CAPI_CONNECT_B3_ACTIVE, CAPI_IND, 10, Plci(0x10101, {0})));
        EXPECT_EQ(MsgCmd(Next().data()), CapiCmd(CAPI_CONNECT_B3_ACTIVE, CAPI_RESP));
        EXPECT_EQ(done.get(), 0u);
        EXPECT_EQ(CAChannelTest::State(m_ch), CONNECTED);
        if (after) {
            EXPECT_EQ(MsgCmd(Next().data()), CapiCmd(after, CAPI_REQ)); // DTMF listening
        }
    }
    g_bCanSelect = 0;
}

TEST_F(CapiServer, SmsCentresByTheirNumbers) {
    char c1[] = "0555100", c2[] = "", c3[] = "00987";
    char* saved[] = {sp_smsc1, sp_smsc2, sp_smsc3, sp_smsc4};
    sp_smsc1 = c1;
    sp_smsc2 = c2;
    sp_smsc3 = c3;
    sp_smsc4 = c2;
    g_bCanPSTNSMS = 1;
    const std::pair<const char*, int> cases[] = {
        {"0555100", 1}, {"5551004711", 1}, {"0055510", 0}, {"555", 0},
        {"0987", 1},    {"", 0},           {"1234", 0},    {"0000555100", 1},
    };
    for (const auto& [number, want] : cases)
        EXPECT_EQ(m_ch->CheckSMSC(number), want) << number;
    g_bCanPSTNSMS = 0; // a board without SMS in the fixed network knows no centre
    EXPECT_EQ(m_ch->CheckSMSC("0555100"), 0);
    sp_smsc1 = saved[0];
    sp_smsc2 = saved[1];
    sp_smsc3 = saved[2];
    sp_smsc4 = saved[3];
}

TEST(CapiLayer, MessageNumbersWrapAfter7FFF) {
    reset_messid(0x7FFE);
    EXPECT_EQ(get_messid(), 0x7FFF);
    EXPECT_EQ(get_messid(), 0);
    EXPECT_EQ(get_messid(), 1);
}

TEST(CapiLayer, StructsEndAtTheMessage) {
    auto m = Msg(CAPI_INFO, CAPI_IND, 1, Plci(0x101, {0x70, 0, 3, 0x80, '1', '2'}));
    const uint8_t* first = m.data() + 14;
    EXPECT_EQ(get_struct(m.data(), first), first);
    EXPECT_EQ(skip_struct(m.data(), first), nullptr);
    m[14] = 9; // reaches past the message
    EXPECT_EQ(get_struct(m.data(), first), nullptr);
}

TEST(CapiLayer, ErrorNames) {
    EXPECT_STREQ(ReasonName(0), "OK");
    EXPECT_STREQ(ReasonName(0x2003), "Out of PLCI");
    EXPECT_STREQ(ReasonName(0x34A2), "No circuit / channel available");
    EXPECT_STREQ(ReasonName(0x34FF), "Interworking, unspecified");
    EXPECT_STREQ(ReasonName(0x1234), "Unknown");
    char one[1] = {'x'};
    GetErrorName(0x30002003, one, 1);
    EXPECT_EQ(one[0], 0);
}

} // namespace
