// The driver host on the loopback driver: a job goes to the first idle
// channel, none when every channel is busy; the end in the host's order.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "lktrace.h"
#include "qxhost.h"
#include "qxtrace.h"
#include "sim/simproc.h"

namespace fs = std::filesystem;

namespace {

class TestHost : public QXSessionHost {
  public:
    void Log(int, const char*, ...) override {}
    uint32_t GetRcvObj(QXJob**) override { return QXERR_NOTIMPL; }
    uint32_t GetSndObj(QXJob**) override { return QXERR_NOTIMPL; }
    uint32_t Panic(uint32_t, int) override { return 0; }
    int CanFax() override { return 1; }
    int CanTelex() override { return 0; }
    int CanVoice() override { return 0; }
    int CanVideo() override { return 0; }
    int CanSMS() override { return 0; }
};

std::atomic<int> g_ran[4];
std::atomic<int> g_release{0};

// A job that holds its channel until released.
class HoldJob : public QXJob {
  public:
    explicit HoldJob(int id) : m_id(id) {}
    ~HoldJob() override { ++g_deleted; }
    uint32_t DoRun(QXChannel* channel) override {
        SetNr(channel->GetNr());
        g_ran[m_id] = GetNr() + 1;
        while (!g_release)
            OSSleepMS(10);
        delete this;
        return 0;
    }
    static std::atomic<int> g_deleted;

  private:
    int m_id;
};
std::atomic<int> HoldJob::g_deleted{0};

class Host : public ::testing::Test {
  protected:
    std::string dir, cwd;
    void SetUp() override {
        dir = sim::make_temp_dir();
        cwd = fs::current_path();
        fs::current_path(dir);
        ASSERT_EQ(InitTR(-1), 0u);
        SetTraceLevel(3);
    }
    void TearDown() override {
        ExitTR();
        fs::current_path(cwd);
        sim::remove_tree(dir);
    }
    static tagDRIVERCONF Conf(uint16_t channels) {
        tagDRIVERCONF c;
        std::memset(&c, 0, sizeof(c));
        c.dwChannels = channels;
        return c;
    }
    std::string Log() { return sim::read_file(dir + "/loopline.log"); }
};

TEST_F(Host, JobsGoToTheFirstIdleChannel) {
    setenv("LOOPLINE_CHANNELS", "2", 1);
    {
        TestHost host;
        g_pSession = &host;
        tagDRIVERCONF conf = Conf(2);
        ASSERT_EQ(host.Create(QX_LOOPLINE_DIR "/loopline", &conf), 0u);
        EXPECT_EQ(host.ChannelCount(), 2);
        EXPECT_EQ(host.CountIdle(), 0) << "born until started";
        ASSERT_EQ(host.StartChannels(), 0u);
        ASSERT_TRUE(sim::wait_for([&] { return host.CountIdle() == 2; }, 10));
        EXPECT_EQ(host.CountDead(), 0);

        ASSERT_EQ(host.TrySend(new HoldJob(1)), 0u);
        ASSERT_TRUE(sim::wait_for([] { return g_ran[1] != 0; }, 10));
        EXPECT_EQ(g_ran[1], 1) << "channel 0";
        ASSERT_EQ(host.TrySend(new HoldJob(2)), 0u);
        ASSERT_TRUE(sim::wait_for([] { return g_ran[2] != 0; }, 10));
        EXPECT_EQ(g_ran[2], 2) << "channel 1, the first idle one";
        auto* third = new HoldJob(3);
        EXPECT_EQ(host.TrySend(third), QXERR_CH_BUSY);
        EXPECT_EQ(host.CountIdle(), 0);
        delete third; // refused: still the caller's
        g_release = 1;
        ASSERT_TRUE(sim::wait_for([&] { return host.CountIdle() == 2; }, 10));
        EXPECT_EQ(HoldJob::g_deleted, 3);
        EXPECT_EQ(g_ran[3], 0);
        host.StopChannels();
        host.StopChannels(); // a second run finds no channels
    }
    std::string log = Log();
    size_t notify = log.find("NotifyExit\n"), stop0 = log.find("ch0 Stop\n"),
           stop1 = log.find("ch1 Stop\n"), exitdrv = log.find("ExitDriver\n");
    ASSERT_NE(exitdrv, std::string::npos) << log;
    EXPECT_LT(notify, stop0);
    EXPECT_LT(stop0, stop1);
    EXPECT_LT(stop1, exitdrv);
    EXPECT_EQ(log.find("ch0 Stop\n", stop0 + 1), std::string::npos) << "stopped once";
    std::string gd = sim::read_file(dir + "/trace/trace.gd");
    EXPECT_NE(gd.find("<--TrySend()=DR1: The channel is busy.\n"), std::string::npos) << gd;
    EXPECT_NE(gd.find("loopline.so (no version stamp)\n"), std::string::npos) << gd;
}

} // namespace
