// Merge lists: the byte form, partial parsing of damaged strings, and the
// application of overlays and white-outs in order.
#include "bm_testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>

using namespace bmt;

namespace {

struct ListFree {
    void operator()(MergeList* ml) const { bm_MergeListDelete(ml); }
};
using ListPtr = std::unique_ptr<MergeList, ListFree>;

ListPtr parse(const Bytes& b) {
    return ListPtr(bm_MergeListCreateFromData(b.data(), static_cast<long>(b.size())));
}

ListPtr empty_list() {
    return ListPtr(bm_MergeListCreateFromData(nullptr, 0));
}

Bytes serialize(const MergeList* ml) {
    unsigned char* data = nullptr;
    long length = 0;
    EXPECT_EQ(bm_MergeListCreateDataFromList(ml, &data, &length), 0);
    Bytes b(data, data + length);
    free(data);
    return b;
}

// A solid black w x h block.
BitmapPtr block(int w, int h) {
    BitmapPtr bm(bm_CreateBitmap(w, h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            bm_SetPixel(bm.get(), x, y);
    return bm;
}

int black_in(const Bitmap* bm, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            n += bm_GetPixel(bm, x, y) != 0;
    return n;
}

const Bytes rect_10_20_100_50{0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x14,
                              0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x32};

} // namespace

TEST(MergeList, ByteFormOfTheItems) {
    ListPtr ml = empty_list();
    ASSERT_TRUE(ml);
    EXPECT_EQ(bm_errno, 0);
    EXPECT_EQ(bm_MergeListGetCount(ml.get()), 0);
    EXPECT_EQ(bm_MergeListAppendClearRect(ml.get(), 10, 20, 100, 50), 0);
    EXPECT_EQ(serialize(ml.get()), rect_10_20_100_50);

    BitmapPtr overlay = random_bitmap(40, 12, 40, 1);
    Bytes stream = comp_bytes(CompPtr(bm_CreateCompBitmapFromBitmap(overlay.get())).get());
    ListPtr one = empty_list();
    ASSERT_EQ(bm_MergeListAppendCompBitmap(one.get(), 0x01020304, -2, comp_from(stream).release()),
              0);
    Bytes b = serialize(one.get());
    const long L = static_cast<long>(stream.size());
    ASSERT_EQ(b.size(), static_cast<size_t>(13 + L));
    Bytes head{0x00, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE};
    for (int shift : {24, 16, 8, 0})
        head.push_back(static_cast<unsigned char>(L >> shift));
    EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), b.begin() + 13));

    // And back: the same items, the stream byte for byte.
    Bytes both = b;
    both.insert(both.end(), rect_10_20_100_50.begin(), rect_10_20_100_50.end());
    ListPtr back = parse(both);
    EXPECT_EQ(bm_errno, 0);
    ASSERT_EQ(bm_MergeListGetCount(back.get()), 2);
    const MergeItem& o = back->items[0];
    EXPECT_EQ(o.kind, BM_MERGE_OVERLAY);
    EXPECT_EQ(o.x, 0x01020304);
    EXPECT_EQ(o.y, -2);
    EXPECT_EQ(comp_bytes(o.overlay), stream);
    const MergeItem& r = back->items[1];
    EXPECT_EQ(r.kind, BM_MERGE_CLEARRECT);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 20);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.height, 50);
    EXPECT_EQ(serialize(back.get()), both);
}

// Damaged strings keep the items before the damage; bm_errno tells.
TEST(MergeList, DamagedStringsParsePartly) {
    BitmapPtr overlay = random_bitmap(16, 4, 50, 2);
    ListPtr src = empty_list();
    bm_MergeListAppendClearRect(src.get(), 1, 2, 3, 4);
    bm_MergeListAppendBitmap(src.get(), 5, 6, overlay.release());
    Bytes full = serialize(src.get());
    const size_t overlay_length = full.size() - 17 - 13;
    Bytes negative_length = full;
    negative_length[17 + 9] = 0x80;
    Bytes long_length = full;
    long_length[17 + 12] = static_cast<unsigned char>(overlay_length + 1);
    Bytes unknown_kind = rect_10_20_100_50;
    unknown_kind.push_back(0x02);
    unknown_kind.resize(unknown_kind.size() + 16);
    const struct {
        const char* what;
        Bytes data;
        int count;
    } cases[] = {
        {"rectangle cut at 16 bytes", Bytes(rect_10_20_100_50.begin(), rect_10_20_100_50.end() - 1),
         0},
        {"kind byte only", {0x01}, 0},
        {"overlay header cut", Bytes(full.begin(), full.begin() + 17 + 11), 1},
        {"overlay data cut", Bytes(full.begin(), full.end() - 1), 1},
        {"negative overlay length", negative_length, 1},
        {"overlay length past the end", long_length, 1},
        {"unknown kind", unknown_kind, 1},
    };
    for (const auto& c : cases) {
        bm_errno = 0;
        ListPtr ml = parse(c.data);
        ASSERT_TRUE(ml) << c.what;
        EXPECT_EQ(bm_errno, EINVAL) << c.what;
        EXPECT_EQ(bm_MergeListGetCount(ml.get()), c.count) << c.what;
    }
    bm_errno = 5;
    EXPECT_EQ(bm_MergeListGetCount(parse(full).get()), 2);
    EXPECT_EQ(bm_errno, 0);
}

