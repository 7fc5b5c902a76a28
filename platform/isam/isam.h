// The ISAM kit: indexed files of fixed-length records with the C-ISAM-style
// calls.  A file "name" is the SQLite database "name.dat" (records by record
// number, one index table per key holding a byte-comparable form of the key,
// the key descriptions) and the lock file "name.idx", on which exclusive
// opens, shared opens and record locks are fcntl locks of the open file, so
// that they hold between processes.  Every change is one SQLite transaction
// in WAL mode: a crash loses no acknowledged write and leaves no index
// half-updated.
//
// Every call answers -1 on failure and leaves the reason in iserrno: an
// operating-system error number (below 100) or one of the codes below.
#pragma once

// Key descriptions.
constexpr int NPARTS = 8;        // parts per key
constexpr int MAXKEYSIZE = 255;  // bytes of all parts of one key
constexpr int MAXINDEXES = 32;   // keys per file
constexpr int MAXRECLEN = 32767; // record length

// Part types.  A part of INTTYPE, LONGTYPE or DOUBLETYPE may cover several
// values of its type (its length a multiple of 2, 4 or 8).
constexpr short CHARTYPE = 0;   // bytes, compared unsigned
constexpr short INTTYPE = 1;    // signed 16-bit, most significant byte first
constexpr short LONGTYPE = 2;   // signed 32-bit, most significant byte first
constexpr short DOUBLETYPE = 3; // double in the machine's own byte order
constexpr short ISDESC = 0x80;  // added to a part type: descending order

// Key flags.
constexpr short ISNODUPS = 0; // every key value once
constexpr short ISDUPS = 1;   // duplicates allowed, kept in insertion order

struct keypart {
    short kp_start; // byte offset in the record
    short kp_leng;  // length in bytes
    short kp_type;  // part type, plus ISDESC
};

struct keydesc {
    short k_flags;  // ISNODUPS or ISDUPS
    short k_nparts; // number of parts, 0 for reading by record number
    keypart k_part[NPARTS];
    short k_len; // total length; filled in by the kit
};

// Open modes: one access mode plus one lock mode.
constexpr int ISINPUT = 0x0000;
constexpr int ISOUTPUT = 0x0001;
constexpr int ISINOUT = 0x0002;
constexpr int ISMANULOCK = 0x0200; // shared open, record locks by ISLOCK reads
constexpr int ISEXCLLOCK = 0x0800; // nobody else may open the file
// The files may lie where they cannot be written: the lock file is opened
// for reading when it cannot be opened for writing; locks that need write
// access are then not taken (nobody can change such a file anyway).
constexpr int ISREADONLY = 0x8000;

// Read and start modes.
constexpr int ISFIRST = 0;
constexpr int ISLAST = 1;
constexpr int ISNEXT = 2;
constexpr int ISPREV = 3;
constexpr int ISCURR = 4;
constexpr int ISEQUAL = 5;
constexpr int ISGREAT = 6;
constexpr int ISGTEQ = 7;
constexpr int ISLOCK = 0x0100; // added to a read mode: lock the record read

// Error codes in iserrno besides the operating system's.
constexpr int EDUPL = 100;    // a key that allows no duplicates exists already
constexpr int ENOTOPEN = 101; // the descriptor is not an open file
constexpr int EBADARG = 102;  // bad argument (mode, length, record)
constexpr int EBADKEY = 103;  // bad key description, or no index with it
constexpr int ETOOMANY = 104; // too many open files or indexes
constexpr int EBADFILE = 105; // the file is damaged or not an ISAM file
constexpr int ENOTEXCL = 106; // the call needs an exclusively opened file
constexpr int ELOCKED = 107;  // the record is locked by another opener
constexpr int EKEXISTS = 108; // an index with this description exists
constexpr int EPRIMKEY = 109; // the primary index cannot be changed
constexpr int EENDFILE = 110; // beginning or end of the file reached
constexpr int ENOREC = 111;   // no record found
constexpr int ENOCURR = 112;  // no current record
constexpr int EFLOCKED = 113; // the file is locked by another opener
constexpr int EFNAME = 114;   // file name too long or empty
constexpr int EBADMEM = 116;  // memory exhausted

extern int iserrno;      // reason of the last failure
extern long isrecnum;    // record number of the last record read or written
extern int isreclen;     // record length of the file last opened or built
extern int issingleuser; // non-zero: no file or record locks at all

// Creates "name.dat" and "name.idx" with record length reclen and the
// primary key; the file stays open, exclusively, and further keys are added
// with isaddindex.  "name.dat" appears only at isclose, complete with all its
// keys: a builder that dies before leaves nothing under the name (and the
// next isbuild clears what it left).  An existing file gives EEXIST.
int isbuild(const char* name, int reclen, const keydesc* key, int mode);
// Adds a key to a file opened exclusively; existing records are indexed.
int isaddindex(int fd, const keydesc* key);
// Opens a file; a missing file gives ENOENT (2), a file locked against the
// mode EFLOCKED.  The primary key is the current index.
int isopen(const char* name, int mode);
// Closes the file and releases its locks.
int isclose(int fd);
// Writes what is written so far through to the disk.
int isflush(int fd);
// Selects the index whose description equals key (k_nparts 0: record number
// order) and positions on it: ISFIRST, ISLAST, ISEQUAL, ISGREAT or ISGTEQ on
// the first length bytes of the key in record (length 0: the whole key).
// The next ISNEXT or ISCURR read gives the record found.  ISFIRST and ISLAST
// succeed on an empty file too; the others give ENOREC when no record
// qualifies.
int isstart(int fd, const keydesc* key, int length, char* record, int mode);
// Reads a record into record by the current index: ISEQUAL, ISGREAT and
// ISGTEQ by the key in record, the others by position; plus ISLOCK to lock
// it (ELOCKED when another opener holds it).  The record read is current.
int isread(int fd, char* record, int mode);
// Inserts a record; it becomes the current record for iswrcurr only.
int iswrite(int fd, const char* record);
int iswrcurr(int fd, const char* record);
// Replaces the record with the same primary key: record and every index
// entry change in one transaction (ENOREC when there is none).
int isrewrite(int fd, const char* record);
// Replaces the current record (its primary key may change).
int isrewcurr(int fd, const char* record);
// Deletes the record with the primary key of record; or the current one.
int isdelete(int fd, const char* record);
int isdelcurr(int fd);
// Releases the record locks of this opener.
int isrelease(int fd);
// The file's change count, shared by every process that has it open and
// raised by each change: 0 and *count while no change is under way, -1
// while one is or when the file keeps no count.  The same count before
// and after a read means that nothing changed the file in between.
int ischangecount(int fd, unsigned long long* count);
// Reads the whole file once to see that the storage holds it undamaged:
// 0, or -1 with EBADFILE.
int isverify(int fd);
