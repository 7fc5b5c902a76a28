// The loopback driver's channel, driven directly: states, TrySend and the
// job's run on the channel's own thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "os/os.h"
#include "qxchannel.h"
#include "sim/drvhost/drvsim.h"
#include "sim/simproc.h"

namespace {

std::atomic<int> g_runs{0};
std::atomic<int> g_deleted{0};

class HoldJob : public QXJob {
  public:
    explicit HoldJob(OSEVENT release) : m_release(release) {}
    ~HoldJob() override { ++g_deleted; }
    uint32_t DoRun(QXChannel* ch) override {
        SetNr(ch->GetNr());
        ++g_runs;
        OSEventWait(m_release, 10000);
        delete this;
        return 0;
    }

  private:
    OSEVENT m_release;
};

bool wait_state(QXChannel* c, QXCHANSTATE s) {
    for (int i = 0; i < 500; ++i) {
        if (c->GetState() == s) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(LoopChannel, StatesAndSendJobs) {
    std::string dir = sim::make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    OSMODULE m = OSDLLLoad(QX_LOOPLINE);
    ASSERT_NE(m, nullptr);
    auto init_info = reinterpret_cast<PFN_InitDriverInfo>(OSDLLGetFunction(m, "InitDriverInfo"));
    auto alloc = reinterpret_cast<PFN_AllocChannel>(OSDLLGetFunction(m, "AllocChannel"));
    drvsim::StdioSession session(nullptr);
    tagDRIVERCONF conf{};
    conf.dwChannels = 1;
    conf.bReceiveDisabled = 1;
    tagDRIVERINFO info;
    ASSERT_EQ(init_info(&session, &conf, &info), 0u);
    QXChannel* c = nullptr;
    ASSERT_EQ(alloc(0, &c), 0u);
    EXPECT_EQ(c->GetState(), QXCS_STOPPED) << "born until Start";
    EXPECT_EQ(c->TrySend(nullptr), QXERR_CH_BUSY);
    ASSERT_EQ(c->Start(), 0u);
    ASSERT_TRUE(wait_state(c, QXCS_IDLE));

    OSEVENT release = OSEventCreate(1, 0);
    auto* first = new HoldJob(release);
    auto* second = new HoldJob(release);
    ASSERT_EQ(c->TrySend(first), 0u);
    EXPECT_EQ(c->TrySend(second), QXERR_CH_BUSY) << "a job is reserved or running";
    ASSERT_TRUE(wait_state(c, QXCS_SEND));
    EXPECT_EQ(c->TrySend(second), QXERR_CH_BUSY);
    OSEventSet(release);
    ASSERT_TRUE(wait_state(c, QXCS_IDLE));
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(g_deleted, 1);
    delete second;

    tagQXEVENT ev{};
    EXPECT_EQ(c->GetEvent(0, &ev), 0u);
    EXPECT_EQ(ev.type, static_cast<uint32_t>(QXEV_HANGUP)) << "no connection";
    c->Stop();
    OSEventDestroy(release);
    OSDLLFree(m);
    sim::remove_tree(dir);
}
