// The list printer on a compiled layout fixture: lists and blocks in their
// tables, the code in DRUCK.BIN, printed into a test double of "lp".
#include "datlib/dat_date.h"
#include "datlib/dat_def.h"
#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "datlib/print/fixtures.h"
#include "datlib/print/lp1.h"
#include "datlib/print/lpr.h"
#include "datlib/print/lpr_spool.h"
#include "datlib/screen/wi_term.h"
#include "datlib/screen/wi_win.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char des[] = R"(
BEGINFILE NAME LISTEN VERSION 1 PATH 0 LEN 120 TYPE ISAM
  BEGINFIELD
    FIELD LISTE TYPE STRING 8 PREVAL ''
    FIELD NAME TYPE STRING 30 PREVAL ''
    FIELD PL TYPE INT PREVAL 0
    FIELD ES TYPE INT PREVAL 1
    FIELD EZ TYPE INT PREVAL 1
    FIELD LZ TYPE INT PREVAL 0
    FIELD CPI TYPE INT PREVAL 10
    FIELD ABRTXT TYPE STRING 40 PREVAL ''
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS LISTE
  ENDKEY
ENDFILE
BEGINFILE NAME ILISTEN VERSION 1 PATH 0 LEN 120 TYPE ISAM
  BEGINFIELD
    FIELD LISTE TYPE STRING 8 PREVAL ''
    FIELD NAME TYPE STRING 30 PREVAL ''
    FIELD PL TYPE INT PREVAL 0
    FIELD ES TYPE INT PREVAL 1
    FIELD EZ TYPE INT PREVAL 1
    FIELD LZ TYPE INT PREVAL 0
    FIELD CPI TYPE INT PREVAL 10
    FIELD ABRTXT TYPE STRING 40 PREVAL ''
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS LISTE
  ENDKEY
ENDFILE
BEGINFILE NAME BLOECKE VERSION 1 PATH 0 LEN 60 TYPE ISAM
  BEGINFIELD
    FIELD LISTE TYPE STRING 8 PREVAL ''
    FIELD BLOCK TYPE STRING 8 PREVAL ''
    FIELD OFF TYPE LONGINT PREVAL 0
    FIELD SAME TYPE STRING 1 PREVAL 'N'
    FIELD BLEN TYPE INT PREVAL 0
    FIELD ZEIL TYPE INT PREVAL 0
    FIELD REP TYPE INT PREVAL 0
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS LISTE KEY 1 SEGMENT 2 IS BLOCK
  ENDKEY
ENDFILE
BEGINFILE NAME IBLOECKE VERSION 1 PATH 0 LEN 60 TYPE ISAM
  BEGINFIELD
    FIELD LISTE TYPE STRING 8 PREVAL ''
    FIELD BLOCK TYPE STRING 8 PREVAL ''
    FIELD OFF TYPE LONGINT PREVAL 0
    FIELD SAME TYPE STRING 1 PREVAL 'N'
    FIELD BLEN TYPE INT PREVAL 0
    FIELD ZEIL TYPE INT PREVAL 0
    FIELD REP TYPE INT PREVAL 0
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS LISTE KEY 1 SEGMENT 2 IS BLOCK
  ENDKEY
ENDFILE
BEGINFILE NAME WERTE VERSION 1 PATH 0 LEN 20 TYPE ISAM
  BEGINFIELD
    FIELD BETRAG TYPE REAL MASK '#.##0,00' PREVAL 0
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS BETRAG
  ENDKEY
ENDFILE
END.
)";

// Emits compiled layout code.
using Code = LayoutCode;

class Lp1Test : public ::testing::Test {
  protected:
    std::string dir, old_path;
    std::filesystem::path old_cwd;
    Code code;

