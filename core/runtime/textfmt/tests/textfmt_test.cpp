// metatext, textfmt and printf as processes, over text databases built by
// textdb_build in a temporary language tree; /usr/bin/printf is printf's
// reference.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/simproc.h"

namespace {

class TextTools : public ::testing::Test {
  protected:
    std::string dir;
    std::vector<std::string> env;

    void SetUp() override {
        dir = sim::make_temp_dir();
        compile("english/us", "greet: Hello\n"
                              "cost: costs %d units\n"
                              "MSG+: first %s\n"
                              "+: second %s\n"
                              "EMPTY+: head\n"
                              "+: \"\"\n"
                              "+: tail %s\n"
                              "HEX: %#x\n"
                              "NOARG: %d\n");
        compile("german/de", "greet: Hallo\n");
        env = {"LANGUAGE_SEARCHPATH=" + dir + "/locale/%l/%t/%N", "LANGUAGE_IDENTIFIER=english_us",
               "TZ=UTC"};
    }
    void TearDown() override { sim::remove_tree(dir); }

    void compile(const std::string& where, const std::string& source) {
        std::string d = dir + "/locale/" + where;
        ASSERT_EQ(sim::run({"mkdir", "-p", d}).first, 0);
        std::ofstream(d + "/src.txt") << source;
        auto [rc, text] = sim::run({QX_TEXTDB_BUILD, d + "/src.txt", d + "/textdb"});
        ASSERT_EQ(rc, 0) << text;
    }
    sim::Ran run(std::vector<std::string> argv, const std::string& input = "") {
        return sim::run_in(dir, argv, input, {&env}, 20);
    }

    // A run of the program with the arguments: its status and both streams.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    template <size_t N> void check(const char* program, const Case (&cases)[N]) {
        for (const Case& c : cases) {
            std::vector<std::string> argv = {program};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            sim::Ran r = run(argv);
            std::string what = c.args.empty() ? "(none)" : c.args[0];
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_EQ(r.out, c.out) << what;
            EXPECT_EQ(r.err, c.err) << what;
        }
    }
};

TEST_F(TextTools, MetatextResolvesKeysDollarsAndTimes) {
    sim::Ran r = run({QX_METATEXT}, "Cost: $$5\n$greet:, world\n$nokey: and $greet\n$time 0:\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Cost: $5\nHello, world\nnokey and Hello\nThu Jan  1 00:00:00 1970\n");
    EXPECT_EQ(r.err, "");
    r = run({QX_METATEXT, "german_de"}, "$greet: / $cost:\n");
    EXPECT_EQ(r.out, "Hallo / cost\n");

    // Nothing read, or a line cut: the warning, and a status that is not 0.
    r = run({QX_METATEXT}, "");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "\nWarning: lines: 0,  lines to long: 0\n");
    r = run({QX_METATEXT}, std::string(300, 'a') + "\nshort\n");
    EXPECT_EQ(r.status,
              static_cast<int>(std::string("\nWarning: lines: 2,  lines to long: 1\n").size()));
    EXPECT_EQ(r.out, std::string(255, 'a') + "\nshort\n");
    EXPECT_EQ(r.err, "\nWarning: lines: 2,  lines to long: 1\n");

    for (auto args : {std::vector<std::string>{"-x"}, {"english_us", "more"}}) {
        args.insert(args.begin(), QX_METATEXT);
        r = run(args, "x\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("Usage: ") + QX_METATEXT + " [language_territory]\n");
    }
}

