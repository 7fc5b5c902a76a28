// The file-system watch in this process, on a table of measured free
// shares in place of the drive's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "lambda.h"
#include "sim/simproc.h"

namespace {

struct Measure {
    double share;
    bool readable;
};
Measure next_measure{0.5, true};

bool fake_measure(const char*, double* share, int* error) {
    *share = next_measure.share;
    *error = 5;
    return next_measure.readable;
}

std::vector<std::string> records() {
    std::vector<std::string> out;
    for (long n = 1; n <= logbuch_count(); ++n) {
        l_log_rec r{};
        logbuch_read(n, &r);
        out.push_back(std::string(r.data, strnlen(r.data, sizeof r.data)));
    }
    return out;
}

long count_prefix(const std::string& prefix) {
    long n = 0;
    for (const auto& r : records())
        n += r.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

TEST(FsWatch, WarningsEveryFifteenTestsAndTheEmergencyStop) {
    std::string dir = sim::make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    init_logbuch();
    set_fs_measure(fake_measure);
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);

    next_measure = {0.06, true};
    TestAllFs();
    EXPECT_EQ(fs_warning_counter(), 0);
    EXPECT_EQ(count_prefix("memory warning"), 0);

    next_measure = {0.04, true};
    std::vector<int> warned_at;
    for (int test = 1; test <= 16; ++test) {
        long before = count_prefix("memory warning");
        TestAllFs();
        if (count_prefix("memory warning") > before) warned_at.push_back(test);
    }
    EXPECT_EQ(warned_at, (std::vector<int>{1, 16}));
    EXPECT_EQ(records().back(), "memory warning: 4.00% left on " + std::string(cwd));

    // A process recorded again sets the counter back.
    AddFs(3);
    AddFs(3);
    EXPECT_EQ(fs_warning_counter(), 0);

    next_measure = {0, false};
    TestAllFs();
    EXPECT_EQ(records().back(), "can't check filesystem " + std::string(cwd) + ", errno = 5");
    EXPECT_EQ(lambda_stop, 0);

    next_measure = {0.02, true};
    TestAllFs();
    EXPECT_EQ(count_prefix("lambda filesystem full, emergency shutdown"), 1);
    EXPECT_EQ(count_prefix("*** stopping fax server(s). ***"), 1);
    EXPECT_EQ(lambda_stop, 1);
    close_logbuch();
    set_fs_measure(nullptr);
    sim::remove_tree(dir);
}

} // namespace
