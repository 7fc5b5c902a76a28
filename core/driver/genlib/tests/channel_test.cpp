// The channel base: default answers for the services a driver does not
// offer, counters, and the bridge's lifetime.
#include <gtest/gtest.h>

#include <cstring>

#include "qxaudio.h"
#include "qxchannel.h"

namespace {
class Bare final : public QXChannel {
  public:
    uint32_t Init(uint16_t) override { return 0; }
    uint16_t GetNr() override { return 4; }
    uint32_t Run() override { return 0; }
    uint32_t Start() override { return 0; }
    uint32_t Stop() override { return 0; }
    uint32_t Dial(const char*, QXCONNREQUEST, int) override { return 0; }
    uint32_t SetLocalID(tagQXTELID*) override { return 0; }
    uint32_t GetRemoteID(tagQXTELID*) override { return 0; }
    uint32_t AcceptCall() override { return 0; }
    uint32_t RejectCall() override { return 0; }
    uint32_t Hangup() override { return 0; }
    uint32_t GetEvent(uint32_t, tagQXEVENT*) override { return 0; }
    QXCHANSTATE GetState() override { return QXCS_STOPPED; }
    uint32_t TrySend(QXJob*) override { return 0; }
    uint32_t TryReceive(QXJob*) override { return 0; }
    uint32_t GetConnectionTime(uint32_t*) override { return 0; }
    uint32_t GetConnectionCharge(tagQXCHARGE*) override { return 0; }
};
} // namespace

TEST(QXChannel, MediaSlotsAnswerNotImplementedAndTouchNothing) {
    Bare c;
    tagQXFAXINFO fi{77};
    tagQXVOICECONFIG vc{9, 9, 9, 9, 9};
    auto* s = reinterpret_cast<QXPageStream*>(0x1); // never touched
    const uint32_t results[] = {
        c.SendFax(&fi, s, 0, 1),
        c.ReceiveFax(&fi, s, 0),
        c.SendTelex(s),
        c.ReceiveTelex(s),
        c.SendVoice(s, &vc),
        c.ReceiveVoice(s, &vc),
        c.AbortSendVoice(),
        c.AbortReceiveVoice(),
        c.SendVideo(s, &vc),
        c.ReceiveVideo(s, &vc),
        c.AbortSendVideo(),
        c.AbortReceiveVideo(),
        c.SendSMS(s),
        c.ReceiveSMS(s),
    };
    for (uint32_t rc : results)
        EXPECT_EQ(rc, QXERR_NOTIMPL);
    EXPECT_EQ(fi.wPages, 77);
    EXPECT_EQ(vc.CPAbort, 9);
    EXPECT_EQ(vc.Beep, 9);
}

TEST(QXChannel, CountersAndBridgeLifetime) {
    Bare c;
    EXPECT_EQ(c.GetSentBytes() + c.GetRcvdBytes(), 0u);
    c.AccountSnd(10);
    c.AccountRcv(5);
    c.AccountRcv(5);
    EXPECT_EQ(c.GetSentBytes(), 10u);
    EXPECT_EQ(c.GetRcvdBytes(), 10u);
    c.AccountReset();
    EXPECT_EQ(c.GetSentBytes() + c.GetRcvdBytes(), 0u);
    EXPECT_EQ(c.AudioDisconnect(), 0u);
    int p1 = 0, p2 = 0;
    ASSERT_EQ(c.AudioConnect(&p1), 0u);
    QXNetAudioServer* first = c.GetAudioServer();
    ASSERT_EQ(c.AudioConnect(&p2), 0u); // the earlier bridge is released, not left listening
    EXPECT_NE(p1, 0);
    EXPECT_NE(p2, 0);
    EXPECT_EQ(c.GetAudioServer()->IsConnected(), 0);
    // Sends without a peer do nothing.
    EXPECT_EQ(c.GetAudioServer()->disconnect_ind(), 0u);
    (void)first;
    EXPECT_EQ(c.AudioDisconnect(), 0u);
    EXPECT_EQ(c.GetAudioServer(), nullptr);
}
