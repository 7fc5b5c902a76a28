// The script job's own checks, without a line: the script name's field and
// the error-text area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scriptjob.h"

TEST(ScriptJob, NameLongerThanItsFieldIsRefused) {
    ScriptJob fits(nullptr, std::string(127, 'a').c_str(), nullptr);
    EXPECT_EQ(fits.Create(), 0u);
    ScriptJob too_long(nullptr, std::string(128, 'a').c_str(), nullptr);
    EXPECT_EQ(too_long.Create(), QXERR_FAILED);
}

TEST(ScriptJob, ErrorTextStaysInsideItsArea) {
    ScriptJob job(nullptr, "x.vdl", nullptr);
    struct Case {
        int length;
        const char* want;
    } cases[] = {{100, "OK."}, {3, "OK"}, {1, ""}, {0, ""}, {-5, ""}, {5000, "OK."}};
    for (const Case& c : cases) {
        char area[kScriptText + 16];
        std::memset(area, 'x', sizeof area);
        EXPECT_EQ(job.QXGetErrorText(0, c.length, area), 0u);
        EXPECT_STREQ(area, c.want) << c.length;
        // Nothing is written past the area.
        for (size_t i = kScriptText; i < sizeof area; ++i)
            ASSERT_EQ(area[i], 'x') << c.length;
    }
}
