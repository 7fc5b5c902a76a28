#include "datlib/dat_str.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

std::string mid(const char* s, int start, int n) {
    char out[256];
    StrMid(out, s, start, n);
    return out;
}

TEST(StringLibrary, SlicesAndSearch) {
    EXPECT_EQ(mid("abcde", 3, 10), "cde");
    EXPECT_EQ(mid("abcde", 6, 1), "");
    EXPECT_EQ(mid("abcde", 2, 0), "");
    EXPECT_EQ(mid("abcde", 1, 2), "ab");

    char out[256];
    StrLeft(out, "abc", 0);
    EXPECT_STREQ(out, "");
    StrLeft(out, "abc", 2);
    EXPECT_STREQ(out, "ab");
    StrRight(out, "abc", 5);
    EXPECT_STREQ(out, "abc");
    StrRight(out, "abc", 2);
    EXPECT_STREQ(out, "bc");

    EXPECT_EQ(StrInStr(1, "abcabc", "bc"), 2);
    EXPECT_EQ(StrInStr(3, "abcabc", "bc"), 5);
    EXPECT_EQ(StrInStr(6, "abcabc", "bc"), 0);
    EXPECT_EQ(StrInStr(2, "abc", ""), 2);
    EXPECT_EQ(StrInStr(1, "ab", "abc"), 0);
}

TEST(StringLibrary, TargetMayBeSource) {
    char s[256] = "abcdef";
    StrMid(s, s, 2, 3);
    EXPECT_STREQ(s, "bcd");
    StrConcat(s, s, s);
    EXPECT_STREQ(s, "bcdbcd");
    __strupper__(s, s);
    EXPECT_STREQ(s, "BCDBCD");
}

TEST(StringLibrary, MergeNeverLengthens) {
    struct Case {
        const char* target;
        const char* s;
        int start, n;
        const char* want;
    } cases[] = {
        {"abcde", "xy", 4, 3, "abcxy"}, // cut to the target's end
        {"abcde", "xy", 2, 3, "axy e"}, // padded with a blank
        {"abcde", "xy", 6, 2, "abcde"}, // beyond the end: nothing
        {"abcde", "xyz", 1, 2, "xycde"}, {"", "xy", 1, 2, ""},
    };
    for (const Case& c : cases) {
        char t[256];
        strcpy(t, c.target);
        StrMerge(t, c.s, c.start, c.n);
        EXPECT_STREQ(t, c.want) << c.target << " <- " << c.s << " at " << c.start;
    }
}

TEST(StringLibrary, CompareHasTheLibrarySign) {
    EXPECT_EQ(__strcmp__("abc", "abd"), 1);
    EXPECT_EQ(__strcmp__("abd", "abc"), -1);
    EXPECT_EQ(__strcmp__("ab", "abc"), 1);
    EXPECT_EQ(__strcmp__("abc", "ab"), -1);
    EXPECT_EQ(__strcmp__("abc", "abc"), 0);
    // Characters compare unsigned: a-umlaut (228) sorts after "z".
    EXPECT_EQ(__strcmp__("z", "\xe4"), 1);
    EXPECT_EQ(__strncmp__("abcX", "abcY", 3), 0);
    EXPECT_EQ(__strncmp__("abcX", "abcY", 4), 1);
}

TEST(StringLibrary, BlanksAndMake) {
    char s[256];
    strcpy(s, "AB CD");
    CutBlanks(s);
    EXPECT_STREQ(s, "AB");
    strcpy(s, "  a b  ");
    RemoveTrailingBlanks(s);
    EXPECT_STREQ(s, "  a b");
    RemoveLeadingBlanks(s);
    EXPECT_STREQ(s, "a b");
    RemoveBlanks(s);
    EXPECT_STREQ(s, "ab");
    strcpy(s, "   ");
    RemoveTrailingBlanks(s);
    EXPECT_STREQ(s, "");
    EXPECT_TRUE(BlankOnly(""));
    EXPECT_TRUE(BlankOnly("   "));
    EXPECT_FALSE(BlankOnly(" x "));

    StrMake(s, '-', 3);
    EXPECT_STREQ(s, "---");
    StrMake(s, 'x', 249);
    EXPECT_EQ(strlen(s), 249u);
    EXPECT_STREQ(StrEmpty(s), "");

    char buffer[256];
    memset(buffer, 'q', sizeof buffer);
    EmptyStr(buffer);
    EXPECT_EQ(std::string(buffer, 250), std::string(250, ' '));
    EXPECT_EQ(buffer[250], 'q'); // no terminator written
}

TEST(StringLibrary, KeyLabels) {
    TastStr label;
    StrToTast("F1 Hilfe und noch viel mehr Text", label);
    EXPECT_STREQ(label, "F1 Hilfe und noch viel meh");
    char s[256];
    TastToStr(label, s);
    s[250] = '\0';
    EXPECT_EQ(std::string(s), std::string("F1 Hilfe und noch viel meh") + std::string(224, ' '));
}

