// The page list ".inf" that accompanies every stored document: one 32-bit
// flag word per page, in page order, each stored big-endian; no header.
#pragma once

#include <cstdint>

// Most pages a list yields when read.
constexpr int INF_MAX_PAGES = 1000;

// Reads the words in order into words (room for INF_MAX_PAGES).  *count is
// the number read: 0 when the file cannot be opened or its length is not a
// multiple of four; a longer list yields its first INF_MAX_PAGES words.
void read_inf(const char* path, uint32_t* words, int* count);

// Writes the first count words (count taken as a 16-bit number), each most
// significant byte first.  The new list replaces the old one whole: it is
// written to a temporary file and renamed over the old list, so a failed
// write leaves the old list.  *success is 1 only when every word was
// written and the list is in place.  A negative count writes nothing and
// reports failure.
void write_inf(const char* path, const uint32_t* words, int count, int* success);
// The same without waiting for the disk (write_state_file_unsynced): the
// caller syncs the list with sync_state_file before it counts.
void write_inf_unsynced(const char* path, const uint32_t* words, int count, int* success);
