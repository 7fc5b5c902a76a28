// The option scanner with the system's own messages.
#include "base/compat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Seen {
    int c;
    std::string arg; // optarg, "-" for none
};

// Runs the scanner over argv and collects its results up to -1.
std::vector<Seen> run(std::vector<std::string> args, const char* options, int* end_optind,
                      std::string* err = nullptr, int opterr = 1) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    qx::getopt_reset();
    qx::opterr = opterr;
    testing::internal::CaptureStderr();
    std::vector<Seen> seen;
    int c;
    while ((c = qx::getopt(static_cast<int>(args.size()), argv.data(), options)) != -1) {
        seen.push_back({c, qx::optarg ? qx::optarg : "-"});
        if (seen.size() > 20) break;
    }
    std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    *end_optind = qx::optind;
    return seen;
}

} // namespace

TEST(Getopt, OptionsWithAndWithoutArguments) {
    int end = 0;
    std::string err;
    auto seen = run({"prog", "-a", "-bvalue", "-c", "sep", "rest"}, "ab:c:", &end, &err);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].c, 'a');
    EXPECT_EQ(seen[0].arg, "-");
    EXPECT_EQ(seen[1].c, 'b');
    EXPECT_EQ(seen[1].arg, "value");
    EXPECT_EQ(seen[2].c, 'c');
    EXPECT_EQ(seen[2].arg, "sep");
    EXPECT_EQ(end, 5); // at "rest"
    EXPECT_EQ(err, "");

    // Grouped flags, an argument glued to the last one.
    seen = run({"prog", "-aab7", "x"}, "ab:", &end);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].c, 'b');
    EXPECT_EQ(seen[2].arg, "7");
    EXPECT_EQ(end, 2);
}

TEST(Getopt, EndOfOptions) {
    struct {
        std::vector<std::string> args;
        size_t count;
        int end;
    } cases[] = {
        {{"prog"}, 0, 1},
        {{"prog", "file", "-a"}, 0, 1},     // first non-option ends the scan
        {{"prog", "-", "-a"}, 0, 1},        // "-" alone is an argument
        {{"prog", "-a", "--", "-a"}, 1, 3}, // "--" is skipped
    };
    for (auto& c : cases) {
        int end = 0;
        auto seen = run(c.args, "a", &end);
        EXPECT_EQ(seen.size(), c.count) << c.args.size();
        EXPECT_EQ(end, c.end) << c.args.size();
    }
}

TEST(Getopt, ErrorMessages) {
    int end = 0;
    std::string err;
    auto seen = run({"prog", "-x", "-a"}, "a", &end, &err);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].c, '?');
    EXPECT_EQ(qx::optopt, 'a');
    EXPECT_EQ(seen[1].c, 'a');
    EXPECT_EQ(err, "prog: unknown option, -x\n");

    seen = run({"prog", "-a:"}, "a:", &end, &err); // ':' is never an option
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].arg, ":"); // a takes an argument: the ':' is it
    seen = run({"prog", "-:"}, "a:", &end, &err);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].c, '?');
    EXPECT_EQ(err, "prog: unknown option, -:\n");

    seen = run({"prog", "-a", "-c"}, "ac:", &end, &err);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].c, '?');
    EXPECT_EQ(qx::optopt, 'c');
    EXPECT_EQ(err, "prog: argument missing for -c\n");

    // opterr off: the same results, no messages.
    seen = run({"prog", "-x", "-c"}, "c:", &end, &err, 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].c, '?');
    EXPECT_EQ(seen[1].c, '?');
    EXPECT_EQ(err, "");
}
