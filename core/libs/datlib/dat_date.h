// Dates of the library: DDMMYY long integers (two-digit year, 0 = none),
// day numbers since 1 January of year 00 in a calendar where every year
// divisible by 4 is a leap year, times of day as HHMM.
#pragma once

// The current date as "DD.MM.YYYY"; the program defaults fill it at start.
extern char v_date[256];

void p_ttmmjj(long date, int* year, int* month, int* day, int* year_mod4);
int datum_ok(long date);
int datum_tage(long date, long* day_number);
long tage_datum(long* date, long day_number);
int wochentag(long date, int* weekday, char* name);
void monat(int month, char* target);
long datum_umkehr(long date);
long datum_umkehr2(long date);
int klgl_datum(long a, long b);
void datum_str(long date, char* target);
void time_str(long time_of_day, char* target);
void sectime_str(long seconds, char* target);
long datum_lint(long* date);
// The C library has its own lround (halves away from zero); the library's
// rounds with floor(value + 0.5), so it keeps to its own namespace.
namespace datlib {
long lround(double value);
}
long ltrunc(double value);