TEST(MergeList, MissingOrEmptyLists) {
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    long length = 9;
    ListPtr ml = empty_list();
    bm_errno = 5;
    EXPECT_EQ(bm_MergeListCreateDataFromList(ml.get(), &data, &length), -1);
    EXPECT_EQ(bm_errno, 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(bm_MergeListCreateDataFromList(nullptr, &data, &length), -1);
    EXPECT_EQ(bm_errno, 0);

    const struct {
        const char* what;
        int rc;
    } missing[] = {
        {"append rect", bm_MergeListAppendClearRect(nullptr, 0, 0, 1, 1)},
        {"append comp", bm_MergeListAppendCompBitmap(nullptr, 0, 0, nullptr)},
        {"delete last", bm_MergeListDeleteLast(nullptr)},
        {"delete last of empty", bm_MergeListDeleteLast(ml.get())},
    };
    for (const auto& c : missing)
        EXPECT_EQ(c.rc, -1) << c.what;
    BitmapPtr keep = block(8, 8);
    bm_errno = 0;
    EXPECT_EQ(bm_MergeListAppendBitmap(nullptr, 0, 0, keep.get()), -1);
    EXPECT_EQ(bm_errno, EINVAL);
    EXPECT_EQ(bm_MergeListGetCount(nullptr), 0);
    BitmapPtr page(bm_CreateBitmap(8, 8));
    EXPECT_EQ(bm_MergeListToBitmap(nullptr, page.get()), 0);
    bm_MergeListDelete(nullptr);
    EXPECT_EQ(bm_errno, 0);
}

TEST(MergeList, DeleteLastShrinksToNoArray) {
    ListPtr ml = empty_list();
    bm_MergeListAppendBitmap(ml.get(), 0, 0, block(8, 8).release());
    bm_MergeListAppendClearRect(ml.get(), 0, 0, 1, 1);
    EXPECT_EQ(bm_MergeListDeleteLast(ml.get()), 0);
    EXPECT_EQ(bm_MergeListGetCount(ml.get()), 1);
    EXPECT_EQ(ml->items[0].kind, BM_MERGE_OVERLAY);
    bm_errno = 3;
    EXPECT_EQ(bm_MergeListDeleteLast(ml.get()), 0);
    EXPECT_EQ(bm_errno, 0);
    EXPECT_EQ(ml->count, 0);
    EXPECT_EQ(ml->items, nullptr);
}

// Items act in list order: a later white-out erases an earlier overlay, a
// later overlay draws over an earlier white-out.
TEST(MergeList, ItemsApplyInOrder) {
    for (bool overlay_first : {true, false}) {
        ListPtr ml = empty_list();
        if (overlay_first) bm_MergeListAppendBitmap(ml.get(), 100, 200, block(30, 20).release());
        bm_MergeListAppendClearRect(ml.get(), 100, 200, 30, 20);
        if (!overlay_first) bm_MergeListAppendBitmap(ml.get(), 100, 200, block(30, 20).release());
        BitmapPtr page(bm_CreateDefaultPaperBitmap());
        bm_SetPixel(page.get(), 110, 210); // under both
        bm_SetPixel(page.get(), 99, 200);  // beside both
        bm_errno = 5;
        EXPECT_EQ(bm_MergeListToBitmap(ml.get(), page.get()), 0);
        EXPECT_EQ(bm_errno, 0);
        EXPECT_EQ(black_in(page.get(), 100, 200, 30, 20), overlay_first ? 0 : 600);
        EXPECT_TRUE(bm_GetPixel(page.get(), 99, 200));
        EXPECT_EQ(black_in(page.get(), 0, 0, 1728, 2286), (overlay_first ? 0 : 600) + 1);
    }
}

// Positions come from the byte string: overlays at or past the edges clip,
// huge rectangles finish at once.
TEST(MergeList, ItemsClipAtThePageEdges) {
    ListPtr ml = empty_list();
    bm_MergeListAppendBitmap(ml.get(), 1720, 2280, block(20, 20).release());
    bm_MergeListAppendBitmap(ml.get(), -5, -3, block(10, 10).release());
    bm_MergeListAppendBitmap(ml.get(), 3000, 10, block(10, 10).release());
    ListPtr parsed = parse(serialize(ml.get()));
    BitmapPtr page(bm_CreateDefaultPaperBitmap());
    ASSERT_EQ(bm_MergeListToBitmap(parsed.get(), page.get()), 0);
    EXPECT_EQ(black_in(page.get(), 1720, 2280, 8, 6), 48);
    EXPECT_EQ(black_in(page.get(), 0, 0, 5, 7), 35);
    EXPECT_EQ(black_in(page.get(), 0, 0, 1728, 2286), 48 + 35);

    ListPtr wipe = empty_list();
    bm_MergeListAppendClearRect(wipe.get(), INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    bm_MergeListAppendClearRect(wipe.get(), 0, 0, INT_MAX, INT_MAX);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(bm_MergeListToBitmap(parse(serialize(wipe.get())).get(), page.get()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(black_in(page.get(), 0, 0, 1728, 2286), 0);
}

// An overlay that does not expand stops the application there.
TEST(MergeList, BadOverlayStopsWithTheItemsBeforeItApplied) {
    ListPtr ml = empty_list();
    bm_MergeListAppendBitmap(ml.get(), 0, 0, block(8, 8).release());
    bm_MergeListAppendCompBitmap(ml.get(), 0, 16, comp_from(Bytes{1, 2, 3, 4, 5}).release());
    bm_MergeListAppendBitmap(ml.get(), 0, 32, block(8, 8).release());
    BitmapPtr page(bm_CreateBitmap(64, 64));
    EXPECT_EQ(bm_MergeListToBitmap(ml.get(), page.get()), -1);
    EXPECT_NE(bm_errno, 0);
    EXPECT_EQ(black_in(page.get(), 0, 0, 8, 8), 64);
    EXPECT_EQ(black_in(page.get(), 0, 32, 8, 8), 0);
}