    void SetUp() override {
        char templ[] = "/tmp/qxlp1.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        unsetenv("IS_MULTIUSER");
        std::ofstream(dir + "/lp") << "#!/bin/sh\ncat > \"$LP_RECORD\"\n";
        chmod((dir + "/lp").c_str(), 0755);
        old_path = getenv("PATH");
        setenv("PATH", (dir + ":" + old_path).c_str(), 1);
        setenv("LP_RECORD", (dir + "/lp.input").c_str(), 1);
        std::ofstream("FILE.DES") << des;
        StartProg2("./", "TEST    ", 0, 0, 0, 0);
        snprintf(v_def[8], sizeof v_def[8], "#list");
        v_printer_firstline = v_printer_lastline = 0;
        v_def[24][0] = v_def[25][0] = v_def[26][0] = '\0';
        strcpy(v_def[25], "<12>");
        memcpy(v_def[29], "<BOLD-ON-><BOLD-OFF>", 21);
        strcpy(v_date, "05.03.2026");
        initlpr();
        Lp1Init();
    }
    void TearDown() override {
        PR_Close();
        if (FileSystemInitialized) ExitFileSys();
        FileSystemInitialized = 0;
        setenv("PATH", old_path.c_str(), 1);
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }
    void list(const char* table, const char* name, int pl, int es, int ez, int lz) {
        FileDes* f;
        Open(table, &f, 0);
        PreVals(f);
        s_str(f, "LISTE", 1, name);
        s_str(f, "NAME", 1, "Test list");
        s_int(f, "PL", 1, pl);
        s_int(f, "ES", 1, es);
        s_int(f, "EZ", 1, ez);
        s_int(f, "LZ", 1, lz);
        s_int(f, "CPI", 1, 10);
        s_str(f, "ABRTXT", 1, "*** broken off ***");
        WriteKey(f);
        ShutFile(f);
    }
    // Appends the block's code and its table entry.
    void block(const char* table, const char* list_name, const char* name, const Code& c,
               const char* same = "N", int blen = 0, int zeil = 0) {
        FileDes* f;
        Open(table, &f, 0);
        PreVals(f);
        s_str(f, "LISTE", 1, list_name);
        s_str(f, "BLOCK", 1, name);
        s_long(f, "OFF", 1, static_cast<long>(code.here()));
        s_str(f, "SAME", 1, same);
        s_int(f, "BLEN", 1, blen);
        s_int(f, "ZEIL", 1, zeil);
        s_int(f, "REP", 1, 4);
        WriteKey(f);
        ShutFile(f);
        code.bytes.insert(code.bytes.end(), c.bytes.begin(), c.bytes.end());
    }
    void write_code(const char* file = "DRUCK.BIN") {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(code.bytes.data()),
                   static_cast<std::streamsize>(code.bytes.size()));
    }
    std::vector<std::string> printed() {
        exitlpr();
        std::ifstream in(dir + "/lp.input", std::ios::binary);
        std::string out(std::istreambuf_iterator<char>(in), {});
        std::vector<std::string> lines;
        size_t at = 0, crlf;
        while ((crlf = out.find("\r\n", at)) != std::string::npos) {
            lines.push_back(out.substr(at, crlf - at));
            at = crlf + 2;
        }
        if (at < out.size()) lines.push_back(out.substr(at));
        return lines;
    }
    // The line as it looks on paper: backspaces applied, bold marks gone.
    static std::string paper(std::string s) {
        for (const char* m : {"<BOLD-ON->", "<BOLD-OFF>", "<12>", "<10>"}) {
            size_t at;
            while ((at = s.find(m)) != std::string::npos)
                s.erase(at, strlen(m));
        }
        std::string line;
        size_t col = 0;
        for (char c : s) {
            if (c == '\b') {
                if (col > 0) --col;
                continue;
            }
            if (col < line.size())
                line[col] = c == ' ' ? line[col] : c;
            else
                line += c;
            ++col;
        }
        return line;
    }
};

