// Printer output into a test double of "lp" on the PATH, which records its
// arguments and every byte it is given: page length, headers and footers,
// metas, blocks kept together, field widths and CR LF line ends.
#include "datlib/dat_date.h"
#include "datlib/dat_def.h"
#include "datlib/print/lpr.h"
#include "datlib/print/lpr_spool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Binary mode keeps CR LF as written. A file that does not exist reads as an empty string, so a
// missing recording shows up as a failed comparison.
std::string slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fixture that gives each test its own directory with a fake "lp" in it and fixed printer
// settings. A test normally runs start(), some print() calls and finish(), which returns what the
// fake "lp" read on its standard input.
class LprTest : public ::testing::Test {
  protected:
    std::string dir, old_path;
    std::filesystem::path old_cwd;

    void SetUp() override {
        char templ[] = "/tmp/qxlpr.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        // The double writes one argument per line to lp.args and its whole input to lp.input. Both
        // names come from LP_RECORD, and ">" empties the file first, so only the last run of "lp"
        // can be seen.
        std::ofstream(dir + "/lp") << "#!/bin/sh\n"
                                      "printf '%s\\n' \"$@\" > \"$LP_RECORD.args\"\n"
                                      "cat > \"$LP_RECORD.input\"\n";
        chmod((dir + "/lp").c_str(), 0755);
        old_path = getenv("PATH");
        // The directory goes in front so that "lp" finds the double; the old path stays behind it
        // because the script itself needs "cat".
        setenv("PATH", (dir + ":" + old_path).c_str(), 1);
        setenv("LP_RECORD", (dir + "/lp").c_str(), 1);
        EmulateDefault();
        // The leading "#" selects the form "lp -d", see SpoolCommand below; without it "dr" would
        // be run.
        snprintf(v_def[8], sizeof v_def[8], "#testq");
        v_printer_firstline = v_printer_lastline = 0;
        strcpy(v_def[24], "<10>");
        strcpy(v_def[25], "<12>");
        strcpy(v_def[26], "<16>");
        // Two halves of ten bytes each: bold on at 0, bold off at 10. Each half is sent with its
        // zero bytes, so the rest must be cleared.
        memset(v_def[29], 0, sizeof v_def[29]);
        memcpy(v_def[29], "\033E", 2);
        memcpy(v_def[29] + 10, "\033F", 2);
        // Source of both date metas: TTMMJJ gives 05.03.26 and TTMMJJJJ gives 05.03.2026.
        strcpy(v_date, "05.03.2026");
    }
    void TearDown() override {
        PR_Close();
        setenv("PATH", old_path.c_str(), 1);
        unsetenv("LP_RECORD");
        // The process must leave the directory before it is removed, or the next test would find
        // no valid working directory to remember.
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }
    // Opens the spool and printer 2 with the paper length given (0: leave).
    void start(int paper = 0) {
        initlpr();
        int status = -1;
        druck_start(LPR_PRINTER, "title", &status);
        EXPECT_EQ(status, 0);
        if (paper > 0) LprSetPaperLength(LPR_PRINTER, paper);
    }
    // Returns the number of lines that Print reports as left on the page. The start value -99
    // comes back when Print sets nothing, as while a block is being collected.
    int print(const std::string& text, int width = 0) {
        int left = -99, status = -1;
        Print(LPR_PRINTER, text.c_str(), width, &left, &status);
        EXPECT_EQ(status, 0);
        return left;
    }
    // Ends the run and the spool; the bytes the spool received.
    std::string finish() {
        // The run is ended before the spool, and the recording is read after both, when no more
        // bytes can follow.
        druck_ende(LPR_PRINTER);
        exitlpr();
        return slurp(dir + "/lp.input");
    }
    // Splits at CR LF only, so a lone LF stays inside its line. "a\r\n\r\nb" gives "a", "" and
    // "b"; an empty piece after the last CR LF is not added.
    static std::vector<std::string> lines(const std::string& out) {
        std::vector<std::string> result;
        size_t at = 0, crlf;
        while ((crlf = out.find("\r\n", at)) != std::string::npos) {
            result.push_back(out.substr(at, crlf - at));
            at = crlf + 2;
        }
        if (at < out.size()) result.push_back(out.substr(at));
        return result;
    }
    // LprText is an array type, so t arrives as a pointer and the size must be taken from the
    // type. Rows not given stay empty, and longer ones are cut at LPR_LINE characters. The caller
    // must not give more rows than an LprText holds.
    static void text_block(LprText t, std::vector<std::string> rows) {
        memset(t, 0, sizeof(LprText));
        for (size_t i = 0; i < rows.size(); ++i)
            snprintf(t[i], LPR_LINE + 1, "%s", rows[i].c_str());
    }
};