// The same bytes as the shell's printf (ours with -n: it ends with a line
// end of its own).
TEST_F(TextTools, PrintfMatchesTheSystemsPrintf) {
    const std::vector<std::vector<std::string>> cases = {
        {"Total: %5.2f\\n", "3.14159"},
        {"%-5s|", "ab"},
        {"%+d", "5"},
        {"%c", "xyz"},
        {"a\\cb"},
        {"\\x41B"},
        {"\\t|\\\\|\\\"|\\v|\\a|\\f|\\r"},
        {"%#x", "0x1f"},
        {"%#o|%x|%X|%u|%i", "010", "255", "255", "7", "-3"},
        {"%Lf|%ld|%hd|%lx", "2.5", "70000", "12", "255"},
        {"%*d|%.*f|%-*s|", "6", "42", "2", "3.14159", "4", "ab"},
        {"%e %g %E %G", "1234.5", "0.0001", "1e10", "3"},
        {"%b|%s", "x\\ty", "\\t"},
        {"100%%"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ours = {QX_PRINTF, "-n"}, ref = {"/usr/bin/printf"};
        ours.insert(ours.end(), c.begin(), c.end());
        ref.insert(ref.end(), c.begin(), c.end());
        sim::Ran a = run(ours), b = run(ref);
        EXPECT_EQ(a.out, b.out) << c[0];
        EXPECT_EQ(a.status, 0) << c[0] << a.err;
    }
    sim::Ran r = run({QX_PRINTF, "Total: %5.2f\\n", "3.14159"});
    EXPECT_EQ(r.out, "Total:  3.14\n\n");
    r = run({QX_PRINTF, "-e", "50%d"});
    EXPECT_EQ(r.out, "50%d\n");
}

// Bad formats: the messages, and what each run ends with.
TEST_F(TextTools, BadFormatsAndArguments) {
    const Case cases[] = {
        {{"%d"}, 1, "", "missing argument\n"},
        {{"%s %s", "one"}, 1, "one ", "missing argument\n"},
        {{"%*d", "x", "7"}, 0, "7\n", ""},
        {{"%*d|", "-5", "7"}, 0, "7    |\n", "negative field width\n"},
        {{"%.*f", "-1", "2.5"}, 0, "2.500000\n", "negative precision\n"},
        {{"a%qb"}, 0, "ab\n", "%q: invalid directive\n"},
        {{"end %"}, 0, "end \n", "%: invalid directive\n"},
        {{"\\xZ|"}, 0, std::string("\0Z|\n", 4), "missing hexadecimal number in escape\n"},
        {{"\\q"}, 0, "q\n", "\\q: invalid escape\n"},
        // Up to three octal digits after the 0 (the shell's printf counts the 0).
        {{"\\0101|\\07"}, 0, "A|\a\n", ""},
        {{"%m|%m", "2", "999"}, 0, "No such file or directory|errno: 999\n", ""},
        {{"%m", "-1"}, 1, "", "negative errno\n"},
        {{"-x", "f"},
         1,
         "",
         std::string("Usage: ") + QX_PRINTF + " [-n ] format [parameter...] \n"},
        {{}, 1, "", std::string("Usage: ") + QX_PRINTF + " [-n ] format [parameter...] \n"},
        {{"-v", "f%s", "1"}, 0, "f1\n", "format: f%s \n"},
        {{"%d|%s", "-3", "-n"}, 0, "-3|-n\n", ""},
    };
    check(QX_PRINTF, cases);
}

TEST_F(TextTools, TextfmtFormatsKeysAndSeries) {
    const Case cases[] = {
        {{"cost", "3"}, 0, "costs 3 units\n", ""},
        {{"MSG+", "x", "y"}, 0, "first x\nsecond y\n", ""},
        {{"-n", "MSG+", "x", "y"}, 0, "first xsecond y", ""},
        {{"-v", "EMPTY+", "z"},
         0,
         "head\n\ntail z\n",
         "key: EMPTY+ format: head\nformat0\nkey: EMPTY+2 format: tail %s\nformat missing: "
         "EMPTY+3\n"},
        {{"HEX", "0x1f"}, 0, "0\n", ""},
        {{"NOARG"}, 1, "", "missing argument\n"},
        {{"unknown key %s", "k"}, 0, "unknown key k\n", ""},
        {{"-t", "OTHER", "greet"}, 0, "Hello\n", ""},
        {{"%m"}, 0, "\n", "%m: invalid directive\n"},
        {{},
         1,
         "",
         std::string("Usage: ") + QX_TEXTFMT + " [-n -t <textfile> ] textid [argument...]\n"},
    };
    check(QX_TEXTFMT, cases);
    sim::Ran r = run({QX_TEXTFMT, std::string(249, 'k') + "+"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "keystring to long\n");
}

} // namespace
