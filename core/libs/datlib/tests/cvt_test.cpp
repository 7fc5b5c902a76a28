#include "datlib/cvt_str.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// A small record laid out like the protocols' records in memory: fixed
// character fields, 16-bit shorts, 32-bit longs, bools and times.
struct TestRec {
    int32_t faxid;
    char userid[11];
    int16_t seiten;
    char comment[31];
    int16_t errstat;
    int16_t nettype;
    int32_t nachtkz;
    uint16_t dauer;
    int32_t sollzeit;
    int32_t ready;
};

const FieldCvt test_fields[] = {
    {'f', "faxid", offsetof(TestRec, faxid), cvt_long},
    {'u', "userid", offsetof(TestRec, userid), cvt_str},
    {'p', "seiten", offsetof(TestRec, seiten), cvt_short},
    {'c', "comment", offsetof(TestRec, comment), cvt_str},
    {'e', "errstat", offsetof(TestRec, errstat), cvt_errstat},
    {'l', "nettype", offsetof(TestRec, nettype), cvt_nettype},
    {'n', "nachtkz", offsetof(TestRec, nachtkz), cvt_transmissiontype},
    {'d', "dauer", offsetof(TestRec, dauer), cvt_dauer},
    {'S', "sollzeit", offsetof(TestRec, sollzeit), cvt_fax_date},
    {'y', "ready", offsetof(TestRec, ready), cvt_bool},
};
const int test_count = sizeof test_fields / sizeof test_fields[0];

class RecordFormat : public ::testing::Test {
  protected:
    void SetUp() override {
        init_cvt_str();
        memset(&rec, 0, sizeof rec);
        rec.faxid = 42;
        strcpy(rec.userid, "abc");
        rec.seiten = 12;
        strcpy(rec.comment, "Angebot Mai");
        rec.errstat = 1;
        rec.nettype = 1;
        rec.dauer = 125;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    std::string fmt(const char* format) {
        return struct2str(test_fields, test_count, format, &rec);
    }
    TestRec rec;
};

TEST_F(RecordFormat, FieldReferences) {
    struct Case {
        const char* format;
        const char* want;
    } cases[] = {
        {"%-5u|%f", "abc  |42"},
        {"%3c", "Ang"},
        {"%8p", "      12"},
        {"%-8p|", "12      |"},
        {"[%c]", "[Angebot Mai]"},
        {"%u/%p %d", "abc/12  2:05"},
        {"%e %l %n %y", "es_besetzt nettype_fax transmissiontype_immediate -"},
        {"no fields", "no fields"},
        {"%0u", "abc"},
        {"tail %", "tail "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fmt(c.format), c.want) << c.format;
    // Widths above 100 count as 100.
    EXPECT_EQ(fmt("%200u"), std::string(97, ' ') + "abc");
    EXPECT_EQ(fmt("%-123456789012u|"), "abc" + std::string(97, ' ') + "|");
}

TEST_F(RecordFormat, BadLetterIsReportedAndSkipped) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(fmt("%q"), "");
    std::string err = testing::internal::GetCapturedStderr();
    std::string want = "\nbad format `%q' at character nr. 1 (q)\nvalid formats are:\n";
    for (const FieldCvt& f : test_fields)
        want += std::string("%") + f.letter + " : " + f.name + "\n";
    EXPECT_EQ(err, want);

    testing::internal::CaptureStderr();
    EXPECT_EQ(fmt("x%-4Qy%u"), "xyabc"); // the letters are case-sensitive
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("\nbad format `x%-4Qy%u' at character nr. 4 (Q)\n", 0), 0u) << err;
}

TEST_F(RecordFormat, OutputStopsPast900Characters) {
    std::string format;
    for (int i = 0; i < 100; ++i)
        format += "%-30c";
    std::string out = fmt(format.c_str());
    EXPECT_EQ(out.size(), 930u); // the reference that crossed 900 is the last
    std::string plain(2000, 'x');
    EXPECT_EQ(fmt(plain.c_str()).size(), 999u); // never beyond the buffer
}