// Metas are words between two bytes of value 5: NL ends the line, NP the page.
const std::string NL = "\5NL\5", NP = "\5NP\5";

TEST(SpoolCommand, FormsWithoutShell) {
    using V = std::vector<std::string>;
    EXPECT_EQ(spool_command("#laser"), (V{"lp", "-dlaser"}));
    EXPECT_EQ(spool_command("#laser -o raw"), (V{"lp", "-dlaser", "-o", "raw"}));
    EXPECT_EQ(spool_command("laser"), (V{"dr", "laser"}));
    // The setting is split at blanks and nothing else, so ";" is an ordinary character of the
    // queue name.
    EXPECT_EQ(spool_command("#q;touch x"), (V{"lp", "-dq;touch", "x"}));
}

TEST_F(LprTest, SpoolGetsArgumentsAndBytesWithoutShell) {
    // Split at its blanks, this gives the arguments "-dq$(touch", "pwned)", "-n" and "2". A shell
    // would run the touch instead and leave a file "pwned" in the working directory.
    snprintf(v_def[8], sizeof v_def[8], "#q$(touch pwned) -n 2");
    start();
    print("Hello" + NL);
    EXPECT_EQ(finish(), "Hello\r\n");
    EXPECT_EQ(slurp(dir + "/lp.args"), "-dq$(touch\npwned)\n-n\n2\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned"));
}

TEST_F(LprTest, PaperLengthFromPrinterMargins) {
    // The length is last - first + 1, so 10 to 66 gives 57. A first line of 0 counts as 1, which
    // makes 0 to 66 give 66 and not 67. A last line of 0 gives 72, whatever the first line is.
    struct {
        int first, last, paper;
    } cases[] = {{0, 0, 72}, {10, 66, 57}, {0, 66, 66}, {5, 0, 72}};
    for (const auto& c : cases) {
        v_printer_firstline = c.first;
        v_printer_lastline = c.last;
        int status;
        druck_start(LPR_PRINTER, "", &status);
        EXPECT_EQ(LprGetPaperLength(LPR_PRINTER), c.paper) << c.first << " " << c.last;
        druck_ende(LPR_PRINTER);
    }
}

TEST_F(LprTest, HeaderAndFooterOnEveryPage) {
    // Ten lines less one of header and two of footer leave seven for text, so 20 lines fill two
    // pages and put six on the third.
    start(10);
    LprText kopf, fuss;
    text_block(kopf, {"HEAD \5PAGE,###\5" + NL, "\5KOPFEND\5"});
    text_block(fuss, {"-- \5TTMMJJ\5 --" + NL, "end of \5PAGE,#0\5" + NL + "\5FUSSEND\5"});
    define_kopf(LPR_PRINTER, kopf);
    define_fuss(LPR_PRINTER, fuss);
    int left = 0;
    for (int i = 1; i <= 20; ++i)
        left = print("line " + std::to_string(i) + NL);
    EXPECT_EQ(left, 10 - 7 - 2); // page 3: header and 6 lines
    print(NP);
    std::string out = finish();
    ASSERT_EQ(out.size() >= 2 ? out.substr(out.size() - 2) : "", "\r\n");
    EXPECT_EQ(out.find('\n'), out.find("\r\n") + 1);
    std::vector<std::string> l = lines(out);
    ASSERT_EQ(l.size(), 30u);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const std::string* p = &l[static_cast<size_t>(page * 10)];
        // "###" sets the number right-aligned in three places, so page 1 adds two blanks to the
        // one after HEAD.
        EXPECT_EQ(p[0], "HEAD   " + std::to_string(page + 1));
        EXPECT_EQ(p[8], "-- 05.03.26 --");
        EXPECT_EQ(p[9], "end of  " + std::to_string(page + 1)); // two places
        for (int i = 1; i <= 7; ++i) {
            int n = page * 7 + i;
            EXPECT_EQ(p[i], n <= 20 ? "line " + std::to_string(n) : "");
        }
    }
    ASSERT_FALSE(out.empty());
    // The loop below looks at the byte before each LF and so has to begin at 1; the first byte is
    // checked here.
    EXPECT_NE(out[0], '\n');
    for (size_t i = 1; i < out.size(); ++i) {
        if (out[i] == '\n') {
            EXPECT_EQ(out[i - 1], '\r');
        }
    }
}

