// Fatal checks of the base runtime.
#pragma once

// When the condition is false: prints the C library's error report for the
// text, then "!!!\nProgram terminated\n", and ends the process with status 13.
void qx_assert(int condition, const char* text);

// The failure action of the library's assertions: prints
// "Failed assertion `%s' at line %d of `%s'\n(errno = %d)" through the C
// library's error report and aborts the process.
[[noreturn]] void _mlpp_assert(const char* expression, const char* file, int line);

#define mlpp_assert(expr) ((expr) ? (void)0 : _mlpp_assert(#expr, __FILE__, __LINE__))
