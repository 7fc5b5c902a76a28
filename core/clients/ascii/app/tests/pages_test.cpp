// The page store of the viewers and the 97801 picture output.
#include "c_97801.h"
#include "c_bitmap.h"

#include "base/lib_comp.h"
#include "bitmap/bitmap.h"
#include "datlib/screen/wi_term.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tc_bitmap;
using namespace tc_97801;

// The stored form of a bitmap (as pages are kept on alpha).
std::vector<unsigned char> stored(const Bitmap* bm) {
    CompBitmap* c = bm_CreateCompBitmapFromBitmap(bm);
    // The bytes are copied out before the compressed bitmap is deleted, so the vector is the only
    // owner of what it returns.
    std::vector<unsigned char> v(c->data, c->data + c->length);
    bm_DeleteCompBitmap(c);
    return v;
}

// A 1728 x 2286 page with a black rectangle 0-799 x 0-399.
Bitmap* rectangle_page() {
    Bitmap* bm = bm_CreateBitmap(1728, 2286);
    // 100 bytes of eight pixels make 800 black pixels in each of the first 400 rows.
    for (int y = 0; y < 400; y++) memset(bm_row(bm, y), 0xFF, 100);
    return bm;
}

TEST(PageStore, LoadsTurnsAndReducesAndRefusesWhatIsNoPage) {
    Bitmap* page = rectangle_page();
    std::vector<unsigned char> data = stored(page);
    ASSERT_EQ(AplInt_StoreOrigBitmap(data.data(), static_cast<long>(data.size()), 0), 0);
    // Level 3 is full size and each lower level halves it: 1728 becomes 864 at level 2. Level 0 is
    // an eighth, rounded up so that no line is lost: 2286 lines give 286. A level out of range,
    // such as 9, answers like level 3.
    EXPECT_EQ(AplInt_GetMaxPixels(3), 1728);
    EXPECT_EQ(AplInt_GetMaxLines(3), 2286);
    EXPECT_EQ(AplInt_GetMaxPixels(2), 864);
    EXPECT_EQ(AplInt_GetMaxLines(0), (2286 + 7) / 8);
    EXPECT_EQ(AplInt_GetMaxPixels(9), 1728);
    // A quarter turn clockwise: the rectangle at the top right.
    ASSERT_EQ(AplInt_StoreOrigBitmap(data.data(), static_cast<long>(data.size()), 1), 0);
    EXPECT_EQ(AplInt_GetMaxPixels(3), 2286);
    EXPECT_EQ(AplInt_GetMaxLines(3), 1728);
    // After the turn the rectangle is 400 pixels wide and begins at 2286 - 400 = 1886. The start
    // is given on a byte boundary, so 1886 is rounded down to 1880.
    EXPECT_EQ(AplInt_GetStartOfLine(3, 0, 1), 8 * ((2286 - 400) / 8));
    EXPECT_EQ(AplInt_GetStartOfLine(3, 800, 17), 0); // below the rectangle: none
    bm_DeleteBitmap(page);

    // Not a page, a page claiming 65535 pixels a side, nothing at all.
    const char junk[] = "no compressed page";
    EXPECT_EQ(AplInt_StoreOrigBitmap(reinterpret_cast<const unsigned char*>(junk), sizeof junk, 0), 1);
    EXPECT_STREQ(AplInt_LoadError(), "err.display_bitmap.load.labelString");
    // A failed load also drops the page held before, so the size is 0 and not that of the turned
    // page.
    EXPECT_EQ(AplInt_GetMaxLines(3), 0);
    // The header is compressed properly, so unpacking succeeds and the refusal has to come from
    // the size check. That is why the error text differs from the one for junk.
    unsigned char head[16] = {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
    unsigned char* z = nullptr;
    long zl = 0;
    ASSERT_EQ(compress_mem_2_mem(head, sizeof head, &z, &zl), 0);
    EXPECT_EQ(AplInt_StoreOrigBitmap(z, zl, 0), 1);
    EXPECT_STREQ(AplInt_LoadError(), "err.display_bitmap.too_large.labelString");
    free(z);
    EXPECT_EQ(AplInt_StoreOrigBitmap(nullptr, 0, 0), 1);
    AplInt_DestroyOrigBitmap();
    AplInt_DestroyOrigBitmap(); // twice does no harm
}

TEST(PageStore, CellsStartOfTextAndClampingAtTheEdges) {
    // 13 x 3: row 0 pixels 0 and 12 black, row 2 byte 1 holds pixel 9.
    Bitmap* bm = bm_CreateBitmap(13, 3);
    // Thirteen pixels need two bytes a row, so pixel 12 lies in the second byte, next to padding
    // bits that are not part of the page.
    bm_SetPixel(bm, 0, 0);
    bm_SetPixel(bm, 12, 0);
    bm_SetPixel(bm, 9, 2);
    std::vector<unsigned char> data = stored(bm);
    bm_DeleteBitmap(bm);
    ASSERT_EQ(AplInt_StoreOrigBitmap(data.data(), static_cast<long>(data.size()), 0), 0);
    unsigned char line[LINEBUF_SIZE];
    memset(line, 'x', sizeof line);
    // One call fills two parts of the buffer: blanks from offset 0 and the picture cells from
    // offset 80. Pixels 13 to 19 lie right of the page and come out white.
    AplInt_FillImageLine(line, 3, 0, 0, 20, 'B', 'W');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line), 20), std::string(20, ' '));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line) + 80, 20), "BWWWWWWWWWWWBWWWWWWW");
    AplInt_FillImageLine(line, 3, 0, 12, 4, 'B', 'W');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line) + 80, 4), "BWWW");
    memset(line, 'x', sizeof line);
    AplInt_FillImageLine(line, 3, 3, 0, 20, 'B', 'W'); // beyond the page: untouched
    EXPECT_EQ(line[0], 'x');
    EXPECT_EQ(line[80], 'x');
    // Row 1 alone is white and gives 0; rows 1 and 2 together include pixel 9, whose byte starts
    // at 8. A range running past the last row is cut there, as with 2+5.
    struct {
        int row, rows, start;
    } starts[] = {{0, 1, 0}, {1, 1, 0}, {1, 2, 8}, {2, 5, 8}, {3, 1, 0}, {-1, 4, 0}};
    for (auto& s : starts)
        EXPECT_EQ(AplInt_GetStartOfLine(3, s.row, s.rows), s.start) << s.row << "+" << s.rows;
    AplInt_DestroyOrigBitmap();

    // The start is limited to page size minus view size: 1728 - 80 = 1648 and 2286 - 17 = 2269.
    // Negative starts become 0, and so does the start of a page smaller than the view, where the
    // difference would be negative.
    struct {
        int left, top, vw, vh, w, h, left_out, top_out;
    } clamps[] = {{0, 0, 80, 17, 1728, 2286, 0, 0},       {1700, 2280, 80, 17, 1728, 2286, 1648, 2269},
                  {-5, -5, 80, 17, 1728, 2286, 0, 0},     {10, 10, 480, 208, 100, 50, 0, 0},
                  {1648, 2269, 80, 17, 1728, 2286, 1648, 2269}};
    for (auto& c : clamps) {
        int left = c.left, top = c.top;
        AplInt_AdjustStart(&left, &top, c.vw, c.vh, c.w, c.h);
        EXPECT_EQ(left, c.left_out);
        EXPECT_EQ(top, c.top_out);
    }
}

