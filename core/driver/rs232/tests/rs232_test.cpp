// The serial device on a pseudo-terminal pair made by socat.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>

#include "qxtrace.h"
#include "rs232.h"
#include "sim/drvhost/drvsim.h"
#include "sim/simproc.h"

namespace {

class RS232OnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = sim::make_temp_dir();
        a = dir + "/a";
        b = dir + "/b";
        socat =
            sim::start({"/usr/bin/socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b},
                       {}, dir, "socat");
        struct stat st;
        for (int i = 0; i < 500 && (stat(a.c_str(), &st) != 0 || stat(b.c_str(), &st) != 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(stat(b.c_str(), &st), 0) << socat.err();
        g_pSession = &session;
    }
    void TearDown() override {
        g_pSession = nullptr;
        socat.stop();
        sim::remove_tree(dir);
    }
    static double since(std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    drvsim::StdioSession session{nullptr};
    std::string dir, a, b;
    sim::Proc socat;
};

} // namespace

TEST(RS232, DefaultsNamesAndClosedPort) {
    RS232Device* d = nullptr;
    ASSERT_EQ(CreateRS232Device("COM3", &d), 0u);
    EXPECT_STREQ(static_cast<RS232Win*>(d)->GetPath(), "/dev/ttyS2");
    tagRS232MODE m;
    EXPECT_EQ(d->GetMode(&m), 0u);
    EXPECT_EQ(m.wSpeed, 4);
    EXPECT_EQ(m.wCharSize, 3);
    EXPECT_EQ(m.wParity + m.wStopBits + m.bXonXoffRcv + m.bXonXoffSnd + m.bHardwareFlow, 0);
    EXPECT_EQ(m.bXonChar, 17);
    EXPECT_EQ(m.bXoffChar, 19);
    EXPECT_EQ(m.wInQueue, 512);
    EXPECT_EQ(m.wOutQueue, 512);
    EXPECT_EQ(m.wReadInterval + m.wReadTotal + m.wWriteTotal, 0);
    EXPECT_EQ(d->GetNr(), 0xFFFF);
    char buf[4];
    uint32_t n = 9;
    EXPECT_EQ(d->Read(buf, 4, &n), QXERR_FAILED);
    EXPECT_EQ(d->Write(buf, 4, &n), QXERR_FAILED);
    EXPECT_EQ(d->Purge(1, 1), QXERR_FAILED);
    EXPECT_EQ(d->WaitEvent(), QXERR_FAILED);
    delete d;
    RS232Win path("/dev/pts/77");
    EXPECT_STREQ(path.GetPath(), "/dev/pts/77");
    RS232Win missing("/nonexistent/tty");
    EXPECT_EQ(missing.Open(0), QXSysError(ENOENT));
}

TEST_F(RS232OnPty, ReadsWithTheirTimeouts) {
    RS232Win dev(a.c_str());
    ASSERT_EQ(dev.Open(0), 0u);
    EXPECT_EQ(dev.Open(0), 0u);
    EXPECT_EQ(dev.GetXonLimit(), 256u);
    EXPECT_EQ(dev.GetXoffLimit(), 384u);
    char buf[64];
    uint32_t n = 99;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dev.Read(buf, sizeof(buf), &n), 0u);
    EXPECT_EQ(n, 0u);
    EXPECT_LT(since(t0), 0.5) << "time-outs 0 return at once";

    tagRS232MODE m;
    dev.GetMode(&m);
    m.wReadTotal = 30;
    ASSERT_EQ(dev.SetMode(&m), 0u);
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dev.Read(buf, sizeof(buf), &n), 0u);
    double took = since(t0);
    EXPECT_EQ(n, 0u);
    EXPECT_GT(took, 2.9);
    EXPECT_LT(took, 6.0);

    // Bytes from the other end arrive; the interval time-out ends the read.
    RS232Win peer(b.c_str());
    ASSERT_EQ(peer.Open(0), 0u);
    uint32_t w = 0;
    ASSERT_EQ(peer.Write("AT\r", 3, &w), 0u);
    EXPECT_EQ(w, 3u);
    m.wReadTotal = 0;
    m.wReadInterval = 3;
    dev.SetMode(&m);
    t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(dev.Read(buf, sizeof(buf), &n), 0u);
    EXPECT_EQ(std::string(buf, n), "AT\r");
    EXPECT_LT(since(t0), 2.0);
    EXPECT_EQ(dev.Purge(1, 1), 0u);
    EXPECT_EQ(dev.WaitEvent(), 0u);
}

TEST_F(RS232OnPty, BadModeFailsOnAnOpenPortAndIsStoredOnAClosedOne) {
    RS232Win dev(a.c_str());
    tagRS232MODE m;
    dev.GetMode(&m);
    m.wSpeed = 10;
    EXPECT_EQ(dev.SetMode(&m), 0u);
    tagRS232MODE back;
    dev.GetMode(&back);
    EXPECT_EQ(back.wSpeed, 10);
    EXPECT_EQ(dev.Open(0), QXERR_FAILED) << "the stored mode is applied at open";
    m.wSpeed = 9; // 128000 baud
    ASSERT_EQ(dev.SetMode(&m), 0u);
    ASSERT_EQ(dev.Open(0), 0u);
    m.wSpeed = 10;
    EXPECT_EQ(dev.SetMode(&m), QXERR_FAILED);
    EXPECT_NE(session.Text().find("Invalid BaudRate 10\n"), std::string::npos);
    dev.GetMode(&back);
    EXPECT_EQ(back.wSpeed, 10) << "the record is kept";
    m.wSpeed = 4;
    m.wParity = 5;
    EXPECT_EQ(dev.SetMode(&m), QXERR_FAILED);
    EXPECT_NE(session.Text().find("Invalid Parity 5\n"), std::string::npos);
}

TEST_F(RS232OnPty, SertoolReportsItsRead) {
    auto [rc, out] =
        sim::run({QX_BINARY_DIR "/tests/sim/drvtools/sertool", a, "--read", "8", "--total", "5"});
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("read 0x00000000 0 bytes"), std::string::npos) << out;
}
