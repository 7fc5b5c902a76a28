// Bounds of key ranges for list requests over blank-padded text keys of a
// fixed length, and the short form of such bounds in log lines.
#pragma once

#include <cstddef>

// Fills length bytes with 0xFF and ends the string there: the greatest key
// of that length.  buffer holds length + 1 bytes.  Returns buffer.
char* maxstr(char* buffer, size_t length);
// Turns the key into the smallest key greater than it (buffer holds
// length + 1 bytes); null when there is none (a key of only 0xFF bytes).
char* incstr(char* buffer, size_t length);
// Turns the key into the greatest key smaller than it; null for an empty
// (or all-blank) key.
char* decstr(char* buffer, size_t length);
// For log lines: a key longer than limit that ends in two 0xFF bytes or in
// two blanks and "!" comes back shortened (in a buffer owned by the
// function, valid until the next call): the trailing 0xFF run cut to one
// byte, or the blanks before the final "!" to one blank, never below limit.
// Any other key comes back as it is.
const char* shrinkstr(const char* key, size_t limit);
