// Files that hold state (counters, page lists, settings) are replaced whole:
// written to a temporary file in the same directory, flushed to the disk and
// renamed over the old one, so a reader sees the old or the new content and
// a crash in between leaves the old file.
#pragma once

#include <cstddef>

// Replaces the file's content by the bytes (mode 0644 for a new file, the
// old file's mode otherwise).  1 when all of it was written and the rename
// done; else 0, the old file unchanged and errno telling why.
int write_state_file(const char* path, const void* data, size_t length);
