// Bar codes on received pages: pages drawn by a small script, coded by
// netpbm's fax coder, searched by mhconv recv -b.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string TempDir() {
    static std::string dir = [] {
        char t[] = "/tmp/lkbarXXXXXX";
        return std::string(mkdtemp(t));
    }();
    return dir;
}

int Shell(const std::string& cmd) {
    return std::system(("cd " + TempDir() + " && " + cmd).c_str());
}

std::string Slurp(const std::string& name) {
    std::string text;
    if (FILE* f = std::fopen((TempDir() + "/" + name).c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

const std::string kMhconv = std::string(QX_MHCONV_DIR) + "/mhconv";
const std::string kDraw = std::string("python3 ") + QX_RECV_TESTDIR + "/barcode_page.py";

// What mhconv recv -b reports for a page drawn with the codes.
std::string Barcodes(const std::string& codes, const std::string& flip = "") {
    std::string draw = kDraw + " page.pbm 400 " + codes;
    std::string turn = flip.empty() ? "cat page.pbm" : "pamflip " + flip + " page.pbm";
    EXPECT_EQ(Shell(draw + " && " + turn + " | pbmtog3 > page.g3 2>/dev/null"), 0);
    EXPECT_EQ(Shell(kMhconv + " recv -x 4 -b page.g3 > with.Z 2> found && " + kMhconv +
                    " recv -x 4 page.g3 > without.Z && cmp with.Z without.Z"),
              0)
        << codes;
    return Slurp("found");
}

} // namespace

TEST(Barcodes, IndustrialTwoOfFiveWithItsCheckDigit) {
    struct Case {
        const char* codes;
        const char* flip;
        const char* found;
    } cases[] = {
        {"33343", "", "BARCODE: 3334\n"},
        {"33344", "", ""},                  // wrong check digit
        {"33343", "-r180", "BARCODE: 3334\n"}, // the page fed upside down
        {"0", "", ""},                      // a single digit before the stop
        {"33343:300:40:60 12348:300:200:60", "", "BARCODE: 3334\nBARCODE: 1234\n"},
        {"33343:300:40:60 12348:300:200:60", "-r180", "BARCODE: 3334\nBARCODE: 1234\n"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codes) + " " + c.flip);
        EXPECT_EQ(Barcodes(c.codes, c.flip), c.found);
    }
}

TEST(Barcodes, WideCodesAndManyOnALine) {
    // narrow 6, wide 18: the thresholds follow the start bars.
    std::string draw = kDraw + " page.pbm 300 33343:100:40:60 12348:900:40:60 --narrow 6 --wide 18";
    ASSERT_EQ(Shell(draw + " && pbmtog3 < page.pbm > page.g3 2>/dev/null"), 0);
    ASSERT_EQ(Shell(kMhconv + " recv -x 4 -b page.g3 > with.Z 2> found"), 0);
    EXPECT_EQ(Slurp("found"), "BARCODE: 3334\nBARCODE: 1234\n");
}

TEST(Barcodes, ARunOfEolsOpeningALongPageDoesNotEndTheSearch) {
    // Six EOLs before the page's code: the code far below them is still found.
    std::string draw = kDraw + " page.pbm 400 33343:300:300:60";
    ASSERT_EQ(Shell(draw + " && pbmtog3 < page.pbm > code.g3 2>/dev/null"), 0);
    ASSERT_EQ(Shell("(printf '\\000\\001\\000\\001\\000\\001\\000\\001\\000\\001\\000\\001'; cat code.g3)"
                    " > page.g3 && " +
                    kMhconv + " recv -x 4 -b page.g3 > with.Z 2> found"),
              0);
    EXPECT_EQ(Slurp("found"), "BARCODE: 3334\n");
}
