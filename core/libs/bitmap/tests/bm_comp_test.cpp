// The compressed page bitmap: round trips, the stored form as the real
// compress, uncompress and gzip see it, and damaged streams.
#include "bm_testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <thread>

using namespace bmt;

namespace {

CompPtr compress(const Bitmap* bm) {
    return CompPtr(bm_CreateCompBitmapFromBitmap(bm));
}

BitmapPtr expand(const CompBitmap* c) {
    return BitmapPtr(bm_CreateBitmapFromCompBitmap(c));
}

// The stream that the real compress makes of the given payload.
Bytes compress_with_tool(const Bytes& plain) {
    TempDir dir;
    write_file(dir / "page", plain);
    EXPECT_EQ(run_program({"compress", "-c", "-f"}, dir / "page", dir / "page.Z"), 0);
    return read_file(dir / "page.Z");
}

Bytes expand_with(const std::vector<std::string>& argv, const Bytes& stream) {
    TempDir dir;
    write_file(dir / "page.Z", stream);
    EXPECT_EQ(run_program(argv, dir / "page.Z", dir / "page"), 0) << argv[0];
    return read_file(dir / "page");
}

Bytes be_header(uint32_t w, uint32_t h) {
    return {static_cast<unsigned char>(w >> 24), static_cast<unsigned char>(w >> 16),
            static_cast<unsigned char>(w >> 8),  static_cast<unsigned char>(w),
            static_cast<unsigned char>(h >> 24), static_cast<unsigned char>(h >> 16),
            static_cast<unsigned char>(h >> 8),  static_cast<unsigned char>(h)};
}

} // namespace

TEST(CompBitmap, RoundTripGivesTheSameBlock) {
    struct {
        int w, h, percent;
    } cases[] = {{1728, 2286, 0}, {1, 1, 100}, {9, 3, 50}, {1729, 5, 30}, {2432, 100, 50}};
    BitmapPtr text = text_page();
    std::vector<BitmapPtr> pages;
    pages.push_back(std::move(text));
    for (auto c : cases)
        pages.push_back(random_bitmap(c.w, c.h, c.percent, static_cast<unsigned>(c.w * c.h)));
    for (const BitmapPtr& bm : pages) {
        BitmapPtr before(bm_CreateBitmap(bm->width, bm->height));
        memcpy(before.get(), bm.get(), block_size(bm.get()));
        bm_errno = 7;
        CompPtr c = compress(bm.get());
        ASSERT_TRUE(c);
        EXPECT_EQ(bm_errno, 0);
        EXPECT_TRUE(same_block(bm.get(), before.get())) << "the source stays as it was";
        bm_errno = 7;
        BitmapPtr back = expand(c.get());
        ASSERT_TRUE(back) << bm->width << "x" << bm->height;
        EXPECT_EQ(bm_errno, 0);
        EXPECT_TRUE(same_block(back.get(), bm.get())) << bm->width << "x" << bm->height;
    }
}

// The stored form is a plain .Z stream of header, rows and spare bytes.
TEST(CompBitmap, StoredFormExpandsWithUncompressAndGzip) {
    BitmapPtr page = text_page();
    CompPtr c = compress(page.get());
    ASSERT_TRUE(c);
    Bytes stream = comp_bytes(c.get());
    ASSERT_GE(stream.size(), 3u);
    EXPECT_EQ(stream[0], 0x1F);
    EXPECT_EQ(stream[1], 0x9D);
    EXPECT_EQ(stream[2], 0x90);
    EXPECT_LT(stream.size(), 493788u / 4) << "a text page compresses well";
    const Bytes want = payload(page.get());
    ASSERT_EQ(want.size(), 493788u);
    const Bytes head{0x00, 0x00, 0x06, 0xC0, 0x00, 0x00, 0x08, 0xEE};
    for (const auto& argv :
         {std::vector<std::string>{"uncompress", "-c"}, std::vector<std::string>{"gzip", "-dc"}}) {
        Bytes plain = expand_with(argv, stream);
        ASSERT_EQ(plain.size(), want.size()) << argv[0];
        EXPECT_TRUE(std::equal(head.begin(), head.end(), plain.begin())) << argv[0];
        EXPECT_TRUE(plain == want) << argv[0];
    }
}

TEST(CompBitmap, PageWrittenByCompressReadsBack) {
    BitmapPtr page = text_page(1728, 2286, 3);
    CompPtr c = comp_from(compress_with_tool(payload(page.get())));
    BitmapPtr back = expand(c.get());
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_block(back.get(), page.get()));
}

// Streams written without the conversion to network order.
TEST(CompBitmap, HeaderInLittleEndianOrderIsRead) {
    BitmapPtr page = random_bitmap(1728, 2286, 2, 11);
    Bytes plain = payload(page.get());
    const Bytes little{0xC0, 0x06, 0x00, 0x00, 0xEE, 0x08, 0x00, 0x00};
    std::copy(little.begin(), little.end(), plain.begin());
    BitmapPtr back = expand(comp_from(compress_with_tool(plain)).get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 1728);
    EXPECT_EQ(back->height, 2286);
    EXPECT_TRUE(same_block(back.get(), page.get()));
}

