// ISAM adapter: the only code that calls the ISAM kit.  It turns a file's
// key description into the kit's, creates missing files with all their
// indexes, maps reads and writes to kit calls and the kit's errors to
// results (0 done, 3 not found or end of file, 4 locked) or to fatal library
// errors (the kit's code, or the system error number + 1000).
//
// The last byte of every record (offset LEN-1) is its marker byte: 0 a real
// record, 1 a placeholder left by a locking read of a key that has no record,
// which reserves that key for the reader.  Readers treat placeholders as
// absent.
#pragma once

#include <cstddef>

struct FileDes;

// Back-end handle of an open ISAM file (FileDes::handle while open).
struct IsamHandle {
    int current_key; // key selected as the kit's index, -1 after opening
    int isfd;        // the kit's descriptor
    int reclen = 0;  // the record length the kit holds for the file
};

// Longest record the adapter handles.
constexpr int IS_MAXRECLEN = 4096;

// Library start and end: the kit locks nothing unless the library runs
// multi-user (IS_MULTIUSER=TRUE).
void IS_Start();
void IS_End();

// Opens the file "name" (the data file name without extension), creating it
// with all its indexes when it does not exist (*created set).  A non-zero
// mode opens exclusively.  0 opened, 4 locked by another opener.
int IS_Open(FileDes* file, const char* name, int* created, int mode);
void IS_Close(FileDes* file);
// Whether the open file is the one its description names and is whole:
// its record length and every key as described, its storage undamaged.
// 0, or 1 with the reason in why.
int IS_Verify(FileDes* file, char* why, size_t size);
void IS_Flush(FileDes* file);

// Writes the record buffer; a record with the same primary key is replaced
// in one step.  0, or 4 when that record is locked.
int IS_Write(FileDes* file);
int IS_ReWrite(FileDes* file);

// Deletes the record with the buffer's primary key; a missing one counts as
// deleted.  0, or 4 when it is locked.
int IS_Del(FileDes* file);
int IS_DelCur(FileDes* file);

// Reads the record whose key n equals the buffer's; lock non-zero takes a
// record lock (reserving a missing key of key 1 with a placeholder).
// 0 found, 3 not found, 4 locked.
int IS_Read(FileDes* file, int n, int lock);
// The same without lock; the buffer is left as it was.
int IS_Exist(FileDes* file, int n);

// The file's change count (ischangecount): 0 and *count while no change is
// under way, -1 otherwise.
int IS_ChangeCount(FileDes* file, unsigned long long* count);

// Reads in the order of key n, skipping placeholders; never lock.
// 0 found, 3 not found or end of file.
int IS_Readgen(FileDes* file, int n);
int IS_Readfirst(FileDes* file, int n);
int IS_Readlast(FileDes* file, int n);
int IS_Readnext(FileDes* file, int n);
int IS_Readprev(FileDes* file, int n);

// Releases the record locks taken by locking reads.
void IS_Unlockall(FileDes* file);
