// UTF-8 text into the system's 8-bit text code: one sequence at a time
// (decode to a 16-bit code, then look the code up) or a whole string with
// a replacement for what the 8-bit code cannot show.
#pragma once

#include <cstddef>

// Result classes of one conversion.
constexpr int UC_MAPPED = 0;  // the byte is valid
constexpr int UC_DROPPED = 1; // byte order mark (U+FEFF) or U+080C: left out
constexpr int UC_NOMAP = 2;   // valid code without an 8-bit equivalent
constexpr int UC_BADSEQ = 3;  // malformed UTF-8

// Decodes the sequence at data[*pos] into *code and advances *pos; 1 for a
// valid sequence, 0 otherwise (0 and nothing changed for a null argument).
// Reads only as far as the sequence's own bytes are continuation bytes, so a
// terminated string is never read past its end.
int utf8_to_uc2(const unsigned char* data, int* pos, unsigned short* code);

// The 8-bit byte of a 16-bit code (0 for none) and its class; 1, or 0 for a
// null argument.
int uc2_to_iso(unsigned short code, unsigned char* byte, int* cls);

// Both steps; a malformed sequence gives byte 0 and class UC_BADSEQ.
int utf8_to_iso(const unsigned char* data, int* pos, unsigned char* byte, int* cls);

// Converts a terminated UTF-8 string into out (size bytes with the end
// mark); codes without an equivalent and malformed sequences become the
// replacement (left out when it is null or empty, or when it no longer
// fits).  Answers out, or null when str or out is null.
char* utf8_to_iso_string(const char* str, char* out, size_t size, const char* replacement);

// How many bytes at the end of data[0..n) are the start of a UTF-8
// sequence that the next bytes may complete (0 when the block ends on a
// sequence boundary).  For block-wise conversion of a longer input.
int utf8_incomplete_tail(const unsigned char* data, int n);