// The terminal's bytes and the pauses of one run.
struct Capture {
    char* data = nullptr;
    size_t size = 0;
    FILE* f = nullptr;
    // Static because the pause hook is a lambda without captures and cannot reach an object. The
    // constructor resets it, so the count belongs to the latest Capture.
    static int pauses;
    Capture() {
        f = open_memstream(&data, &size);
        // The output stream is global, so everything the terminal code writes goes into this
        // buffer while the object lives; only one Capture may be alive at a time.
        out = f;
        pauses = 0;
        pause_after_batch = [] { pauses++; };
    }
    std::string bytes() {
        // A memory stream updates data and size only on a flush or close, so without this the
        // string could be short or empty.
        fflush(f);
        return std::string(data, size);
    }
    ~Capture() {
        // Output goes back to stdout before the stream is closed, so nothing can write to a closed
        // file. The buffer is freed last, because fclose still updates it and leaves it to the
        // caller.
        out = stdout;
        fclose(f);
        free(data);
    }
};
int Capture::pauses = 0;

TEST(Terminal97801, GlyphNumbersGiveTheTerminalCodesBelowTheLimit) {
    struct {
        // The glyphs fall into runs of consecutive codes, and the table checks the ends: 1 to 109
        // gives 0x120 to 0x18C, then 110 jumps to 0x18E. From 292 on only the larger variant has
        // codes, up to 0x3FF for glyph 803. Numbers outside the range give 0.
        int glyph, code512, code1024;
    } cases[] = {{0, 32, 32},       {1, 0x120, 0x120}, {109, 0x18C, 0x18C}, {110, 0x18E, 0x18E},
                 {111, 0x18F, 0x18F}, {112, 0x19B, 0x19B}, {132, 0x1AF, 0x1AF}, {133, 0x1C0, 0x1C0},
                 {196, 0x1FF, 0x1FF}, {197, 0x100, 0x100}, {228, 0x11F, 0x11F}, {229, 0x001, 0x001},
                 {259, 0x01F, 0x01F}, {260, 0x080, 0x080}, {291, 0x09F, 0x09F}, {292, 0, 0x200},
                 {803, 0, 0x3FF},     {804, 0, 0},         {-1, 0, 0}};
    Capture c;
    for (auto& k : cases) {
        s97801_init(1);
        EXPECT_EQ(s97801_char_idx(k.glyph), k.code512) << k.glyph;
        s97801_init(2);
        EXPECT_EQ(s97801_char_idx(k.glyph), k.code1024) << k.glyph;
    }
}

