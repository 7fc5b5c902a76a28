// Record file access: open and close described files by id, read by key or
// in key order, write and delete, random-access reads and writes by record
// number, and typed access to the fields of the record buffer by name.
// Locks are met in one place (lockcheck), which turns a "locked" result into
// a message, a question, a pause or an answer by the caller's LockWaitMode.
#pragma once

#include "datlib/dat_des.h"

// Results of the record operations.
using DatResult = int;
constexpr DatResult DAT_OK = 0;
constexpr DatResult DAT_ISOPEN = 1;   // Open: the file is open already
constexpr DatResult DAT_NOTFOUND = 3; // no such record, or end of file
constexpr DatResult DAT_LOCKED = 4;   // locked by another process
constexpr DatResult DAT_NOSPACE = 5;  // a write found the storage full; nothing changed
constexpr DatResult DAT_DAMAGED = 6;  // Open: the storage holds no readable file of this kind

// What to do on a lock: 0 report and give up, 1 ask the user, 2 show the
// lock for a second and try again, 3 try again every second.  For Open and
// the ISAM reads a non-zero mode also means exclusive opening and locking
// reads.
using LockWaitMode = int;

// Pad-with-blanks switch for STRING fields (on from program start).
extern int pad_blank;
int PadBlank(int flag);
int PadBlankStatus();

// The window system hands in its lock dialogues here; without them the
// library writes the message to the standard output.  question answers
// non-zero for "try again"; notice shows the message for one second.
extern int (*dat_lock_question)(const char* message);
extern void (*dat_lock_notice)(const char* message);

// Meets a result of a back end: answers non-zero when the operation should
// be tried again.  kind 0 a file lock, 1 a record lock.
int lockcheck(FileDes* file, DatResult result, LockWaitMode mode, int kind);

// Data file names are built by DataFileName and version files written by
// SetVersion (dat_ver.h).

DatResult Open(const char* id, FileDes** file, LockWaitMode mode);
// Whether an open record file is the one its description names and whole
// (record length, keys, storage): 0, or 1 with the reason in why.
int VerifyFile(FileDes* file, char* why, size_t size);
void ShutFile(FileDes* file);
void FlushFile(FileDes* file);
void CheckOpen(NamedNode* tree);
void SetRealName(const char* id, const char* name);
void UnsetRealName(const char* id);

// ISAM records; key numbers from 1, key 1 the primary key.
DatResult ReadIndex(FileDes* file, int n, LockWaitMode mode);
DatResult ReadKey(FileDes* file, int n, LockWaitMode mode);
DatResult ExistIndex(FileDes* file, int n);
DatResult ExistKey(FileDes* file, int n);
DatResult ReadGen(FileDes* file, int n);
DatResult ReadFirst(FileDes* file, int n);
DatResult ReadLast(FileDes* file, int n);
DatResult ReadNext(FileDes* file, int n);
DatResult ReadPrev(FileDes* file, int n);
DatResult WriteKey(FileDes* file);
// A write whose failure nobody could be told of (conversions, compaction):
// a full disk ends the program as damage does, before the old file is
// given up.
void WriteKeyOrEnd(FileDes* file);
DatResult RewriteCurrentKey(FileDes* file);
DatResult DeleteKey(FileDes* file);
DatResult DeleteCurrentKey(FileDes* file);
void UnlockAll(FileDes* file);
void PreVals(FileDes* file);
// Key n's segment bytes, in segment order (out: at least 121 bytes);
// answers their count.
int StoreKeyToStr(FileDes* file, int n, char* out);
void LoadKeyFromStr(FileDes* file, int n, const char* text);

// Random-access records.
DatResult GetPos(FileDes* file, long n, LockWaitMode mode);
DatResult PutPos(FileDes* file, long n, LockWaitMode mode);
long NoRecs(FileDes* file);

// Fields of the record buffer, element i from 1.
void s_int(FileDes* file, const char* field, int i, int value);
int l_int(FileDes* file, const char* field, int i);
void l_intstr(FileDes* file, const char* field, int i, char* out);
void l_intstrf(FileDes* file, const char* field, int i, const char* mask, char* out);
void s_long(FileDes* file, const char* field, int i, long value);
long l_long(FileDes* file, const char* field, int i);
void l_longstr(FileDes* file, const char* field, int i, char* out);
void l_longstrf(FileDes* file, const char* field, int i, const char* mask, char* out);
void s_real(FileDes* file, const char* field, int i, double value);
double l_real(FileDes* file, const char* field, int i);
void l_realstr(FileDes* file, const char* field, int i, char* out);
void l_realstrf(FileDes* file, const char* field, int i, const char* mask, char* out);
void s_Char(FileDes* file, const char* field, int i, char value);
char l_char(FileDes* file, const char* field, int i);
void s_str(FileDes* file, const char* field, int i, const char* value);
void l_str(FileDes* file, const char* field, int i, char* out);
void s_date(FileDes* file, const char* field, int i, long ddmmyy);
long l_date(FileDes* file, const char* field, int i);
void l_datestr(FileDes* file, const char* field, int i, char* out);
void s_time(FileDes* file, const char* field, int i, long value);
long l_time(FileDes* file, const char* field, int i);
void l_timestr(FileDes* file, const char* field, int i, char* out);
void s_kettheader(FileDes* file, const char* field, int i, long header);
long l_kettheader(FileDes* file, const char* field, int i);
void l_numstr(FileDes* file, const char* field, int i, char* out);
void l_numstrf(FileDes* file, const char* field, int i, const char* mask, char* out);
void l_nummask(FileDes* file, const char* field, int i, char* out);

// Spare record buffers of a file's record length.
void GetBuff(FileDes* file, char** buffer);
void CopyToBuff(FileDes* file, char* buffer);
void CopyFromBuff(FileDes* file, const char* buffer);
void ReleaseBuff(FileDes* file, char** buffer);

// The open queue: files opened together and closed together.
struct OpenQueEntry {
    OpenQueEntry* self; // the queue's handle is its first entry
    char id[NAMEDID_LEN + 1];
    LockWaitMode mode;
    int opened;
    int reopen;
    FileDes* file;
    OpenQueEntry* next;
};
using OpenQueId = OpenQueEntry*;
void InitOpenQue();
void PutOpenQue(const char* id, FileDes** file, LockWaitMode mode);
DatResult OpenQued(OpenQueId* handle);
void CloseQued(OpenQueId* handle);