TEST_F(Lp1Test, ListFromPlainTablesWithHeaderFooterAndCarryOver) {
    list("LISTEN  ", "SALES", 8, 3, 1, 8);
    block("BLOECKE ", "SALES", "KOPF",
          Code().pos(1, 1, 1, 1).text("Sales page").b(10).b(2).slice("#0").b(0).end());
    block("BLOECKE ", "SALES", "ROW",
          Code()
              .pos(3, 1, 1, 1)
              .b(5)
              .name("ITEM")
              .b(2)
              .b(1)
              .pos(2, 0, 1, 12)
              .b(5)
              .name("AMOUNT")
              .b(1)
              .b(2)
              .slice("##0,00")
              .b(6)
              .b(8)
              .end());
    block("BLOECKE ", "SALES", "FUSS",
          Code()
              .pos(1, 1, 1, 1)
              .text("carried")
              .pos(2, 0, 1, 12)
              .b(14)
              .b(2)
              .slice("##0,00")
              .b(0)
              .end(),
          "N", 0, 1);
    write_code();
    Lp1Start("SALES", 0);
    EXPECT_EQ(Lp1BlockRepeat("ROW"), 4);
    EXPECT_EQ(Lp1BlockRepeat("NONE"), 0);
    Lp1AssignKopf("KOPF");
    Lp1AssignFuss("FUSS");
    Lp1AssignUebertrag("AMOUNT", 3);
    const char* items[] = {"apples", "pears", "plums", "cherries",
                           "figs",   "dates", "kiwis", "limes"};
    for (const char* item : items) {
        Lp1StoreStr("ITEM", item);
        Lp1StoreReal("AMOUNT", 1.5);
        Lp1PrintBlock("ROW");
    }
    EXPECT_DOUBLE_EQ(Lp1Ueber[3], 12.0);
    Lp1Ende();
    std::vector<std::string> l = printed();
    std::vector<std::string> p;
    for (const auto& s : l)
        p.push_back(paper(s));
    ASSERT_EQ(l.size(), 16u);
    // Body lines 2 to 7, the footer in line 8, left margin of 2 blanks.
    EXPECT_EQ(p[0], "  Sales page 1");
    EXPECT_EQ(p[1], "  apples         1,50");
    EXPECT_EQ(p[6], "  dates          1,50");
    EXPECT_EQ(p[7], "  carried      9,00");
    EXPECT_EQ(p[8], "  Sales page 2");
    EXPECT_EQ(p[9], "  kiwis          1,50");
    EXPECT_EQ(p[10], "  limes          1,50");
    EXPECT_EQ(p[15], "  carried     12,00");
}

TEST_F(Lp1Test, ListOnlyInPlainTablesAlthoughIndividualOnesExist) {
    list("ILISTEN ", "OTHER", 10, 1, 1, 10);
    block("IBLOECKE", "OTHER", "B", Code().pos(1, 1, 1, 1).text("wrong").end());
    write_code("IDRUCK.BIN");
    code = Code();
    list("LISTEN  ", "PLAIN", 10, 1, 1, 10);
    block("BLOECKE ", "PLAIN", "B", Code().pos(1, 1, 1, 1).text("right").end());
    write_code();
    Lp1Start("PLAIN", 0);
    Lp1PrintBlock("B");
    Lp1Ende();
    std::vector<std::string> l = printed();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(paper(l[0]), "right");
}

TEST_F(Lp1Test, PageLengthFromPrinterMargins) {
    list("LISTEN  ", "M", 72, 1, 1, 72);
    block("BLOECKE ", "M", "B", Code().end());
    write_code();
    v_printer_firstline = 3;
    v_printer_lastline = 66;
    Lp1Start("M", 0);
    EXPECT_EQ(Lp1Zeilen, 64);
    EXPECT_EQ(Lp1LetzteZ, 64);
    EXPECT_EQ(LprGetPaperLength(LPR_PRINTER), 64);
    Lp1Ende();
}

