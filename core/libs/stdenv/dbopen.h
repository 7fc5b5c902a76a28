// Opening a server's database at start: the tables are brought up to the
// installed record descriptions (DoConvert), compacted when the
// administrator left "compact_db.ctl" in the working directory, and opened.
// alpha's tables lie in "db" below its working directory; omega runs the
// same conversion and compaction over its own tables.
#pragma once

struct FileDes;

// The server's call-log line writer (alpha's and omega's writelog); while
// none is set the lines go to the standard error stream.
extern void (*db_writelog)(const char* text);

// A server's conversion step between two levels of a table whose physical
// layout stays the same (omega holds its own steps).
using DbConvertStep = void (*)(const char* file, int from, int to);

// When the file exists: deletes it and answers whether that succeeded;
// otherwise 0.
int check_and_delete(const char* path);

// Brings every path and file up to the installed description versions; a
// path or file whose stored version is newer than the descriptions ends the
// program (library errors 39 and 40).  step runs the level steps that are
// not a plain record copy; null changes nothing in them.
void DoConvert(DbConvertStep step = nullptr);
// The conversion step in progress: its two description sets.  A server's
// own step switches between them to read the old layout and write the new.
void SetOldDataBase();
void SetNewDataBase();
// Copies every record of the file from the old level's layout into a fresh
// file of the new level's and switches it in (RenameConvertFile).
void ConvertPhys(const char* file);
// Fills the new record from the old one field by field by name; fields
// without a counterpart of a compatible type keep their presets.
void CopyKnownFields(FileDes* old_file, FileDes* new_file);

// Compacts one table with the call-log and central-log lines of the server
// whose letter is given ('a' alpha, 'o' omega).
void compact_db_file(const char* table, char server);

// alpha's tables and their handles.
extern FileDes* UserFd;
extern FileDes* ReceiveFd;
extern FileDes* PoolFd;
extern FileDes* SendFd;
extern FileDes* ConfigFd;
extern FileDes* UserconfigFd;
// Starts the data library on "./db/", converts, compacts on request and
// opens USER, RECEIVE, POOL, SEND, CONFIG and USRCONF; true when all six
// opened.
bool OpenDat();
void CloseDat();
// alpha's level step of an unchanged layout: nothing to do.
void ConvertFile(const char* file, int from, int to);
