// The ESC/P2 printers of the 261 build: the printer data read back by an
// ESC/P2 raster reader of the test (Debian has no ESC/P2 interpreter).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <map>
#include <set>

#include "escp2.h"
#include "sim/simproc.h"

namespace {

struct GsRun {
    std::string dir = sim::make_temp_dir();
    ~GsRun() { sim::remove_tree(dir); }
    int gs(const std::string& args, const std::string& ps) {
        FILE* f = fopen((dir + "/in.ps").c_str(), "w");
        fputs(ps.c_str(), f);
        fclose(f);
        std::string cmd = "cd " + dir + " && " GS261 " " + args + " in.ps > gs.out 2> gs.err";
        int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string file(const std::string& name) { return sim::read_file(dir + "/" + name); }
};

const std::string blank = "showpage\n";
// A blue square of an inch, one inch from the left and the bottom; a red
// one and a black bar above it.
// For the colour device: a square of each ink colour (cyan, magenta,
// yellow, each an inch from the last) and the black bar.
const std::string inks = "0 1 1 setrgbcolor 72 72 72 72 rectfill\n"
                         "1 0 1 setrgbcolor 216 216 72 72 rectfill\n"
                         "1 1 0 setrgbcolor 360 360 72 72 rectfill\n"
                         "0 setgray 72 500 288 36 rectfill showpage\n";
const std::string coloured = "0 0 1 setrgbcolor 72 72 72 72 rectfill\n"
                             "1 0 0 setrgbcolor 216 216 72 72 rectfill\n"
                             "0 setgray 72 400 288 36 rectfill showpage\n";

std::string setup(int height, bool colour) {
    std::string s("\033@\033(G\001\000\001\033(U\001\000\005\033(C\002\000", 19);
    s += static_cast<char>(height & 0xFF);
    s += static_cast<char>(height >> 8);
    s += std::string("\033(c\004\000\000\000", 7);
    s += static_cast<char>(height & 0xFF);
    s += static_cast<char>(height >> 8);
    s += std::string("\033U\001", 3);
    if (colour) s += std::string("\033(i\001\000\001", 6);
    return s;
}

// What the printer makes of the data: dots by ink at (x, y), y counted in
// the vertical moves (1/720 inch).
struct Printout {
    std::map<int, std::set<std::pair<int, int>>> dots; // ink -> (y, x)
    bool ok = true;
    bool ended = false; // ESC @ and a form feed at the end
    int lines = 0;
};

Printout read_escp2(const std::string& d, size_t from) {
    Printout p;
    int y = 0, ink = 0;
    size_t i = from;
    auto u8 = [&](size_t at) { return at < d.size() ? static_cast<unsigned char>(d[at]) : 0u; };
    while (i < d.size()) {
        if (d[i] == '\f') {
            p.ended = i + 1 == d.size() && i >= 2 && d.compare(i - 2, 2, "\033@") == 0;
            ++i;
            continue;
        }
        if (d[i] != '\033' || i + 1 >= d.size()) {
            p.ok = false;
            break;
        }
        char c = d[i + 1];
        if (c == '@') {
            i += 2;
        } else if (c == '(') {
            char cmd = d[i + 2];
            unsigned len = u8(i + 3) | u8(i + 4) << 8;
            if (cmd == 'v') y += static_cast<int>(u8(i + 5) | u8(i + 6) << 8);
            i += 5 + len;
        } else if (c == 'U' || c == 'r') {
            if (c == 'r') ink = static_cast<int>(u8(i + 2));
            i += 3;
        } else if (c == '$') {
            i += 4;
        } else if (c == '.') {
            // compression 1, 5/3600 both ways, one line, the width in pixels
            if (u8(i + 2) != 1 || u8(i + 5) != 1) {
                p.ok = false;
                break;
            }
            int width = static_cast<int>(u8(i + 6) | u8(i + 7) << 8);
            size_t want = static_cast<size_t>(width + 7) / 8;
            std::string line;
            i += 8;
            while (line.size() < want && i < d.size()) {
                unsigned n = u8(i++);
                if (n < 128) {
                    line.append(d, i, n + 1);
                    i += n + 1;
                } else {
                    line.append(257 - n, d[i++]);
                }
            }
            if (line.size() != want) p.ok = false;
            for (size_t b = 0; b < line.size(); ++b)
                for (int k = 0; k < 8; ++k)
                    if (static_cast<unsigned char>(line[b]) & (0x80 >> k))
                        p.dots[ink].insert({y, static_cast<int>(b * 8 + k)});
            ++p.lines;
        } else {
            p.ok = false;
            break;
        }
    }
    return p;
}

} // namespace

TEST(Escp2, RunLengthCoding) {
    unsigned char in[300], out[400];
    memset(in, 0x5A, 200);
    EXPECT_EQ(stylus_runlength(in, 200, out), 4);
    const unsigned char runs[] = {257 - 127, 0x5A, 257 - 73, 0x5A};
    EXPECT_EQ(memcmp(out, runs, 4), 0);
    for (int i = 0; i < 300; ++i)
        in[i] = static_cast<unsigned char>(i % 251 * 7 % 256); // no two neighbours equal
    int n = stylus_runlength(in, 300, out);
    ASSERT_EQ(n, 300 + 3);
    EXPECT_EQ(out[0], 120); // a block of 121 bytes
    EXPECT_EQ(out[122], 120);
    EXPECT_EQ(out[244], 300 - 242 - 1);
    // short runs stay literal, runs of five or more do not
    const unsigned char mixed[] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 3};
    n = stylus_runlength(mixed, 10, out);
    const unsigned char want[] = {3, 1, 1, 1, 1, 257 - 5, 2, 0, 3};
    ASSERT_EQ(n, static_cast<int>(sizeof want));
    EXPECT_EQ(memcmp(out, want, sizeof want), 0);
}