TEST_F(LprTest, PageWithoutOutputGetsNoFooter) {
    start(6);
    LprText fuss;
    text_block(fuss, {"FOOT" + NL + "\5FUSSEND\5"});
    define_fuss(LPR_PRINTER, fuss);
    print("a" + NL);
    print(NP);
    print(NP); // nothing on this page: line ends only
    std::vector<std::string> l = lines(finish());
    // Two pages of six lines: "a", four empty lines and FOOT, then six empty lines.
    EXPECT_EQ(l, (std::vector<std::string>{"a", "", "", "", "", "FOOT", "", "", "", "", "", ""}));
}

TEST_F(LprTest, MetasPitchBoldDateAndCarryOver) {
    start();
    // The 3 is the number by which the header's UEBERTRAG meta asks for the value; its mask
    // "#0,00" turns 12.5 into "12,50".
    define_uebertrag(LPR_PRINTER, 3, 12.5);
    LprText kopf;
    text_block(kopf, {"Carry \5UEBERTRAG,3;#0,00\5 \5TTMMJJJJ\5" + NL + "\5KOPFEND\5"});
    // The printer has already been started here, yet the header appears on page 1: it goes out
    // with the first text, not with druck_start.
    define_kopf(LPR_PRINTER, kopf);
    // The literals are split before the digits because "\512" would be read as one octal escape
    // instead of byte 5 followed by "12".
    print("\5FETTEIN\5bold\5FETTAUS\5\5"
          "12Z\5small\5"
          "10Z\5" +
          NL);
    std::string out = finish();
    // The length is given because the string would otherwise end at the first zero byte.
    std::string bold_on("\033E\0\0\0\0\0\0\0\0", 10), bold_off("\033F\0\0\0\0\0\0\0\0", 10);
    EXPECT_EQ(out,
              "Carry 12,50 05.03.2026\r\n" + bold_on + "bold" + bold_off + "<12>small<10>\r\n");
}

TEST_F(LprTest, FieldWidthCutsAndFills) {
    start();
    print("ABCDEFG", 5);
    print(NL);
    // The blanks fill the text to five places before the line end; the meta itself does not count
    // towards the width. A width of 0 prints the text as it is.
    print("AB" + NL, 5);
    print("C" + NL);
    EXPECT_EQ(finish(), "ABCDE\r\nAB   \r\nC\r\n");
}

TEST_F(LprTest, PageNumberInThreePlaces) {
    start(2);
    LprText kopf;
    text_block(kopf, {"[\5PAGE,###\5]" + NL + "\5KOPFEND\5"});
    define_kopf(LPR_PRINTER, kopf);
    for (int i = 0; i < 7; ++i)
        print("x" + NL);
    std::vector<std::string> l = lines(finish());
    // One header and one text line per page make 14 lines for seven pages. The seventh line end
    // fills its page but starts no eighth, as a header waits for more text.
    ASSERT_EQ(l.size(), 14u);
    EXPECT_EQ(l[12], "[  7]");
    EXPECT_EQ(LprGetPage(LPR_PRINTER), 7);
}

TEST_F(LprTest, BlockMovesWholeToNextPage) {
    start(10);
    for (int i = 1; i <= 7; ++i)
        print("l" + std::to_string(i) + NL);
    int left = 99, status;
    Print(LPR_PRINTER,
          ("\5BB\5"
           "a" +
           NL + "b" + NL + "c" + NL + "d" + NL)
              .c_str(),
          0, &left, &status);
    // Three lines are left and the block has four, but that is known only at BE, which then starts
    // the new page.
    EXPECT_EQ(left, 99); // not set while the block is collected
    EXPECT_EQ(print("\5BE\5"), 10 - 4);
    std::vector<std::string> l = lines(finish());
    ASSERT_EQ(l.size(), 14u);
    EXPECT_EQ(l[6], "l7");
    EXPECT_EQ(l[7], "");
    EXPECT_EQ(l[9], "");
    EXPECT_EQ(l[10], "a");
    EXPECT_EQ(l[13], "d");
}

TEST_F(LprTest, BlockThatFitsStaysOnPage) {
    start(10);
    print("l1" + NL);
    print("\5BB\5"
          "a" +
          NL + "b" + NL + "\5BE\5");
    EXPECT_EQ(lines(finish()), (std::vector<std::string>{"l1", "a", "b"}));
}

