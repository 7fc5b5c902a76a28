// The drivers' time base divides waits and stretches elapsed time alike.
#include <gtest/gtest.h>

#include <cstdlib>

#include "os/os.h"
#include "qxtrace.h"

TEST(DriverTimeBase, ScaleDividesWaits) {
    // Read once per process: set before the first use.
    setenv("QX_DRV_TIMESCALE", "10", 1);
    EXPECT_EQ(QXDrvTimeScale(), 10u);
    EXPECT_EQ(QXDrvWaitMS(90000), 9000u);
    EXPECT_EQ(QXDrvWaitMS(5), 1u) << "a short wait stays a wait";
    EXPECT_EQ(QXDrvWaitMS(0), 0u);
    EXPECT_EQ(QXDrvWaitMS(OS_INFINITE), OS_INFINITE);
    uint32_t t0 = OSGetMSTimer();
    QXDrvSleepMS(1000);
    uint32_t elapsed = QXDrvElapsedMS(t0);
    EXPECT_GE(elapsed, 1000u);
    EXPECT_LT(elapsed, 5000u);
}