TEST_F(Lp1Test, KeptBlockMovesToNewPageAfterFooterAndHeader) {
    list("LISTEN  ", "K", 20, 1, 1, 20);
    block("BLOECKE ", "K", "KOPF", Code().pos(1, 1, 1, 1).text("HEAD").end());
    block("BLOECKE ", "K", "FUSS", Code().pos(1, 1, 1, 1).text("FOOT").end(), "N", 0, 1);
    block("BLOECKE ", "K", "ROW", Code().pos(3, 1, 1, 1).text("row").end());
    Code big;
    big.pos(3, 1, 1, 1).text("big 1");
    for (int i = 2; i <= 10; ++i)
        big.pos(3, 1, 1, 1).text("big " + std::to_string(i));
    block("BLOECKE ", "K", "BIG", big.end(), "J", 10);
    write_code();
    Lp1Start("K", 0);
    Lp1AssignKopf("KOPF");
    Lp1AssignFuss("FUSS");
    for (int i = 0; i < 14; ++i)
        Lp1PrintBlock("ROW"); // lines 2 to 15
    EXPECT_EQ(Lp1LinesLeft(), 5);
    Lp1PrintBlock("BIG");
    Lp1Ende();
    std::vector<std::string> l = printed();
    ASSERT_GE(l.size(), 32u);
    EXPECT_EQ(paper(l[14]), "row");
    EXPECT_EQ(paper(l[15]), "");
    EXPECT_EQ(paper(l[19]), "FOOT");
    EXPECT_EQ(paper(l[20]), "HEAD");
    EXPECT_EQ(paper(l[21]), "big 1");
    EXPECT_EQ(paper(l[30]), "big 10");
}

TEST_F(Lp1Test, JumpsIndexesBoldAndErrors) {
    list("LISTEN  ", "J", 30, 1, 1, 30);
    Code c;
    c.pos(1, 1, 1, 1);
    // Opcode 23 with b 0: jump when SHOWN is set; it is not, so "no" prints.
    size_t at = c.here();
    c.b(23).b(0).name("SHOWN").b(0).i32(0);
    c.text("no");
    // Opcode 23 with b 1: jump over "never" when MISSING is not set.
    size_t at2 = c.here();
    c.b(23).b(1).name("MISSING").b(0).i32(0);
    c.text("never");
    size_t target2 = c.here();
    c.pos(2, 0, 1, 10).b(25).name("COL").b(1).name("IDX").b(2).b(1);
    c.pos(2, 0, 1, 20).b(6).text("BOLD").b(7).text("x");
    c.pos(2, 0, 1, 30).b(9).b(99).end();
    // Patch the jump targets.
    auto patch = [&](size_t op, size_t target) {
        size_t off = op + 2 + 8 + 1;
        for (int i = 0; i < 4; ++i)
            c.bytes[off + static_cast<size_t>(i)] =
                static_cast<unsigned char>((target >> (8 * i)) & 0xFF);
    };
    patch(at, at2);
    patch(at2, target2);
    block("BLOECKE ", "J", "B", c);
    block("BLOECKE ", "J", "BAD",
          Code().pos(1, 1, 1, 1).b(5).name("NOSUCH").b(2).b(1).text("after").end());
    write_code();
    Lp1Start("J", 0);
    Lp1StoreReal("IDX", 2.6);
    Lp1StoreStrIdx("COL", "second", 2);
    Lp1StoreStrIdx("COL", "third", 3);
    Lp1PrintBlock("B");
    EXPECT_EQ(Lp1PrStat, 0);
    Lp1PrintBlock("BAD");
    EXPECT_EQ(Lp1PrStat, 1); // "Variable "NOSUCH" not set!"
    Lp1PrintBlock("B");      // prints nothing any more
    Lp1Ende();
    std::vector<std::string> l = printed();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(paper(l[0]), "no       third     BOLDx     05.03.2026");
    EXPECT_NE(l[0].find("<BOLD-ON->BOLD<BOLD-OFF>"), std::string::npos) << l[0];
    EXPECT_EQ(l[0].find("never"), std::string::npos);
    EXPECT_EQ(l[0].find("after"), std::string::npos);
}