// A block stays on its page when its lines fit above the footer, exactly
// filling the page included, and moves whole to the next page when one line
// more would not fit.  Paper of 10 lines with a footer of 1: 9 lines of text.
TEST_F(LprTest, KeptBlockFitsExactlyAboveTheFooter) {
    const struct {
        int printed, block;
        bool moves;
    } cases[] = {{6, 3, false}, {6, 4, true}, {8, 1, false}, {8, 2, true},
                 {0, 9, false}, {1, 9, true}, {5, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.printed) + " lines printed, a block of " +
                     std::to_string(c.block));
        // Each case opens and ends its own spool, so lp.input holds the output of this case alone.
        start(10);
        LprText fuss;
        text_block(fuss, {"FOOT" + NL + "\5FUSSEND\5"});
        define_fuss(LPR_PRINTER, fuss);
        for (int i = 1; i <= c.printed; ++i)
            print("l" + std::to_string(i) + NL);
        std::string block = "\5BB\5";
        for (int i = 1; i <= c.block; ++i)
            block += "b" + std::to_string(i) + NL;
        print(block + "\5BE\5");
        std::vector<std::string> l = lines(finish());
        // A moved block starts at index 10, after the nine text lines and the footer of page 1;
        // otherwise it follows the printed lines directly.
        size_t first = c.moves ? 10 : static_cast<size_t>(c.printed);
        // Guards the indexing below. It is only a lower bound: what follows the block is not
        // checked.
        ASSERT_GT(l.size(), first + c.block - 1);
        for (int i = 0; i < c.block; ++i)
            EXPECT_EQ(l[first + i], "b" + std::to_string(i + 1)) << "line " << first + i;
        // A block that moves leaves its page filled up to the footer.
        if (c.moves) {
            for (size_t i = c.printed; i < 9; ++i)
                EXPECT_EQ(l[i], "") << "line " << i;
            EXPECT_EQ(l[9], "FOOT");
        }
    }
}

TEST_F(LprTest, MisuseEndsWithLibraryError) {
    int status;
    // EXPECT_DEATH runs its statement in a child process, so a printer started in one check is not
    // started in the next. The empty pattern accepts whatever message is written.
    EXPECT_DEATH(druck_start(1, "", &status), "");
    EXPECT_DEATH(
        {
            druck_start(LPR_PRINTER, "", &status);
            druck_start(LPR_PRINTER, "", &status);
        },
        "");
    EXPECT_DEATH(druck_ende(LPR_PRINTER), "");
    EXPECT_DEATH(
        {
            int left;
            Print(LPR_PRINTER, "x", 0, &left, &status);
        },
        "");
    EXPECT_DEATH(
        {
            druck_start(LPR_PRINTER, "", &status);
            int left;
            Print(LPR_PRINTER, "\5KOPFEND\5", 0, &left, &status);
        },
        "");
    EXPECT_DEATH(
        {
            druck_start(LPR_PRINTER, "", &status);
            int left;
            std::string big = "\5BB\5" + std::string(1001, 'x');
            Print(LPR_PRINTER, big.c_str(), 0, &left, &status);
        },
        "");
}

TEST_F(LprTest, MissingSpoolReportsError) {
    snprintf(v_def[8], sizeof v_def[8], "nowhere-printer");
    // The setting has no "#", so "dr" is wanted, and the only directory searched holds nothing but
    // "lp".
    setenv("PATH", dir.c_str(), 1); // no "dr" here
    start();
    int left, status = 0;
    // start() still expects status 0: the failure is reported with the first text, not by
    // druck_start. Print is called directly because print() expects 0 as well.
    Print(LPR_PRINTER, ("text" + NL).c_str(), 0, &left, &status);
    EXPECT_EQ(status, 1);
    druck_ende(LPR_PRINTER);
    exitlpr();
}

TEST_F(LprTest, RerouteToFaxAndBack) {
    std::filesystem::create_directories(dir + "/root/bin");
    std::ofstream(dir + "/root/bin/conv_text") << "#!/bin/sh\ncat > \"$LP_RECORD.fax\"\n";
    chmod((dir + "/root/bin/conv_text").c_str(), 0755);
    setenv("FAXROOT", (dir + "/root").c_str(), 1);
    start();
    print("spool" + NL);
    reroutetofax_();
    print("fax" + NL);
    undoreroutetofax_();
    print("again" + NL);
    unsetenv("FAXROOT");
    // Both texts reach the same "lp": a second one started after the fax would have emptied
    // lp.input and left only "again".
    EXPECT_EQ(finish(), "spool\r\nagain\r\n");
    EXPECT_EQ(slurp(dir + "/lp.fax"), "fax\r\n");
}

} // namespace
