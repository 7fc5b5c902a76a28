// The plain one-page file stream and the file order of page headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qxstream.h"
#include "sim/drvhost/drvsim.h"

namespace {

std::string Path(const char* name) {
    static std::string dir = [] {
        char t[] = "/tmp/fstreamXXXXXX";
        return std::string(mkdtemp(t));
    }();
    return dir + "/" + name;
}

tagQXPAGEHEAD Head(int32_t kind, int32_t value) {
    tagQXPAGEHEAD h{};
    h.dwKind = kind;
    h.dwFine = value;
    std::strcpy(h.szBarcode[0], "4711");
    return h;
}

std::string ReadAll(QXPageStream& s, uint32_t ask, uint32_t* rc) {
    std::string got;
    char buf[64];
    for (;;) {
        uint32_t n = 0;
        *rc = s.Read(buf, ask, &n);
        got.append(buf, n);
        if (*rc != 0) return got;
    }
}

} // namespace

TEST(SimpleFileStream, VoicePromptWrittenAndReadBack) {
    std::string p = Path("prompt.voc");
    tagQXPAGEHEAD h = Head(QXPAGE_VOICE, 3);
    {
        SimpleFileStream w(p.c_str(), 1, 0, 0, nullptr);
        uint32_t n = 0;
        int last = 0;
        EXPECT_EQ(w.LastPage(&last, &h), QXERR_PS_NOTRESETED);
        ASSERT_EQ(w.NextPage(&h), 0u);
        EXPECT_EQ(w.NextPage(&h), QXERR_NOTIMPL); // one page only
        ASSERT_EQ(w.Write("audio bytes", 11, &n), 0u);
        EXPECT_EQ(n, 11u);
        ASSERT_EQ(w.Reset(), 0u); // flushed, now reading from the start
        tagQXPAGEHEAD r{};
        ASSERT_EQ(w.LastPage(&last, &r), 0u);
        EXPECT_EQ(last, 0);
        EXPECT_EQ(std::memcmp(&r, &h, sizeof h), 0);
    }
    SimpleFileStream s(p.c_str(), 0, 1, 0, nullptr);
    uint32_t rc, pos = 99, n = 0;
    int last = 1;
    tagQXPAGEHEAD r{};
    EXPECT_EQ(s.Read(&r, 1, &n), QXERR_PS_EOP); // no page open
    ASSERT_EQ(s.LastPage(&last, &r), 0u);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(r.dwKind, QXPAGE_VOICE);
    EXPECT_EQ(r.dwFine, 3);
    EXPECT_STREQ(r.szBarcode[0], "4711");
    EXPECT_EQ(ReadAll(s, 4, &rc), "audio bytes");
    EXPECT_EQ(rc, QXERR_PS_EOP);
    // Seek from the start counts page bytes, past the header.
    ASSERT_EQ(s.Seek(6, QXSEEK_SET, &pos), 0u);
    EXPECT_EQ(pos, 6u);
    EXPECT_EQ(ReadAll(s, 64, &rc), "bytes");
    EXPECT_EQ(s.Write("x", 1, &n), QXERR_PS_RESETED);
    ASSERT_EQ(s.LastPage(&last, &r), 0u);
    EXPECT_EQ(last, 1);
    // Reset starts the page again.
    ASSERT_EQ(s.Reset(), 0u);
    ASSERT_EQ(s.LastPage(&last, &r), 0u);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(ReadAll(s, 64, &rc), "audio bytes");
    EXPECT_EQ(s.GetPageCount(), 1);
}

TEST(SimpleFileStream, HeaderlessShortAndMissingFiles) {
    std::string p = Path("page.Z");
    ASSERT_TRUE(drvsim::WriteFile(p, "short", 5));
    uint32_t rc;
    int last = 1;
    tagQXPAGEHEAD given = Head(QXPAGE_FAX, 1), r{};
    {
        // Without a header in the file the given header is handed out and
        // the whole file is page bytes.
        SimpleFileStream s(p.c_str(), 0, 0, 1, &given);
        ASSERT_EQ(s.LastPage(&last, &r), 0u);
        EXPECT_EQ(std::memcmp(&r, &given, sizeof r), 0);
        EXPECT_EQ(ReadAll(s, 64, &rc), "short");
    }
    {
        SimpleFileStream s(p.c_str(), 0, 0, 1, nullptr);
        r.dwKind = 9;
        ASSERT_EQ(s.LastPage(&last, &r), 0u);
        EXPECT_EQ(r.dwKind, 0); // zero when none was given
    }
    {
        SimpleFileStream s(p.c_str(), 0, 1, 0, nullptr);
        EXPECT_EQ(s.LastPage(&last, &r), QXERR_PS_CORRUPTED); // under 256 bytes
    }
    EXPECT_NE(access(p.c_str(), F_OK), 0); // the delete flag removed it
    SimpleFileStream s(Path("none").c_str(), 0, 0, 0, nullptr);
    EXPECT_EQ(s.LastPage(&last, &r), QXERR_CLASS_SYS + ENOENT);
}

TEST(PageHead, FileOrderOnThisHost) {
    tagQXPAGEHEAD h = Head(QXPAGE_FAX, 1), copy{}, back{};
    tagQXPAGEHEAD orig = h;
    PageHeadToFile(&h, &copy);
    PageHeadToHost(&copy, &back);
    EXPECT_EQ(std::memcmp(&back, &orig, sizeof h), 0);
    PageHeadToHost(&h, nullptr);
    EXPECT_EQ(std::memcmp(&h, &orig, sizeof h), 0);
    // Stored little-endian: the page type's low byte comes first.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&copy);
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(bytes[11], 0);
}