// One list per case, each printed alone: the pitch, date and page opcodes,
// the two mask formats, and the texts of the layout errors.
TEST_F(Lp1Test, OpcodesFormatsAndErrorTexts) {
    strcpy(v_def[24], "<10>"); // pitch 10 made visible
    struct Case {
        const char* list;
        Code body;
        Code header;                  // none when empty
        std::vector<std::string> raw; // the printed lines up to their number
        std::string err;
        const char* block = "B";
        int times = 1;
    };
    const Case cases[] = {
        {"PITCH", Code().b(1).b(12).pos(1, 1, 1, 1).text("x").end(), {}, {"<BOLD-OFF><12>x"}, ""},
        {"DATE", Code().pos(1, 1, 1, 1).b(8).end(), {}, {"<BOLD-OFF><10>05.03.26"}, ""},
        // The page ends without a header, whose text would have come first.
        {"PAGE",
         Code().pos(3, 1, 1, 1).text("one").b(22).text("two").end(),
         Code().pos(1, 1, 1, 1).text("H").end(),
         {"<BOLD-OFF><10>H", "<10>one", "", "", "", "two"},
         ""},
        {"POSCPI",
         Code().b(24).b(12).pos(1, 1, 1, 5).text("x").end(),
         {},
         {"<BOLD-OFF><12>    <10>x"},
         ""},
        // A header's positioning pitch is its own: the body goes on
        // positioning in pitch 10.
        {"HEADCPI",
         Code().pos(3, 1, 1, 3).text("B").end(),
         Code().b(24).b(12).pos(1, 1, 1, 3).text("H").end(),
         {"<BOLD-OFF><12>  <10>H", "<12><10>  <10>B", "  <10>B"},
         "",
         "B",
         2},
        {"MASKFILE",
         Code()
             .pos(1, 1, 1, 1)
             .b(5)
             .name("BETRAG")
             .b(1)
             .b(4)
             .name("WERTE")
             .name("BETRAG")
             .b(0)
             .end(),
         {},
         {"<BOLD-OFF><10>1.234,50"},
         ""},
        {"MASKFLD",
         Code().pos(1, 1, 1, 1).b(5).name("BETRAG").b(1).b(7).name("MASKE").b(6).b(9).end(),
         {},
         {"<BOLD-OFF><10>   1234,5"},
         ""},
        {"NOFIELD",
         Code().pos(1, 1, 1, 1).b(5).name("NOSUCH").b(2).b(1).text("after").end(),
         {},
         {},
         "LP1:NOFIELD:B:Variable \"NOSUCH\" not set!\n"},
        {"MIXED",
         Code().pos(1, 1, 1, 1).b(5).name("MASKE").b(1).b(1).text("after").end(),
         {},
         {},
         "LP1:MIXED:B:Variable \"MASKE\" text / number mismatch!\n"},
        {"NOBLOCK", Code().end(), {}, {}, "LP1:NOBLOCK:NONE:Block not found!\n", "NONE"},
        {"UNKNOWN",
         Code().pos(1, 1, 1, 1).b(99).text("on").end(),
         {},
         {"<BOLD-OFF><10>on"},
         "Unknown Meta:99\n"},
    };
    for (const Case& c : cases) {
        list("LISTEN  ", c.list, 5, 1, 1, 5);
        block("BLOECKE ", c.list, "B", c.body);
        if (!c.header.bytes.empty()) block("BLOECKE ", c.list, "KOPF", c.header);
    }
    write_code();
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        Lp1Start(c.list, 0);
        if (!c.header.bytes.empty()) Lp1AssignKopf("KOPF");
        Lp1StoreReal("BETRAG", 1234.5);
        Lp1StoreStr("MASKE", "###0,0");
        for (int i = 0; i < c.times; ++i)
            Lp1PrintBlock(c.block);
        Lp1Ende();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.list;
        std::vector<std::string> l = printed();
        if (c.raw.empty()) {
            for (const std::string& line : l)
                EXPECT_EQ(paper(line), "") << c.list;
        }
        l.resize(std::min(l.size(), c.raw.size()));
        EXPECT_EQ(l, c.raw) << c.list;
        initlpr();
    }
    // A list in neither table is reported.
    testing::internal::CaptureStderr();
    Lp1Start("NOLIST", 0);
    Lp1PrintBlock("B");
    Lp1Ende();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "LP1:NOLIST::List not found!\n");
}

