// System utilities of the data library: conversions, checked memory blocks,
// typed values in record buffers, files, environment, clock, program ends
// and the IBM PC / 7-bit German character conversion.
#pragma once

#include <array>
#include <cstdint>

// Record buffers: INT 2 bytes and LONGINT 4 bytes big-endian, REAL an
// 8-byte little-endian double, characters and fixed strings as they are.
// offset is where an array field begins, n the 1-based element.
void BStoreInt(int value, char* buffer, int offset, int n);
int BLoadInt(const char* buffer, int offset, int n);
void BStoreLong(long value, char* buffer, int offset, int n);
long BLoadLong(const char* buffer, int offset, int n);
void BStoreReal(double value, char* buffer, int offset, int n);
double BLoadReal(const char* buffer, int offset, int n);
void BStoreChar(char value, char* buffer, int offset, int n);
char BLoadChar(const char* buffer, int offset, int n);
void BStoreStr(const char* source, char* buffer, int offset, int n, int len);
void BLoadStr(char* target, const char* buffer, int offset, int n, int len);

void IntToStr(char* target, int value, int width);
void RealToStr(char* target, double value);
void RoundReal(double* result, double value, int n);
// The number at the start of s; 0 when it holds none.  Each forces a
// terminator at index 250 of the caller's buffer first.
int StrToInt(char* s);
long StrToLongint(char* s);
double StrToReal(char* s);

void* AllocMem(long size);
void ReleaseMem(void** block, long size);
void CopyMem(const void* source, void* target, long count);
void StringFill(char* buffer, long count, char c);

void pas2cstr(char* libstr, char* target);
void c2passtr(const char* text, char* target);

int KillAFile(const char* path);
int RenameAFile(const char* old_path, const char* new_path);
void GetEnvStr(const char* name, char* target);

// The current local time.
struct SystemZeitRec {
    int32_t hour, minute, second, year, month, day, weekday; // weekday 0 = Sunday
};
void SystemZeit(SystemZeitRec* t);
void GetCurDateTime(char* date, char* time_text, const char* date_format, const char* time_format);
void DAT_Sleep(int seconds);
void GetSec100();
void sysexec_(const char* command);

[[noreturn]] void stop_();
[[noreturn]] void Exit();
[[noreturn]] void Abort();
[[noreturn]] void err___(int code);
void startmessage_();
void InitSignalHandler();
// The ordered end after a terminate signal, run outside the handler.
void TerminateOnSignal(int signal_number);
void SetFileMask(int mask);

extern const std::array<unsigned char, 256> ibm2ascii;
extern const std::array<unsigned char, 256> ascii2ibm;
void CONVERT_Ibm2Ascii(char* target, const char* source);
void CONVERT_Ascii2Ibm(char* target, const char* source);

void* addr_(void* p);
int CallProc(int (*proc)());
int b_and_(int a, int b);
int b_or_(int a, int b);
int b_not_(int a);
double floor_(double x);
