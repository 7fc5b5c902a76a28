// Data paths, path locks and critical paths.  Every described file lies on a
// numbered data path whose text (ending with a directory separator) is the
// directory prefix of its data file names.  A program marks the paths of its
// files as in use (a shared lock on the path's "lock.$$$"); conversion and
// compaction take a path for themselves (an exclusive lock), so that they
// cannot run while others use its files.  Locks exist in multi-user mode
// only.
#pragma once

struct FileDes;
struct NamedNode;

constexpr int PATH_COUNT = 31;     // path numbers 0 to 30
constexpr int PATH_TEXT_MAX = 250; // characters of a path text

struct PathEntry {
    int used;
    char text[PATH_TEXT_MAX + 1];
};
using PathTable = PathEntry[PATH_COUNT];
extern PathTable PathArray;

// Clears the whole table; sets entry n (0 to 30) to a copy of text.
void ClearPaths();
void SetPath(int n, const char* text);
// The text of path n; empty for a free entry or a number outside 0 to 30.
const char* GetPath(int n);

// Stores text in the first free entry from 6 to 30: its number, or -1.
int AddPath(const char* text);
void RemovePath(int n);
int PathIsDuplicate(const char* text);

// Path locks: per path the open lock file and whether it is held alone.
struct PathLock {
    FileDes* file; // the lock file's own description, not in the file tree
    int exclusive;
};
extern PathLock pathlocks[PATH_COUNT];

void InitPaths();
// Holds path n shared, waiting while another program holds it alone.
void MarkPath(int n);
void MarkPaths(NamedNode* tree);
// Takes path n alone: 0 taken (or not multi-user), else the result of the
// failed open (4 when the user gave up).
int LockPath(int n);
void UnlockPath(int n);
void UnlockPaths();

// Critical paths: per path the list of the entries opened around multi-file
// updates.  They lock nothing; they record which files are inside one.
struct CriticalPathEntry {
    CriticalPathEntry* self; // the entry's id
    char fileid[9];
    CriticalPathEntry* prev;
    CriticalPathEntry* next;
};
using CriticalPathId = CriticalPathEntry*;
extern CriticalPathEntry* CriticalPathArray[PATH_COUNT];

CriticalPathId EnterCriticalPath(const char* fileid);
void LeaveCriticalPath(const char* fileid, CriticalPathId id);
void InitCriticalPath();
void FreeCriticalPath(int n);
void ExitCriticalPath();
