// UTF-8 into the 8-bit text code: sequences, the code table and the string
// form with its replacement and end mark.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utf8iso.h"

namespace {

struct Step {
    int byte, cls, advance;
};

std::vector<Step> convert_all(const std::string& s) {
    std::vector<Step> out;
    const auto* d = reinterpret_cast<const unsigned char*>(s.c_str());
    int pos = 0;
    while (pos < static_cast<int>(s.size())) {
        int before = pos;
        unsigned char b;
        int cls;
        EXPECT_EQ(utf8_to_iso(d, &pos, &b, &cls), 1);
        out.push_back({b, cls, pos - before});
    }
    return out;
}

TEST(Utf8Iso, SequenceVectors) {
    struct Case {
        const char* name;
        std::string in;
        std::vector<Step> want;
    } cases[] = {
        {"a umlaut", "\xC3\xA4", {{0xE4, UC_MAPPED, 2}}},
        {"euro", "\xE2\x82\xAC", {{0xA4, UC_MAPPED, 3}}},
        {"bom", "\xEF\xBB\xBF", {{0, UC_DROPPED, 3}}},
        {"U+080C", "\xE0\xA0\x8C", {{0, UC_DROPPED, 3}}},
        {"bad second byte", "\xC3\x28", {{0, UC_BADSEQ, 1}, {0x28, UC_MAPPED, 1}}},
        {"overlong slash", "\xC0\xAF", {{0, UC_BADSEQ, 2}}},
        {"overlong three", "\xE0\x80\xAF", {{0, UC_BADSEQ, 3}}},
        {"three, bad third", "\xE2\x82\x41", {{0, UC_BADSEQ, 2}, {0x41, UC_MAPPED, 1}}},
        {"lone continuation", "\x80", {{0, UC_BADSEQ, 1}}},
        {"four bytes",
         "\xF0\x9F\x98\x80",
         {{0, UC_BADSEQ, 1}, {0, UC_BADSEQ, 1}, {0, UC_BADSEQ, 1}, {0, UC_BADSEQ, 1}}},
        {"apostrophe", "'", {{0x27, UC_MAPPED, 1}}},
        {"curly apostrophe", "\xE2\x80\x99", {{0x27, UC_MAPPED, 3}}},
        {"left curly quote", "\xE2\x80\x98", {{0x60, UC_MAPPED, 3}}},
        {"grave", "`", {{0x80, UC_MAPPED, 1}}},
        {"no equivalent U+00A4", "\xC2\xA4", {{0, UC_NOMAP, 2}}},
        {"S caron", "\xC5\xA0", {{0xA6, UC_MAPPED, 2}}},
        {"en space", "\xE2\x80\x82", {{0x20, UC_MAPPED, 3}}},
        {"fl ligature", "\xEF\xAC\x82", {{0x8A, UC_MAPPED, 3}}},
        {"control 0x01", "\x01", {{0, UC_NOMAP, 1}}},
    };
    for (const Case& c : cases) {
        auto got = convert_all(c.in);
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].byte, c.want[i].byte) << c.name << " #" << i;
            EXPECT_EQ(got[i].cls, c.want[i].cls) << c.name << " #" << i;
            EXPECT_EQ(got[i].advance, c.want[i].advance) << c.name << " #" << i;
        }
    }
}

TEST(Utf8Iso, MissingArguments) {
    int pos = 0;
    unsigned short code = 7;
    unsigned char b;
    int cls;
    EXPECT_EQ(utf8_to_uc2(nullptr, &pos, &code), 0);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(uc2_to_iso(0x41, nullptr, &cls), 0);
    EXPECT_EQ(utf8_to_iso(reinterpret_cast<const unsigned char*>("a"), &pos, &b, nullptr), 0);
    char out[4];
    EXPECT_EQ(utf8_to_iso_string(nullptr, out, sizeof out, "?"), nullptr);
}

// The identity range of the table agrees with iconv's ISO 8859-15 wherever
// 8859-15 keeps the Latin-1 code point.
TEST(Utf8Iso, IdentityAgreesWithIconv) {
    std::string in;
    for (unsigned c = 0xA0; c <= 0xFF; ++c) {
        in += static_cast<char>(0xC0 | (c >> 6));
        in += static_cast<char>(0x80 | (c & 0x3F));
        in += '\n';
    }
    // A file of its own: copies of this test may run at the same time.
    char path[] = "/tmp/utf8iso_in.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    close(fd);
    FILE* p = popen(("iconv -c -f UTF-8 -t ISO-8859-15 < " + std::string(path)).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string ref;
    for (int ch; (ch = fgetc(p)) != EOF;)
        ref += static_cast<char>(ch);
    pclose(p);
    unlink(path);
    // iconv -c leaves out what 8859-15 lacks: collect its answer per line.
    std::vector<int> per_line;
    int cur = -1;
    for (unsigned char ch : ref) {
        if (ch == '\n') {
            per_line.push_back(cur);
            cur = -1;
        } else {
            cur = ch;
        }
    }
    ASSERT_EQ(per_line.size(), 96u);
    int checked = 0;
    for (unsigned c = 0xA0; c <= 0xFF; ++c) {
        unsigned char b;
        int cls;
        uc2_to_iso(static_cast<unsigned short>(c), &b, &cls);
        if (cls == UC_MAPPED && b == c) {
            EXPECT_EQ(per_line[c - 0xA0], static_cast<int>(c)) << std::hex << c;
            ++checked;
        }
    }
    EXPECT_GT(checked, 80);
}

TEST(Utf8Iso, StringReplacementAndEndMark) {
    char out[5];
    // a, an unmappable sign, b: the b lands on the last byte and the end
    // mark takes its place.
    EXPECT_STREQ(utf8_to_iso_string("a\xC2\xA4"
                                    "b",
                                    out, sizeof out, "<?>"),
                 "a<?>");
    EXPECT_STREQ(utf8_to_iso_string("abcdefg", out, sizeof out, nullptr), "abcd");
    EXPECT_STREQ(utf8_to_iso_string("\xEF\xBB\xBFx\xC3(y", out, sizeof out, ""), "x(y");
    EXPECT_STREQ(utf8_to_iso_string("don't \xE2\x80\x99", out, sizeof out, "?"), "don'");
    char big[32];
    EXPECT_STREQ(utf8_to_iso_string("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80!", big, sizeof big, "?"),
                 "\xE4\xA4????!");
}

TEST(Utf8Iso, IncompleteTail) {
    auto tail = [](const std::string& s) {
        return utf8_incomplete_tail(reinterpret_cast<const unsigned char*>(s.data()),
                                    static_cast<int>(s.size()));
    };
    EXPECT_EQ(tail("abc"), 0);
    EXPECT_EQ(tail("ab\xC3"), 1);
    EXPECT_EQ(tail("ab\xE2"), 1);
    EXPECT_EQ(tail("ab\xE2\x82"), 2);
    EXPECT_EQ(tail("ab\xE2\x82\xAC"), 0);
    EXPECT_EQ(tail("ab\xC3\xA4"), 0);
    EXPECT_EQ(tail(""), 0);
}

} // namespace
