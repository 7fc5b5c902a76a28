#include "datlib/dat_date.h"

#include "datlib/dat_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {

std::string last_fehler, last_help;
void record_fehler(const char* text, const char* help) {
    last_fehler = text;
    last_help = help;
}

TEST(Dates, Validity) {
    struct Case {
        long date;
        int ok;
    } cases[] = {
        {290296, 1}, {290295, 0}, {310496, 0}, {10100, 0},  {11395, 0},  {311299, 1},
        {10101, 1},  {-10101, 0}, {0, 0},      {310195, 1}, {320195, 0}, {300695, 1},
    };
    dat_screen.fehler = record_fehler;
    for (const Case& c : cases) {
        last_fehler.clear();
        EXPECT_EQ(datum_ok(c.date), c.ok) << c.date;
        EXPECT_EQ(last_fehler.empty(), c.ok == 1) << c.date;
    }
    datum_ok(290295);
    EXPECT_EQ(last_fehler, "Invalid date ! ");
    EXPECT_EQ(last_help, "ADFEH__");
    dat_screen.fehler = nullptr;

    // Without windows the message goes to the standard output.
    testing::internal::CaptureStdout();
    datum_ok(10100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid date ! \n");
}

TEST(Dates, DayNumbers) {
    long n = -1;
    EXPECT_EQ(datum_tage(10101, &n), 1);
    EXPECT_EQ(n, 366);
    EXPECT_EQ(datum_tage(311299, &n), 1);
    EXPECT_EQ(n, 36524);
    testing::internal::CaptureStdout();
    EXPECT_EQ(datum_tage(310496, &n), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, 0);

    long d = 0;
    EXPECT_EQ(tage_datum(&d, 366), 10101);
    EXPECT_EQ(tage_datum(&d, 60), 10300);
    EXPECT_EQ(tage_datum(&d, 0), 10100);
    EXPECT_EQ(tage_datum(&d, 59), 290200);
    EXPECT_EQ(d, 290200);
    // Every day of years 01 to 99 maps back to its own number.
    for (long day = 366; day <= 36524; ++day) {
        long back = -1;
        ASSERT_EQ(datum_tage(tage_datum(&d, day), &back), 1) << day << " -> " << d;
        ASSERT_EQ(back, day) << d;
    }
}

TEST(Dates, WeekdaysMatchTheCalendarOf1901To1999) {
    char name[32];
    int w = -1;
    EXPECT_EQ(wochentag(181295, &w, name), 1);
    EXPECT_EQ(w, 1);
    EXPECT_STREQ(name, "Monday");
    EXPECT_EQ(wochentag(10101, &w, name), 1);
    EXPECT_EQ(w, 2);
    EXPECT_STREQ(name, "Tuesday");
    testing::internal::CaptureStdout();
    EXPECT_EQ(wochentag(320195, &w, name), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(w, 0);
    EXPECT_STREQ(name, "");

    const char* names[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                            "Thursday", "Friday", "Saturday"};
    for (int year = 1901; year <= 1999; year += 7) {
        for (int month = 1; month <= 12; month += 5) {
            struct tm t = {};
            t.tm_year = year - 1900;
            t.tm_mon = month - 1;
            t.tm_mday = 13;
            t.tm_hour = 12;
            timegm(&t);
            long date = 13L * 10000 + month * 100 + year % 100;
            ASSERT_EQ(wochentag(date, &w, name), 1);
            EXPECT_EQ(w, t.tm_wday) << date;
            EXPECT_STREQ(name, names[t.tm_wday]);
        }
    }
}

TEST(Dates, MonthNames) {
    const char* want[14] = {"",        "January",  "February", "March",  "April",
                            "May",     "June",     "July",     "August", "September",
                            "October", "November", "December", ""};
    for (int m = 0; m <= 13; ++m) {
        char s[32] = "x";
        monat(m, s);
        EXPECT_STREQ(s, want[m]) << m;
    }
}

TEST(Dates, ReverseAndCompare) {
    EXPECT_EQ(datum_umkehr(181295), 951218);
    EXPECT_EQ(datum_umkehr(951218), 181295);
    EXPECT_EQ(datum_umkehr2(1295), 9512);
    EXPECT_EQ(datum_umkehr2(181295), 951218);
    EXPECT_EQ(klgl_datum(311299, 10100), 0); // year 00 sorts before 99
    EXPECT_EQ(klgl_datum(10100, 311299), 1);
    EXPECT_EQ(klgl_datum(181295, 181295), 1);
    EXPECT_EQ(klgl_datum(191295, 181295), 0);
}

TEST(Dates, Texts) {
    struct Case {
        void (*fn)(long, char*);
        long value;
        const char* want;
    } cases[] = {
        {datum_str, 181295, "18.12.95"}, {datum_str, 11209, "01.12.09"},
        {datum_str, 1295, "   12.95"},   {datum_str, 0, "        "},
        {datum_str, -5, "00.00.00"},     {time_str, 930, "09:30"},
        {time_str, 0, "        "},       {time_str, 2359, "23:59"},
        {sectime_str, 3725, "01:02:05"}, {sectime_str, 400000, "99:59:59"},
        {sectime_str, -1, "00:00:00"},   {sectime_str, 0, "00:00:00"},
    };
    for (const Case& c : cases) {
        char s[256];
        c.fn(c.value, s);
        EXPECT_STREQ(s, c.want) << c.value;
    }
}

TEST(Dates, CurrentDateAndRounding) {
    strcpy(v_date, "07.03.2009");
    long d = 0;
    EXPECT_EQ(datum_lint(&d), 70309);
    EXPECT_EQ(d, 70309);
    EXPECT_EQ(datlib::lround(2.5), 3);
    EXPECT_EQ(datlib::lround(-2.5), -2);
    EXPECT_EQ(datlib::lround(2.49), 2);
    EXPECT_EQ(ltrunc(-2.7), -2);
    EXPECT_EQ(ltrunc(2.7), 2);
    int y, m, dd, y4;
    p_ttmmjj(181295, &y, &m, &dd, &y4);
    EXPECT_EQ(y, 95);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(dd, 18);
    EXPECT_EQ(y4, 3);
}

} // namespace