TEST(Escp2, BlankPageIsSetUpResetAndFormFeed) {
    GsRun r;
    ASSERT_EQ(r.gs("-sDEVICE=stylus -sOutputFile=o.prn", blank), 0) << r.file("gs.err");
    EXPECT_EQ(r.file("o.prn"), setup(8424, false) + "\033@\f");
    ASSERT_EQ(r.gs("-sDEVICE=stylusc -o o.prn", blank), 0) << r.file("gs.err");
    EXPECT_EQ(r.file("o.prn"), setup(7920, true) + "\033@\f");
}

TEST(Escp2, StylusPrintsEveryColourInBlack) {
    GsRun r;
    ASSERT_EQ(r.gs("-sDEVICE=stylus -sOutputFile=o.prn", coloured), 0) << r.file("gs.err");
    std::string d = r.file("o.prn");
    ASSERT_EQ(d.compare(0, setup(8424, false).size(), setup(8424, false)), 0);
    Printout p = read_escp2(d, setup(8424, false).size());
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.ended);
    ASSERT_EQ(p.dots.size(), 1u);
    const auto& dots = p.dots[0];
    // the blue square: 720 x 720 dots from x = 720, its last row 720 above the page end
    int in_square = 0;
    for (auto [y, x] : dots)
        if (x >= 720 && x < 1440 && y > 8424 - 1440 && y <= 8424 - 720) ++in_square;
    EXPECT_NEAR(in_square, 720 * 720, 2 * 720);
    EXPECT_NEAR(static_cast<double>(dots.size()), 720.0 * 720 * 2 + 2880 * 360, 8 * 720);
}

TEST(Escp2, ColourPlanesAndBitsPerPixel) {
    GsRun r;
    ASSERT_EQ(r.gs("-sDEVICE=stylusc -o o.prn", inks), 0) << r.file("gs.err");
    Printout p = read_escp2(r.file("o.prn"), setup(7920, true).size());
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.ended);
    // each ink's dots lie in its own square (points x 10 from the left,
    // 7920 - points x 10 from the top), black in the bar
    struct Box {
        int ink, x0, y0; // lower left corner in points
        int w, h;
    } boxes[] = {
        {2, 72, 72, 72, 72}, {1, 216, 216, 72, 72}, {4, 360, 360, 72, 72}, {0, 72, 500, 288, 36}};
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.ink);
        const auto& dots = p.dots[b.ink];
        long inside = 0, outside = 0;
        for (auto [y, x] : dots) {
            bool in = x >= b.x0 * 10 - 2 && x < (b.x0 + b.w) * 10 + 2 &&
                      y >= 7920 - (b.y0 + b.h) * 10 - 2 && y < 7920 - b.y0 * 10 + 2;
            (in ? inside : outside)++;
        }
        EXPECT_EQ(outside, 0);
        // dithered at 35% of full ink
        EXPECT_GT(inside, b.w * b.h * 100L * 25 / 100);
        EXPECT_LT(inside, b.w * b.h * 100L * 45 / 100);
    }

    ASSERT_EQ(r.gs("-sDEVICE=stylusc -dBitsPerPixel=1 -o one.prn", coloured), 0);
    p = read_escp2(r.file("one.prn"), setup(7920, true).size());
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.dots.size(), 1u); // one plane, printed in black ink
    EXPECT_EQ(p.dots.begin()->first, 0);
    EXPECT_NEAR(static_cast<double>(p.dots[0].size()), 720.0 * 720 * 2 + 2880 * 360, 8 * 720);

    ASSERT_EQ(r.gs("-sDEVICE=stylusc -dBitsPerPixel=12 -o twelve.prn", coloured), 0);
    ASSERT_EQ(r.gs("-sDEVICE=stylusc -dBitsPerPixel=8 -o eight.prn", coloured), 0);
    EXPECT_EQ(r.file("twelve.prn"), r.file("eight.prn"));
    EXPECT_FALSE(r.file("eight.prn").empty());
}

TEST(Escp2, PropertiesOutOfRangeAreRangeChecks) {
    GsRun r;
    for (const char* bad : {"-dBlackCorrect=10", "-dShingling=3", "-dDepletion=0",
                            "-dBitsPerPixel=33", "-dBitsPerPixel=0", "-dDepletion=x"}) {
        EXPECT_NE(r.gs(std::string("-sDEVICE=stylusc ") + bad + " -o o.prn", blank), 0) << bad;
        EXPECT_NE(r.file("gs.err").find("rangecheck"), std::string::npos) << bad;
    }
    EXPECT_EQ(r.gs("-sDEVICE=stylusc -dBlackCorrect=9 -dShingling=2 -dDepletion=3 -o o.prn", blank),
              0);
    // the printers belong to the 261 build only
    std::string cmd =
        "cd " + r.dir + " && " GS555 " -sDEVICE=stylus -o o.prn in.ps > /dev/null 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0);
}
