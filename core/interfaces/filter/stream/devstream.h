// The device stream: NAME=value lines and raw data blocks that carry pages
// and their send settings from the interpreter's fax devices (and from
// psconvert) to pagebuild.
//
// A line is at most DS_MAX_LINE bytes with its line feed.  A data block is
// an "ASCII_DATA=n" line followed by n raw bytes, or a "BINARY_DATA=size
// width height" line followed by size bytes of bitmap rows: top row first,
// (width + 7) / 8 bytes a row, leftmost pixel in the most significant bit,
// set bit black.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"

constexpr int DS_MAX_LINE = 1023;      // bytes of a line with its line feed
constexpr int DS_MAX_SIDE = 32767;     // largest bitmap width or height
constexpr long DS_MAX_TEXT = 1L << 20; // text bytes one page may carry

// ---- writer ------------------------------------------------------------------
// Every call writes one line or block and flushes it.  A stream that is
// missing or broken is skipped silently: the writer's caller runs on.

// "key=value\n".  A carriage return or line feed in the value becomes a
// blank (a value never starts a line of its own), and the value is cut so
// that the line keeps to DS_MAX_LINE bytes.
void ds_put_text(FILE* out, const char* key, const char* value);
void ds_put_int(FILE* out, const char* key, long value);     // "key=%ld\n"
void ds_put_flag(FILE* out, const char* key, bool value);    // "key=0|1\n"
void ds_put_pos(FILE* out, const char* key, long x, long y); // "key=x y\n"
// "ASCII_DATA=n\n" and the n bytes (nothing for n == 0).
void ds_put_ascii(FILE* out, const void* data, size_t n);
// "BINARY_DATA=size width height\n"; the caller then writes the rows with
// ds_put_bytes.
void ds_put_binary_header(FILE* out, long width, long height);
void ds_put_bytes(FILE* out, const void* data, size_t n);

// ---- reader ------------------------------------------------------------------

enum DsLineResult {
    DS_LINE = 0, // a line, without its line end
    DS_EOF = 1,  // no more input
};

// Reads one line: the line feed and a carriage return before it are
// dropped.  The rest of a line longer than DS_MAX_LINE bytes is read and
// thrown away, never taken as a line.  A last line without a line feed
// counts as a line.
DsLineResult ds_get_line(FILE* in, std::string& line);

// The value when line is "key=..." (key exact), else null.
const char* ds_value(const std::string& line, const char* key);

// Exactly n bytes into data; false at a short read.
bool ds_get_block(FILE* in, size_t n, std::vector<unsigned char>& data);

// Strict number forms of the value kinds: the whole value must read.
bool ds_parse_int(const char* text, long* value);
bool ds_parse_pos(const char* text, long* x, long* y);
// The BINARY_DATA value: three numbers with size == ((width + 7) / 8) *
// height and 0 < width, height <= DS_MAX_SIDE.
bool ds_parse_binary(const char* text, long* size, long* width, long* height);

// Bitmap block rows (most significant bit leftmost) as a page bitmap (least
// significant bit leftmost).  Null when memory is lacking or data is short.
Bitmap* ds_rows_to_bitmap(const unsigned char* data, size_t size, long width, long height);