TEST(Terminal97801, OneBlackCellGivesTheRecordedByteStream) {
    Capture c;
    // Set directly and not through s97801_init, which writes a definition of its own that would
    // appear in the expected bytes.
    glyph_limit = 292;
    Bitmap* pic = bm_CreateBitmap(480, 208);
    // The lowest bit is the leftmost pixel in the bitmap, but the definition string puts the
    // leftmost pixel highest: 0x01 goes out as 80, and 0x80 in the last row as 01.
    bm_row(pic, 0)[0] = 0x01; // the leftmost pixel of the first cell
    bm_row(pic, 15)[0] = 0x80;
    GlyphSet* set = gen_chars(pic, 292);
    ASSERT_TRUE(set);
    // The blank counts as a glyph too, so one drawn cell gives 2.
    EXPECT_EQ(set->count, 2);
    EXPECT_EQ(set->complete_rows, 13);
    s97801_fill_bitmap_display(set->codes);
    free_chars(set);
    bm_DeleteBitmap(pic);
    // Code 120 is followed by 32 hex digits, two for each of the 16 pixel rows: 80, 28 zeros and
    // 01.
    std::string expect = "\x0e\x1bRB120" "80" + std::string(28, '0') + "01" + "\x1b\\";
    for (int r = 0; r < 13; r++) {
        expect += "\x1b[" + std::to_string(5 + r) + ";10H";
        if (r == 0) expect += "\x1bQ!120\x1b\\";
        expect += "\x1b)x\x0e";
        expect += r == 0 ? "!" + std::string(59, ' ') : std::string(60, ' ');
    }
    expect += "\x1b)w\x0f";
    EXPECT_EQ(c.bytes(), expect);
    EXPECT_EQ(Capture::pauses, 1);
}

TEST(Terminal97801, WhiteDefinesNothingAndTooManyCellsStopAtTheLastCompleteRow) {
    Bitmap* white = bm_CreateBitmap(480, 208);
    {
        // The block ends this Capture before the loop below creates its own, since both redirect
        // the same stream.
        Capture c;
        GlyphSet* set = gen_chars(white, 292);
        EXPECT_EQ(set->count, 1);
        EXPECT_EQ(set->complete_rows, 13);
        s97801_fill_bitmap_display(set->codes);
        free_chars(set);
        EXPECT_EQ(c.bytes().find("RB"), std::string::npos);
        EXPECT_EQ(c.bytes().find("\x1bQ"), std::string::npos);
        EXPECT_EQ(Capture::pauses, 0);
    }
    // Every cell different: cell n holds n in its first two rows.
    Bitmap* busy = bm_CreateBitmap(480, 208);
    for (int i = 0; i < 13; i++)
        for (int j = 0; j < 60; j++) {
            // Cells are numbered 1 to 780, which needs more than one byte. The low byte goes into
            // the first row and the rest into the second, with 0x80 added so that no cell is
            // blank: 256 gives 0x00 and 0x81.
            int n = i * 60 + j + 1;
            bm_row(busy, 16 * i)[j] = static_cast<unsigned char>(n);
            bm_row(busy, 16 * i + 1)[j] = static_cast<unsigned char>(0x80 | n >> 8);
        }
    // Variant 1 has room for 291 glyphs besides the blank. Four rows use 240, and the fifth would
    // need 300, so only four are complete although all 291 are taken. Variant 2 holds all 780.
    struct {
        int variant, glyphs, rows, batches;
    } cases[] = {{1, 291, 4, 1}, {2, 780, 13, 2}};
    for (auto& k : cases) {
        Capture c;
        int limit = s97801_init(k.variant);
        GlyphSet* set = gen_chars(busy, limit);
        EXPECT_EQ(set->count - 1, k.glyphs);
        EXPECT_EQ(set->complete_rows, k.rows);
        // Cells after the last complete row must be cleared, even those of the broken-off row that
        // had already received a glyph.
        for (int i = k.rows; i < 13; i++)
            for (int j = 0; j < 60; j++) ASSERT_EQ(set->codes[i][j], 0) << i << "," << j;
        free_chars(set);
        EXPECT_EQ(Capture::pauses, k.batches);
        // Each definition string holds at most a batch; no code beyond
        // the variant's range goes out.
        std::string s = c.bytes();
        size_t at = 0;
        int strings = 0;
        // Each string runs from its introducer to the terminator; the three introducer bytes are
        // skipped, and the search goes on from the terminator.
        while ((at = s.find("\x1bRB", at)) != std::string::npos) {
            size_t end = s.find("\x1b\\", at);
            std::string def = s.substr(at + 3, end - at - 3);
            // Semicolons stand between definitions, so there is one more definition than
            // separators.
            int count = 1 + static_cast<int>(std::count(def.begin(), def.end(), ';'));
            EXPECT_LE(count, BATCH);
            for (size_t p = 0; p < def.size(); p += 36) {
                int code = static_cast<int>(strtol(def.substr(p, 3).c_str(), nullptr, 16));
                EXPECT_LT(code, k.variant == 1 ? 0x200 : 0x400);
                p += 0; // 3 code digits, 32 row digits and the separator
            }
            strings++;
            at = end;
        }
        EXPECT_EQ(strings, k.batches + 1); // the blank glyph of the start
    }
    bm_DeleteBitmap(white);
    bm_DeleteBitmap(busy);
}

} // namespace