TEST_F(RecordFormat, CodeTexts) {
    struct Case {
        int16_t code;
        const char* want;
    } states[] = {{0, "es_unbearbeitet"},
                  {5, "es_erledigt"},
                  {10, "es_deviceerror"},
                  {11, "es_illegalcbm"},
                  {17, "es_route2_failed"},
                  {18, "18"},
                  {-1, "-1"}};
    for (const Case& c : states)
        EXPECT_STREQ(cvt_errstat(&c.code), c.want) << c.code;
    struct Case nets[] = {{1, "nettype_fax"},
                          {2, "nettype_telex"},
                          {3, "nettype_qxuser"},
                          {4, "nettype_voice"},
                          {5, "nettype_video"},
                          {6, "nettype_pager"},
                          {0, "0"},
                          {7, "7"}};
    for (const Case& c : nets)
        EXPECT_STREQ(cvt_nettype(&c.code), c.want) << c.code;
    int32_t yes = 1, no = 0;
    EXPECT_STREQ(cvt_transmissiontype(&yes), "transmissiontype_timedelayed");
    EXPECT_STREQ(cvt_transmissiontype(&no), "transmissiontype_immediate");
    EXPECT_STREQ(cvt_bool(&yes), "+");
    EXPECT_STREQ(cvt_bool(&no), "-");

    // Texts replaced from a text database stay until init_cvt_str.
    es_besetzt = "besetzt";
    EXPECT_EQ(fmt("%e"), "besetzt");
    init_cvt_str();
    EXPECT_EQ(fmt("%e"), "es_besetzt");
    EXPECT_GE(cvt_text_count, 50);
    EXPECT_STREQ(cvt_texts[0].key, "es_unbearbeitet");
}

TEST_F(RecordFormat, NumbersAndDurations) {
    int16_t s = -7;
    int32_t l = -123456;
    uint16_t d = 3599;
    EXPECT_STREQ(cvt_short(&s), "-7");
    EXPECT_STREQ(cvt_int(&l), "-123456");
    EXPECT_STREQ(cvt_long(&l), "-123456");
    EXPECT_STREQ(cvt_dauer(&d), "59:59");
    d = 5;
    EXPECT_STREQ(cvt_dauer(&d), " 0:05");
    d = 40000; // beyond the signed range
    EXPECT_STREQ(cvt_dauer(&d), "666:40");
    char* copy = cvt_strdup("text");
    EXPECT_STREQ(copy, "text");
    free(copy);
}

TEST_F(RecordFormat, FaxDates) {
    int32_t t = 1000000000; // 2001-09-09 01:46:40 UTC
    struct Case {
        const char* format;
        const char* want;
    } cases[] = {
        {"%D", "09/09/01"},     {"%R", "01:46"},
        {"%T", "01:46:40"},     {"%e.%m.%Y", "9.09.2001"},
        {"%h %d", "Sep 09"},    {"%r", "01:46:40 AM"},
        {"a%nb%tc", "a\nb\tc"}, {"%d.%m.%y %H:%M", "09.09.01 01:46"},
        {"100%%", "100%"},
    };
    for (const Case& c : cases) {
        date_fmt = c.format;
        EXPECT_STREQ(cvt_fax_date(&t), c.want) << c.format;
    }
    // No time: as many blanks as the date shown last.
    date_fmt = "%d.%m.%y";
    EXPECT_STREQ(cvt_fax_date(&t), "09.09.01");
    int32_t none = 0, never = 2147483647;
    EXPECT_STREQ(cvt_fax_date(&none), "        ");
    EXPECT_STREQ(cvt_fax_date(&never), "        ");
    rec.sollzeit = t;
    EXPECT_EQ(fmt("<%S>"), "<09.09.01>");
    init_cvt_str();
}

TEST(RecordFormatHelpers, PlacesAndCopies) {
    TestRec r{};
    EXPECT_EQ(cvo(&r, offsetof(TestRec, comment)), static_cast<const void*>(r.comment));
    char* copy = newstr("abc");
    EXPECT_STREQ(copy, "abc");
    free(copy);
}

} // namespace
