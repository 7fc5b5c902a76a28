// Trace output of the mail side: lines on the standard error stream, each
// written with one write so that lines of concurrent threads never mix.
#pragma once

#include <cstdarg>

extern int TraceLevel; // lines of a higher level are not written; starts at 1

void trace(const char* file, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void vtrace(const char* file, int line, int level, const char* format, va_list args);
void tracef(const char* file, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void vtracef(const char* format, va_list args);
void OutputTime(int level);
void tracelock(int level);
void traceunlock(int level);
void SetTraceLevel(int level);
int GetTraceLevel();

#define TRACE(level, ...) trace(__FILE__, __LINE__, level, __VA_ARGS__)
#define TRACEF(level, ...) tracef(__FILE__, __LINE__, level, __VA_ARGS__)
