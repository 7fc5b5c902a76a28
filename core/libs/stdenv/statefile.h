// Files that hold state (counters, page lists, settings) are replaced whole:
// written to a temporary file in the same directory, flushed to the disk and
// renamed over the old one, so a reader sees the old or the new content and
// a crash in between leaves the old file.
#pragma once

#include <cstddef>

// Replaces the file's content by the bytes (a new file takes mode 0644 less
// the process's mask, the old file's mode otherwise).  1 when all of it was written and the rename
// done; else 0, the old file unchanged and errno telling why.
int write_state_file(const char* path, const void* data, size_t length);

// The same replacement without waiting for the disk: readers and a crash of
// the process still see the old or the new content whole; the caller syncs
// with sync_state_file before the content counts.
int write_state_file_unsynced(const char* path, const void* data, size_t length);
// Brings a file replaced by write_state_file_unsynced to the disk, its
// directory entry included.  1 when done.
int sync_state_file(const char* path);
