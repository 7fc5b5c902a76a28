// Chained files: many lists of fixed-size records (chains) in one
// random-access file.  A record of another file names its chain by the
// record number of the chain's header record (a KETTHEAD field, -1 for
// none).  Records freed by deletions are handed out again through a free
// list kept in record 1, the file header.
//
// The first 17 bytes of every record are the chain prefix (32-bit numbers,
// most significant byte first): own number, link 1, link 2, value 3, kind.
//   file header  "K": link 1 free-list head, link 2 slots handed out, -1
//   chain header "H": first element, last element, element count
//   element      "S": next element, previous element, -1
// A freed record keeps its kind; its link 1 is the next free record.
#pragma once

struct FileDes;

constexpr int KETT_PREFIX = 17;
constexpr char KETT_FILEHEAD = 'K';
constexpr char KETT_HEAD = 'H';
constexpr char KETT_ELEMENT = 'S';

// An open chain.
struct ChainHandle {
    FileDes* file;
    long header;    // record number of the chain header
    long first;     // record number of the first element, -1 when empty
    long last;      // record number of the last element, -1 when empty
    long count;     // number of elements
    long cur_index; // current element from 1, -1 when none
    long cur_rec;   // record number of the current element, -1 when none
};

// Opens the chain whose header is record header_rec; -1 makes a new empty
// chain.  A record that is not a chain header is library error 29.  The
// record buffer is left as it was.
void k_OpenHeader(FileDes* file, ChainHandle** handle, long header_rec);
// Releases the handle; the header record number to store in the
// KETTHEAD field.
long k_CloseHeader(ChainHandle** handle);
long k_Header(const ChainHandle* handle);
long k_NoRecs(const ChainHandle* handle);

// Element i (1 to the count) into the record buffer.
void k_Read(ChainHandle* handle, long i);
// True when element i (1 to the count) can be reached.
int k_Check(ChainHandle* handle, long i);
// The record buffer as element i: 1 to the count replace that element's
// data, count + 1 appends, 0 inserts before the first element.
void k_Write(ChainHandle* handle, long i);
// The record buffer as a new element i (1 to the count + 1); the elements
// from i on move up by one.
void k_InsBefore(ChainHandle* handle, long i);
// Removes element i (1 to the count); its record joins the free list.
void k_Delete(ChainHandle* handle, long i);
// Empties the chain; all its records join the free list at once.
void k_DelAll(ChainHandle* handle);
// Empties the chain, frees its header record too, releases the handle and
// answers -1 (the KETTHEAD value of no chain).
long k_DelKettClose(ChainHandle** handle);
// Empties target and copies the elements of source into it in order; both
// must lie in one file (library error 30).  The record buffer is kept.
void k_Copy(ChainHandle* source, ChainHandle* target);
// Presets the record buffer.
void k_LeerSatz(FileDes* file);

// Writes record 1 as a fresh file header (empty free list, one slot).
// Done when a chained file is created; an existing file without a header
// gets one at its first allocation.
void k_InitFile(FileDes* file);

// Prefix of a record in a buffer (exposed for the compaction and tests).
long kett_own(const char* record);
long kett_link1(const char* record);
long kett_link2(const char* record);
long kett_value3(const char* record);
char kett_kind(const char* record);
// Reads record n of a chained file into out (the file's record length)
// without touching the record buffer; false when the slot is absent.
bool kett_peek(FileDes* file, long n, char* out);
