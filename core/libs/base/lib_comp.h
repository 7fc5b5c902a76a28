// .Z compression: the LZW stream format of the classic compress utility.
// Every compressed page bitmap of the system is held in this format.
//
// All functions answer 0 on success and 1 on failure.  Memory outputs are
// allocated with malloc and belong to the caller, who frees them with free.
#pragma once

#include <cstddef>
#include <cstdio>

// The coder itself between a reader and a writer of the caller's: reentrant,
// each run has its own tables, so any number of threads may code at once
// (the functions below allow one operation per process at a time).  The
// reader answers the bytes it put to buf (at most n), 0 at the end of the
// input, -1 on failure; the writer answers false on failure and is called
// with n == 0 once at the end to flush.  Answers 0, or 1 when the input is
// not valid .Z data or the reader or the writer failed.
using lzw_reader = long (*)(void* ctx, unsigned char* buf, size_t n);
using lzw_writer = bool (*)(void* ctx, const unsigned char* data, size_t n);
int lzw_code(bool expand, lzw_reader reader, lzw_writer writer, void* ctx);
// Compresses one part of a stream by itself, with tables of its own: the
// first part begins with the stream's header; every part but the last ends
// with a clear code that fills its group.  The parts one after the other
// are one stream, which any decoder of the format reads.
int lzw_code_part(bool first, bool last, lzw_reader reader, lzw_writer writer, void* ctx);

int compress_file_2_file(FILE* in, FILE* out);
int uncompress_file_2_file(FILE* in, FILE* out);
int compress_mem_2_mem(const unsigned char* data, long length, unsigned char** buffer,
                       long* out_length);
int uncompress_mem_2_mem(const unsigned char* data, long length, unsigned char** buffer,
                         long* out_length);
int compress_file_2_mem(FILE* in, unsigned char** buffer, long* out_length);
int uncompress_file_2_mem(FILE* in, unsigned char** buffer, long* out_length);
int compress_mem_2_file(const unsigned char* data, long length, FILE* out);
int uncompress_mem_2_file(const unsigned char* data, long length, FILE* out);

// The _new decoders expect a page bitmap: the first 8 decoded bytes are its
// width and height (32-bit, network order; the machine's own order is
// accepted and rewritten).  The output is one block of
// height * ((width + 7) / 8) + 16 bytes, allocated once; decoded bytes
// beyond it are dropped.  A stream whose header is cut short, or gives a
// size out of bounds, fails.
int uncompress_mem_2_mem_new(const unsigned char* data, long length, unsigned char** buffer,
                             long* out_length);
int uncompress_file_2_mem_new(FILE* in, unsigned char** buffer, long* out_length);

// Largest page the _new decoders accept (bytes of the block they allocate),
// and its longest side in pixels or rows, as the TIFF reader takes them.  A
// header beyond them fails before anything is allocated, with errno EFBIG.
constexpr unsigned long long lib_comp_max_page_bytes = 16384ULL / 8 * 65535ULL + 16;
constexpr int lib_comp_max_side = 65535;