// Bytes the stream does not supply come back white.
TEST(CompBitmap, ShortPayloadGivesWhiteRest) {
    BitmapPtr page = random_bitmap(64, 10, 50, 4);
    Bytes plain = payload(page.get());
    plain.resize(8 + 8 * 4); // header and four of the ten rows
    BitmapPtr back = expand(comp_from(compress_with_tool(plain)).get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->height, 10);
    EXPECT_EQ(memcmp(bm_row(back.get(), 0), bm_row(page.get(), 0), 4 * 8), 0);
    EXPECT_EQ(bm_GetWhiteAtBottom(back.get(), 10), 6);
}

// Streams come from other hosts and clients: whatever they hold, the result
// is a bitmap of the announced size or a clear refusal, never a crash and
// never a block sized by an unchecked header.
TEST(CompBitmap, BadStreamsGiveNoBitmapAndAnError) {
    BitmapPtr page = random_bitmap(100, 20, 30, 5);
    Bytes good = comp_bytes(compress(page.get()).get());
    Bytes wide_bits = good;
    wide_bits[2] = 0x91; // 17-bit codes
    Bytes no_magic = good;
    no_magic[0] = 0x1E;
    Bytes garbage = good;
    for (size_t i = 3; i < garbage.size(); i++)
        garbage[i] = static_cast<unsigned char>(i * 37 + 11);
    auto packed = [](const Bytes& plain) { return compress_with_tool(plain); };
    Bytes huge = be_header(16385, 65535);
    huge.resize(64);
    Bytes giant = be_header(0x7FFFFFFF, 0x7FFFFFFF);
    giant.resize(64);
    Bytes negative = be_header(0xFFFFFFF0, 0xFFFFFFF0);
    negative.resize(30);
    const struct {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"empty", {}},
        {"magic only", {0x1F, 0x9D}},
        {"no magic", no_magic},
        {"17-bit codes", wide_bits},
        {"corrupt codes", garbage},
        {"header cut", packed({0, 0, 6, 0xC0, 0})},
        {"header only", packed(be_header(1728, 2286))},
        {"wider than any page", packed(huge)},
        {"size overflows", packed(giant)},
        {"negative size", packed(negative)},
    };
    for (const auto& c : cases) {
        bm_errno = 0;
        CompPtr cbm = comp_from(c.stream);
        ASSERT_TRUE(cbm);
        BitmapPtr bm = expand(cbm.get());
        EXPECT_FALSE(bm) << c.what;
        EXPECT_NE(bm_errno, 0) << c.what;
    }
    bm_errno = 0;
    EXPECT_EQ(bm_CreateBitmapFromCompBitmap(nullptr), nullptr);
    EXPECT_EQ(bm_errno, EINVAL);
}

TEST(CompBitmap, EmptyBitmapCompressesAndReadsBack) {
    BitmapPtr empty(bm_CreateBitmap(0, 0));
    CompPtr c = compress(empty.get());
    ASSERT_TRUE(c);
    EXPECT_EQ(expand_with({"uncompress", "-c"}, comp_bytes(c.get())), Bytes(12, 0));
    BitmapPtr back = expand(c.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 0);
    EXPECT_EQ(back->height, 0);
}

// Pages from other writers may carry bytes after their rows: the page is
// read, cut at its block, and nothing beyond the block is written.
TEST(CompBitmap, LongerPayloadIsCutAtTheBlock) {
    BitmapPtr page = random_bitmap(64, 10, 50, 8);
    Bytes plain = payload(page.get());
    plain.resize(8 + 10 * 8 + 4);
    plain.resize(plain.size() + 70000, 0xFF);
    BitmapPtr back = expand(comp_from(compress_with_tool(plain)).get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 64);
    EXPECT_EQ(back->height, 10);
    EXPECT_EQ(memcmp(bm_row(back.get(), 0), bm_row(page.get(), 0), 10 * 8), 0);
}

TEST(CompBitmap, DataIsTakenOver) {
    auto* data = static_cast<unsigned char*>(malloc(5));
    memcpy(data, "\x1f\x9d\x90\x00\x00", 5);
    bm_errno = 3;
    CompBitmap* c = bm_CreateCompBitmapFromData(data, 5);
    ASSERT_TRUE(c);
    EXPECT_EQ(bm_errno, 0);
    EXPECT_EQ(c->data, data);
    EXPECT_EQ(c->length, 5);
    bm_errno = 3;
    bm_DeleteCompBitmap(c); // frees data too
    EXPECT_EQ(bm_errno, 0);
    bm_DeleteCompBitmap(nullptr);
}

// The coder is one per process; the library's callers in several threads
// take turns instead of failing.
TEST(CompBitmap, ThreadsTakeTurnsAtTheCoder) {
    BitmapPtr page = text_page(1728, 600, 9);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; i++) {
                CompPtr c(bm_CreateCompBitmapFromBitmap(page.get()));
                BitmapPtr back(c ? bm_CreateBitmapFromCompBitmap(c.get()) : nullptr);
                if (!back || !same_block(back.get(), page.get())) failures++;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
}