TEST(StringLibrary, Latin1CaseMapping) {
    struct Case {
        unsigned char in, upper, lower;
    } cases[] = {
        {'a', 'A', 'a'}, {'Z', 'Z', 'z'}, {'1', '1', '1'}, {224, 192, 224}, {192, 192, 224},
        {254, 222, 254}, {222, 222, 254}, {255, 255, 255}, {223, 223, 223}, {191, 191, 191},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<unsigned char>(__toupper__(static_cast<char>(c.in))), c.upper)
            << int(c.in);
        EXPECT_EQ(static_cast<unsigned char>(__tolower__(static_cast<char>(c.in))), c.lower)
            << int(c.in);
    }
    char s[256];
    __strlower__(s, "M\xc4RZ");
    EXPECT_STREQ(s, "m\xe4rz");
}

TEST(NumberPicture, Masks) {
    struct Case {
        double value;
        const char* mask;
        const char* want;
        int overflow;
    } cases[] = {
        {1234.5, "#.###,00", "1.234,50", 0},
        {0, "###,00", "   ,00", 0},
        {12345, "###", "###", 1},
        {-5, "##", "##", 1},    // negative without a sign place
        {2.7, "###", "  2", 0}, // no decimal separator: the fraction is cut
        {-5, "-##", "- 5", 0},
        {5, "-##", "  5", 0},
        {34, "##.###", "    34", 0},
        {1234, "##.###", " 1.234", 0},
        {1234567.891, "#.###.###,00", "1.234.567,89", 0},
        {7, "**.**0", "*****7", 0},
        {0.125, "#,00", " ,13", 0},
        {99.995, "##,00", "##,00", 1}, // rounds up past the mask
        {5, "00.00", "00.05", 0},
        {181295, "00.00.00", "18.12.95", 0},
        {1.005, "0,00", "1,01", 0}, // rounding tolerance
        {42, "DM ###", "DM  42", 0},
    };
    for (const Case& c : cases) {
        char out[256];
        int overflow = -1;
        Num_Str(out, c.value, c.mask, &overflow);
        EXPECT_STREQ(out, c.want) << c.value << " with " << c.mask;
        EXPECT_EQ(overflow, c.overflow) << c.value << " with " << c.mask;
    }
}

TEST(NumberParse, StrReal) {
    struct Case {
        const char* text;
        int error;
        double value;
    } cases[] = {
        {"1,5", 0, 1.5}, {"1.5", 0, 1.5}, {"-.5", 0, -0.5},  {"5e-2", 0, 0.05}, {"1e5", 0, 1e5},
        {"  7", 0, 7},   {"+3", 0, 3},    {"1.5E2", 0, 150}, {".5e3", 1, 0},    {"1.", 1, 0},
        {"12 ", 1, 0},   {"   ", 1, 0},   {"", 1, 0},        {"1.5.3", 1, 0},   {"--1", 1, 0},
        {"1-", 1, 0},    {"1e", 1, 0},    {"e5", 1, 0},      {"1e--2", 1, 0},   {"1e2-", 1, 0},
        {"1x", 1, 0},    {"1e2e3", 1, 0}, {".5-", 1, 0},     {"1e5.5", 1, 0},
    };
    for (const Case& c : cases) {
        int error = -1;
        double v = Str_Real(c.text, &error);
        EXPECT_EQ(error, c.error) << "'" << c.text << "'";
        if (c.error == 0) {
            EXPECT_DOUBLE_EQ(v, c.value) << "'" << c.text << "'";
        }
    }
    int error = 0;
    EXPECT_DOUBLE_EQ(Str_Real("12x", &error), 12); // the value read so far
    EXPECT_EQ(error, 1);
    // A huge exponent ends at infinity instead of looping on.
    EXPECT_TRUE(std::isinf(Str_Real("1e99999999999", &error)));
    EXPECT_EQ(error, 0);
}

TEST(NumberParse, PowersAndNudge) {
    EXPECT_DOUBLE_EQ(F_exp10(3), 1000);
    EXPECT_DOUBLE_EQ(F_exp10(-2), 0.01);
    EXPECT_DOUBLE_EQ(F_exp10(0), 1);
    EXPECT_DOUBLE_EQ(F_correct(0, 1, 15), 0);
    EXPECT_DOUBLE_EQ(F_correct(100, 1, 15), 100 + 5e-13);
    EXPECT_DOUBLE_EQ(F_round(2.345, 2), 2.35);
}

using StringLibraryDeath = ::testing::Test;

TEST(StringLibraryDeath, LimitsEndTheProgram) {
    std::string long_text(250, 'x');
    char s[512];
    EXPECT_DEATH(__strlen__(long_text.c_str()), "st: missing delimiter");
    EXPECT_DEATH(StrMake(s, 'x', -1), "st: string too short");
    EXPECT_DEATH(StrMake(s, 'x', 250), "st: string too long");
    std::string half(125, 'y');
    EXPECT_DEATH(StrConcat(s, half.c_str(), half.c_str()), "st: result of concat to large");
    std::string fits(124, 'y');
    StrConcat(s, half.c_str(), fits.c_str());
    EXPECT_EQ(strlen(s), 249u);
}

} // namespace
