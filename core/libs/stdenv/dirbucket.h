// The store's bucket layout (DIRBUCKET.cfg and the bucket subdirectories of
// the send, receive and pool areas), in the store directory docstore.h
// names (alpha's working directory).  alpha checks and converts the store
// at start; store_init prepares it at installation.
#pragma once

// Where progress and failures of the analysis are traced (nowhere until
// set); they go to the central log as well.
void dirbucket_set_trace(void (*trace)(const char* text));

// The bucket counts of DIRBUCKET.cfg: 0, or the error of dirbucket_read.
int dir_bucket_init(long* s, long* e, long* p);
// Rewrites area's line with count and the time (the pool's also marks the
// signature layout done): 0, 24 for a bad area or count, 10 when the file
// cannot be read or written.
int dir_bucket_write(int area, long count);
// Brings every area to its wanted count (-1 keeps it), converts the pool's
// signatures when DIRBUCKET.cfg says they are not yet in place, and checks
// every area's subdirectories: 0, 12 without DIRBUCKET.cfg, 32 when it
// cannot be read, 24 for a bad count, else the failing step's code.
int analyse_bucket(long s, long e, long p);