TEST_F(Lp1Test, FooterBelowThePaperEndStopsAtTheLastLine) {
    list("LISTEN  ", "L", 6, 1, 1, 6);
    block("BLOECKE ", "L", "ROW", Code().pos(3, 1, 1, 1).text("row").end());
    block("BLOECKE ", "L", "FUSS", Code().pos(1, 3, 1, 1).text("foot").end(), "N", 0, 1);
    write_code();
    Lp1Start("L", 0);
    Lp1AssignFuss("FUSS");
    for (int i = 0; i < 5; ++i)
        Lp1PrintBlock("ROW");
    Lp1Ende();
    std::vector<std::string> l = printed();
    ASSERT_EQ(l.size(), 12u);
    EXPECT_EQ(paper(l[4]), "row");
    EXPECT_EQ(paper(l[5]), "foot");
    EXPECT_EQ(paper(l[11]), "foot");
}

TEST_F(Lp1Test, FieldTableRefusesTheHundredTwentyFirst) {
    list("LISTEN  ", "F", 10, 1, 1, 10);
    write_code();
    Lp1Start("F", 0);
    for (int i = 0; i < 125; ++i)
        Lp1StoreReal(("F" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(Lp1FCount, LP1_FIELDS);
    EXPECT_EQ(Lp1UnsetField("F119"), 119);
    EXPECT_EQ(Lp1UnsetField("F120"), -1);
    Lp1Ende();
}

// Break-off on a key: the user's choice on the window system (keys from a
// pipe), the break-off text on a new line and the page ended.
class Lp1BreakTest : public Lp1Test {
  protected:
    int keys[2] = {-1, -1};
    void SetUp() override {
        Lp1Test::SetUp();
        ASSERT_EQ(pipe(keys), 0);
        term_set_input_fd(keys[0]);
        term_set_output_fd(
            open((dir + "/screen.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        InitWindowSystem(0);
    }
    void TearDown() override {
        ExitWindowSystem();
        close(keys[0]);
        close(keys[1]);
        Lp1Test::TearDown();
    }
    void feed(const std::string& k) {
        ASSERT_EQ(write(keys[1], k.data(), k.size()), static_cast<ssize_t>(k.size()));
    }
};

TEST_F(Lp1BreakTest, KeyThenChoiceBreaksTheListOff) {
    list("LISTEN  ", "A", 6, 1, 1, 6);
    block("BLOECKE ", "A", "ROW", Code().pos(3, 1, 1, 1).text("row").end());
    write_code();
    Lp1Start("A", 1);
    Lp1PrintBlock("ROW");
    EXPECT_EQ(Lp1CheckAbr(), 0); // no key waiting
    feed("x\r");                 // a key, then "Continue printing"
    EXPECT_EQ(Lp1CheckAbr(), 0);
    Lp1PrintBlock("ROW");
    feed("x\033OP"); // a key, then F1: "Cancel printing"
    EXPECT_EQ(Lp1CheckAbr(), 1);
    EXPECT_EQ(Lp1PrStat, 1);
    EXPECT_EQ(Lp1CheckAbr(), 1);
    Lp1PrintBlock("ROW"); // nothing more
    Lp1Ende();
    std::vector<std::string> l = printed();
    std::vector<std::string> p;
    for (const auto& s : l)
        p.push_back(paper(s));
    // Relative positions start below the first body line.
    EXPECT_EQ(p, (std::vector<std::string>{"", "row", "row", "*** broken off ***", "", ""}));
    // The choice was offered under its English labels.
    std::ifstream in(dir + "/screen.out", std::ios::binary);
    std::string screen(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(screen.find("Continue printing"), std::string::npos);
    EXPECT_NE(screen.find("Cancel printing"), std::string::npos);
}

} // namespace
