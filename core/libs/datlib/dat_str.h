// The library's strings: NUL-terminated texts of at most 249 characters in
// buffers of at least 251 bytes, 1-based positions, characters compared as
// unsigned 8-bit values.  Every operation copies its string arguments first,
// so a target may be one of the sources.  Limits end the program through the
// fatal library error: 17 a string of 250 or more characters, 18 a
// concatenation that would reach 250, 37/38 a length below 0 / above 249.
#pragma once

// A key label of the function-key bar: up to 26 characters in 27 bytes.
constexpr int TAST_LEN = 26;
using TastStr = char[TAST_LEN + 1];

void EmptyStr(char* buffer);
void EmptyTast(char* label);
void TastToStr(const char* label, char* target);
void StrToTast(const char* s, char* label);

int __strlen__(const char* s);
char* StrEmpty(char* s);
void StrMake(char* target, char fill, int n);
void StrConcat(char* target, const char* s, const char* t);
int __strcmp__(const char* s, const char* t);
int __strncmp__(const char* s, const char* t, int n);
int StrInStr(int start, const char* s, const char* t);
void StrMid(char* target, const char* s, int start, int n);
void StrLeft(char* target, const char* s, int n);
void StrRight(char* target, const char* s, int n);
void StrMerge(char* target, const char* s, int start, int n);

void Int_Str(char* target, int value, int width);
void ConNumStr(char* target, double value);
void Num_Str(char* target, double value, const char* mask, int* overflow);
double Str_Real(const char* s, int* error);

char __toupper__(char c);
char __tolower__(char c);
int BlankOnly(const char* s);
void __strupper__(char* target, const char* s);
void __strlower__(char* target, const char* s);
void CutBlanks(char* s);
void RemoveTrailingBlanks(char* s);
void RemoveLeadingBlanks(char* s);
void RemoveBlanks(char* s);

double F_round(double value, int n);
double F_exp10(double e);
double F_correct(double x, double a, double b);
