// Random-access files: arrays of fixed-length records addressed by record
// number, without header or index.  Record n (from 1) lies at (n-1) x LEN;
// its first 4 bytes (the field SNR) hold n, most significant byte first, and
// a slot that does not hold its own number counts as absent.  They carry the
// chained files, the path lock files and described RANDOM tables.
//
// Locks (multi-user mode only) are fcntl locks of the open file description,
// so that they hold between processes and between two opens in one process:
// the file lock (shared or exclusive) lies on one byte far beyond any record,
// position locks on the record's own bytes, so neither disturbs the other.
#pragma once

struct FileDes;

// Back-end handle of an open random-access file (FileDes::handle).
struct RandHandle {
    int fd;
};

// Opens "name" for reading and writing (reading only for READONLY files),
// creating it empty when it is missing (*created set; a read-only file must
// exist).  Then a shared or, with exclusive, an exclusive file lock; 4 when
// another opener holds it against us.  Failures to open or create are fatal
// (1000 + the system error number).
int RD_Open(FileDes* file, const char* name, int* created, int exclusive);
void RD_Close(FileDes* file);
// Reads record n into the buffer; with lock an exclusive position lock first
// (4 when another opener holds it).  3 when the record is absent.  A record
// that cannot be read whole is fatal.
int RD_Read(FileDes* file, long n, int lock);
// Writes the buffer as record n: 0, or 4 when the write fails.
int RD_Write(FileDes* file, long n);
// The number of the last slot (file size / LEN).
long RD_NoRecs(FileDes* file);

// File locks of an open file: 0 granted, 4 held against us by another opener.
int SetFileExclusiveLock(FileDes* file);
int SetFileNonExclusiveLock(FileDes* file);
void RD_Unlock(FileDes* file);
// Position locks: RD_Lockpos tries once (0 or 4), exlockpos waits until it
// gets the lock (0).  They are released by RD_Unlockpos / exunlockpos, by
// RD_Unlock (every lock of the file) and when the file is closed.
int RD_Lockpos(FileDes* file, long n);
int exlockpos(FileDes* file, long n);
void RD_Unlockpos(FileDes* file, long n);
void exunlockpos(FileDes* file, long n);
