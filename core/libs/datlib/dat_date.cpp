/*
 * Converts between DDMMYY integers, day numbers and display text. datum_tage checks a date and
 * turns it into a day number, tage_datum goes back, and wochentag takes the weekday from the
 * number. Dates as stored sort by day first, so klgl_datum reverses them to YYMMDD before
 * comparing. The text functions write through picture masks into buffers of the caller, and
 * datum_str and time_str show zero as blanks.
 */
#include "datlib/dat_date.h"

#include "datlib/dat_env.h"
#include "datlib/dat_str.h"

#include <cmath>
#include <cstring>

char v_date[256] = "";

namespace {

const char* const weekday_names[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

const char* const month_names[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

const int month_start[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool valid(long date) {
    if (date < 0) return false;
    int y, m, d, y4;
    p_ttmmjj(date, &y, &m, &d, &y4);
    // A zero part is refused, so 0, the value for no date, fails here as well.
    if (d == 0 || m == 0 || y == 0 || m > 12) return false;
    int length = 31;
    if (m == 4 || m == 6 || m == 9 || m == 11)
        length = 30;
    else if (m == 2)
        length = y4 == 0 ? 29 : 28;
    return d <= length;
}

void picture(long value, const char* mask, char* target) {
    int overflow = 0;
    Num_Str(target, static_cast<double>(value), mask, &overflow);
}

} // namespace

void p_ttmmjj(long date, int* year, int* month, int* day, int* year_mod4) {
    *year = static_cast<int>(date % 100);
    *month = static_cast<int>((date / 100) % 100);
    *day = static_cast<int>(date / 10000);
    *year_mod4 = *year % 4;
}

int datum_ok(long date) {
    if (valid(date)) return 1;
    dat_fehler("Invalid date ! ", "ADFEH__");
    return 0;
}

int datum_tage(long date, long* day_number) {
    *day_number = 0;
    if (!datum_ok(date)) return 0;
    int y, m, d, y4;
    p_ttmmjj(date, &y, &m, &d, &y4);
    // Starts from months of 31 days and takes the excess off below; y / 4 counts the leap days,
    // this year's included. For 10324 (1 March 24), 8760 + 6 + 62 + 1 = 8829, less 3 for February,
    // gives 8826.
    long n = 365L * y + y / 4 + 31L * (m - 1) + d;
    if (m > 2) {
        n -= 3;
        n -= (m > 4) + (m > 6) + (m > 9) + (m > 11);
    } else if (y4 == 0) {
        // y / 4 already holds this year's leap day, which is not yet past in January and February.
        n -= 1;
    }
    *day_number = n;
    return 1;
}

long tage_datum(long* date, long day_number) {
    long y = static_cast<long>(day_number / 365.25);
    long p = day_number - static_cast<long>(y * 365.25);
    long q = (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0) && p < 60) ? 1 : 0;
    int month = 1;
    for (int j = 2; j <= 12; ++j) {
        // Day 8825 has y = 24, p = 59 and q = 1. February compares 60 with 31 and matches; March
        // compares the bare 59 with 59 and does not, so the result is 290224. With q added there
        // too, the month would become March.
        long v = j <= 2 ? p + q : p;
        if (month_start[j - 1] < v) month = j;
    }
    long day = p + q - month_start[month - 1];
    *date = day * 10000 + month * 100 + y;
    return *date;
}

int wochentag(long date, int* weekday, char* name) {
    long n = 0;
    if (!datum_tage(date, &n)) {
        *weekday = 0;
        name[0] = '\0';
        return 0;
    }
    *weekday = static_cast<int>(n % 7);
    // Remainder 0 is Sunday; name needs at least 10 bytes, for "Wednesday".
    strcpy(name, weekday_names[*weekday]);
    return 1;
}

void monat(int month, char* target) {
    if (month < 1 || month > 12)
        target[0] = '\0';
    else
        strcpy(target, month_names[month - 1]);
}

long datum_umkehr(long date) {
    return (date % 100) * 10000 + ((date / 100) % 100) * 100 + date / 10000;
}

long datum_umkehr2(long date) {
    // Values below 10000 have two parts only: 3112 becomes 1231.
    if (date >= 10000) return datum_umkehr(date);
    return (date % 100) * 100 + date / 100;
}

int klgl_datum(long a, long b) {
    return datum_umkehr(b) >= datum_umkehr(a) ? 1 : 0;
}

void datum_str(long date, char* target) {
    if (date == 0)
        strcpy(target, "        ");
    else if (date > 9999 || date < 0)
        picture(date, "00.00.00", target);
    else
        picture(date, "   00.00", target);
}

void time_str(long time_of_day, char* target) {
    if (time_of_day == 0) {
        strcpy(target, "        ");
        return;
    }
    picture(time_of_day, "00.00", target);
    target[2] = ':';
}

void sectime_str(long seconds, char* target) {
    // 359999 is 99:59:59, the largest value that two-digit hours can show.
    if (seconds > 359999) seconds = 359999;
    long value = (seconds / 3600) * 10000 + ((seconds % 3600) / 60) * 100 + seconds % 60;
    picture(value, "00.00.00", target);
    target[2] = ':';
    target[5] = ':';
}

long datum_lint(long* date) {
    char part[LIBSTR_SIZE];
    int err = 0;
    StrLeft(part, v_date, 2);
    double day = Str_Real(part, &err);
    StrMid(part, v_date, 4, 2);
    double month = Str_Real(part, &err);
    StrRight(part, v_date, 2);
    double year = Str_Real(part, &err);
    *date = datlib::lround(day * 10000 + month * 100 + year);
    return *date;
}

namespace datlib {
long lround(double value) {
    return static_cast<long>(std::floor(value + 0.5));
}

} // namespace datlib

long ltrunc(double value) {
    return static_cast<long>(std::trunc(value));
}
