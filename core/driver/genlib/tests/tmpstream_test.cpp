// The temporary page-file stream: one file per page, header first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qxstream.h"
#include "sim/drvhost/drvsim.h"
#include "sim/simproc.h"

namespace fs = std::filesystem;

namespace {

class Tmp : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        dir = sim::make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { sim::remove_tree(dir); }

    static tagQXPAGEHEAD Head(int32_t kind, int32_t fine) {
        tagQXPAGEHEAD h{};
        h.dwKind = kind;
        h.dwFine = fine;
        return h;
    }
    static void Page(TMPStream& s, const tagQXPAGEHEAD& h, const std::string& body) {
        tagQXPAGEHEAD copy = h;
        ASSERT_EQ(s.NextPage(&copy), 0u);
        uint32_t n = 0;
        if (!body.empty()) {
            ASSERT_EQ(s.Write(body.data(), static_cast<uint32_t>(body.size()), &n), 0u);
            EXPECT_EQ(n, body.size());
        }
    }
    // Every page of a stream in reading mode: header kinds and bodies.
    static std::vector<std::pair<int32_t, std::string>> ReadAll(TMPStream& s) {
        std::vector<std::pair<int32_t, std::string>> pages;
        for (;;) {
            int last = -1;
            tagQXPAGEHEAD h{};
            EXPECT_EQ(s.LastPage(&last, &h), 0u);
            if (last != 0) break;
            std::string body;
            char buf[3];
            uint32_t n = 0, rc;
            while ((rc = s.Read(buf, sizeof(buf), &n)) == 0)
                body.append(buf, n);
            EXPECT_EQ(rc, QXERR_PS_EOP);
            EXPECT_EQ(n, 0u);
            pages.push_back({h.dwKind, body});
        }
        return pages;
    }
};

} // namespace

TEST_F(Tmp, PagesGoToNumberedFilesAndReadBackInOrder) {
    TMPStream s(dir.c_str(), 0);
    std::string base = s.GetBaseName();
    ASSERT_EQ(fs::path(base).parent_path(), fs::path(dir));
    EXPECT_EQ(fs::path(base).filename().string().substr(0, 3), "GDR");
    Page(s, Head(QXPAGE_FAX, 1), "first page");
    Page(s, Head(QXPAGE_VOICE, 0), "");
    Page(s, Head(QXPAGE_SMS, 0), "third");
    EXPECT_EQ(s.GetPageCount(), 3);
    // Before Reset the stream does not read; after it, it does not write.
    int last = 0;
    tagQXPAGEHEAD h{};
    char b[4];
    EXPECT_EQ(s.LastPage(&last, &h), QXERR_PS_NOTRESETED);
    EXPECT_EQ(s.Read(b, 4, nullptr), QXERR_PS_NOTRESETED);
    ASSERT_EQ(s.Reset(), 0u);
    EXPECT_EQ(s.Write("x", 1, nullptr), QXERR_PS_RESETED);
    EXPECT_EQ(s.FlushPage(), QXERR_PS_RESETED);
    EXPECT_EQ(s.NextPage(&h), QXERR_PS_RESETED);

    std::vector<uint8_t> file;
    ASSERT_TRUE(drvsim::ReadFile(base + ".000", &file));
    ASSERT_EQ(file.size(), 256u + 10u);
    tagQXPAGEHEAD stored;
    std::memcpy(&stored, file.data(), 256);
    EXPECT_EQ(stored.dwFine, 1);
    EXPECT_EQ(std::string(file.begin() + 256, file.end()), "first page");
    EXPECT_TRUE(fs::exists(base + ".001"));
    EXPECT_TRUE(fs::exists(base + ".002"));
    EXPECT_FALSE(fs::exists(base + ".003"));

    using P = std::vector<std::pair<int32_t, std::string>>;
    const P expected = {{QXPAGE_FAX, "first page"}, {QXPAGE_VOICE, ""}, {QXPAGE_SMS, "third"}};
    EXPECT_EQ(ReadAll(s), expected);
    // A second Reset only rewinds.
    ASSERT_EQ(s.Reset(), 0u);
    EXPECT_EQ(ReadAll(s), expected);
}

TEST_F(Tmp, EmptyStreamEndsAtOnce) {
    TMPStream s(dir.c_str(), 0);
    ASSERT_EQ(s.Reset(), 0u);
    int last = 0;
    tagQXPAGEHEAD h{};
    EXPECT_EQ(s.LastPage(&last, &h), 0u);
    EXPECT_EQ(last, 1);
}

TEST_F(Tmp, SeekCountsFromTheEndOfTheHeader) {
    TMPStream s(dir.c_str(), 0);
    Page(s, Head(QXPAGE_FAX, 0), "0123456789");
    ASSERT_EQ(s.Reset(), 0u);
    int last = 1;
    tagQXPAGEHEAD h{};
    ASSERT_EQ(s.LastPage(&last, &h), 0u);
    char b[4] = {};
    uint32_t n = 0, pos = 99;
    ASSERT_EQ(s.Read(b, 3, &n), 0u);
    const struct {
        int32_t offset;
        int origin;
        uint32_t position;
        char next;
    } cases[] = {{0, QXSEEK_SET, 0, '0'},
                 {4, QXSEEK_SET, 4, '4'},
                 {2, QXSEEK_CUR, 7, '7'},
                 {-1, QXSEEK_END, 9, '9'}};
    for (const auto& c : cases) {
        ASSERT_EQ(s.Seek(c.offset, c.origin, &pos), 0u) << c.offset;
        EXPECT_EQ(pos, c.position);
        ASSERT_EQ(s.Read(b, 1, &n), 0u);
        EXPECT_EQ(b[0], c.next);
    }
}

TEST_F(Tmp, WhatTheEndOfTheStreamRemoves) {
    struct Case {
        int keep;
        bool pages_stay;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        std::string base;
        {
            TMPStream s(dir.c_str(), c.keep);
            base = s.GetBaseName();
            Page(s, Head(QXPAGE_FAX, 0), "a");
            Page(s, Head(QXPAGE_FAX, 0), "b");
            ASSERT_EQ(s.FlushPage(), 0u);
            ASSERT_TRUE(fs::exists(base));
        }
        EXPECT_FALSE(fs::exists(base));
        EXPECT_EQ(fs::exists(base + ".000"), c.pages_stay);
        EXPECT_EQ(fs::exists(base + ".001"), c.pages_stay);
        if (!c.pages_stay) continue;
        // Attached to kept pages: reads them, removes nothing.
        {
            TMPStream a(2, base.c_str());
            using P = std::vector<std::pair<int32_t, std::string>>;
            EXPECT_EQ(ReadAll(a), (P{{QXPAGE_FAX, "a"}, {QXPAGE_FAX, "b"}}));
        }
        EXPECT_TRUE(fs::exists(base + ".000"));
        EXPECT_TRUE(fs::exists(base + ".001"));
    }
}

TEST_F(Tmp, PageShorterThanItsHeaderIsCorrupted) {
    std::string base = dir + "/short";
    ASSERT_TRUE(drvsim::WriteFile(base + ".000", "abc", 3));
    TMPStream a(2, base.c_str());
    int last = 0;
    tagQXPAGEHEAD h{};
    EXPECT_EQ(a.LastPage(&last, &h), QXERR_PS_CORRUPTED);
    // A page file that is missing is the system's "not found".
    TMPStream missing(1, (dir + "/missing").c_str());
    EXPECT_EQ(missing.LastPage(&last, &h), QXSysError(ENOENT));
}
