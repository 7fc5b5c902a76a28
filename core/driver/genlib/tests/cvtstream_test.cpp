// The converting stream's hand-over between reader and converter thread.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "sim/drvhost/drvsim.h"
#include "qxtrace.h"

using drvsim::MemPageStream;
using drvsim::Page;

namespace {

Page page_of(size_t n) {
    Page p;
    for (size_t i = 0; i < n; ++i)
        p.bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
    return p;
}

std::unique_ptr<CVTRdStream> make(std::vector<Page> pages, uint32_t out, uint32_t timeout,
                                  uint32_t chunk = 0) {
    auto* src = new MemPageStream(std::move(pages), chunk);
    src->SetNr(3);
    auto s = std::make_unique<CVTRdStream>(src, out, 64, timeout);
    EXPECT_EQ(s->Create(), 0u);
    return s;
}

// A source whose page fails after its bytes.
class FailingSource : public MemPageStream {
  public:
    using MemPageStream::MemPageStream;
    uint32_t Read(void* b, uint32_t l, uint32_t* c) override {
        uint32_t rc = MemPageStream::Read(b, l, c);
        return rc == QXERR_PS_EOP ? QXERR_PS_CORRUPTED : rc;
    }
};

} // namespace

TEST(CVTRdStream, PagesArriveWholeInBufferPortions) {
    // Sizes: empty, under one buffer, exactly two buffers, an odd length.
    const size_t sizes[] = {0, 100, 512, 1000};
    std::vector<Page> pages;
    for (size_t n : sizes)
        pages.push_back(page_of(n));
    auto s = make(pages, 256, 5000, 50);
    EXPECT_EQ(s->GetNr(), 3);
    EXPECT_EQ(s->GetPageCount(), 4);
    for (size_t k = 0; k < 4; ++k) {
        int last = 1;
        tagQXPAGEHEAD h{};
        ASSERT_EQ(s->LastPage(&last, &h), 0u);
        ASSERT_EQ(last, 0);
        std::vector<uint8_t> got;
        std::vector<uint32_t> portions;
        uint32_t rc;
        do {
            uint8_t buf[300];
            uint32_t n = 99;
            // Odd request sizes: the rest of a buffer comes without waiting.
            rc = s->Read(buf, (got.size() % 2) ? 300 : 200, &n);
            got.insert(got.end(), buf, buf + n);
            portions.push_back(n);
            ASSERT_TRUE(rc == 0 || rc == QXERR_PS_EOP) << std::hex << rc;
        } while (rc == 0);
        EXPECT_EQ(got, pages[k].bytes) << "page " << k;
        EXPECT_EQ(portions.back(), 0u) << "the end of page comes with zero bytes";
        if (sizes[k] == 0) {
            EXPECT_EQ(portions.size(), 1u);
        }
    }
    int last = 0;
    tagQXPAGEHEAD h{};
    EXPECT_EQ(s->LastPage(&last, &h), 0u);
    EXPECT_EQ(last, 1);
}

TEST(CVTRdStream, ExactMultipleGivesFullBuffersThenTheEnd) {
    auto s = make({page_of(512)}, 256, 5000);
    int last = 1;
    tagQXPAGEHEAD h{};
    ASSERT_EQ(s->LastPage(&last, &h), 0u);
    uint8_t buf[1024];
    uint32_t n = 0;
    EXPECT_EQ(s->Read(buf, sizeof(buf), &n), 0u);
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(s->Read(buf, sizeof(buf), &n), 0u);
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(s->Read(buf, sizeof(buf), &n), QXERR_PS_EOP);
    EXPECT_EQ(n, 0u);
}

TEST(CVTRdStream, SourceErrorFollowsTheConvertedBytes) {
    // Two whole 512-byte copy blocks reach the output before the failure.
    std::vector<Page> pages{page_of(1300)};
    auto s = std::make_unique<CVTRdStream>(new FailingSource(pages), 4096, 64, 5000);
    ASSERT_EQ(s->Create(), 0u);
    int last = 1;
    tagQXPAGEHEAD h{};
    ASSERT_EQ(s->LastPage(&last, &h), 0u);
    uint8_t buf[2048];
    uint32_t n = 0, total = 0, rc;
    while ((rc = s->Read(buf, sizeof(buf), &n)) == 0)
        total += n;
    total += n;
    EXPECT_EQ(rc, QXERR_PS_CORRUPTED);
    EXPECT_EQ(total, 1024u);
}

TEST(CVTRdStream, StalledReaderLetsTheConverterTimeOut) {
    auto s = make({page_of(2000)}, 256, 200);
    int last = 1;
    tagQXPAGEHEAD h{};
    ASSERT_EQ(s->LastPage(&last, &h), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    uint8_t buf[256];
    uint32_t n = 0;
    // The full buffer is still handed out, then the converter's time-out.
    EXPECT_EQ(s->Read(buf, sizeof(buf), &n), QXERR_TIMEOUT);
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(s->Write(buf, 1, &n), QXERR_PS_READONLY);
    EXPECT_EQ(s->Seek(0, 0, nullptr), QXERR_NOTIMPL);
}

TEST(CVTRdStream, ReaderTimesOutWhenNothingArrives) {
    // A source that hands out nothing for a long time: the reader's wait ends.
    class Slow : public MemPageStream {
      public:
        using MemPageStream::MemPageStream;
        uint32_t Read(void* b, uint32_t l, uint32_t* c) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return MemPageStream::Read(b, l, c);
        }
    };
    auto s = std::make_unique<CVTRdStream>(new Slow(std::vector<Page>{page_of(10)}), 256, 64, 100);
    ASSERT_EQ(s->Create(), 0u);
    int last = 1;
    tagQXPAGEHEAD h{};
    ASSERT_EQ(s->LastPage(&last, &h), 0u);
    uint8_t buf[16];
    uint32_t n = 0;
    EXPECT_EQ(s->Read(buf, sizeof(buf), &n), QXERR_TIMEOUT);
}

TEST(CVTRdStream, DeleteWhileTheConverterWaitsEndsPromptly) {
    auto s = make({page_of(5000)}, 256, OS_INFINITE);
    int last = 1;
    tagQXPAGEHEAD h{};
    ASSERT_EQ(s->LastPage(&last, &h), 0u);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(100)); // converter blocked on a full buffer
    auto t0 = std::chrono::steady_clock::now();
    s.reset();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t0);
    EXPECT_LT(ms.count(), 100);
}
