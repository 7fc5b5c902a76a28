// File-tree clones: the described files of data paths 1 to 5 redirected
// to other directories.  A clone is a copy of the active file tree in which
// the redirected files have descriptions of their own; it is the active tree
// until it is removed.  ExitFileSys removes every clone.
#pragma once

struct NamedNode;

constexpr int CLONE_REQUESTS = 5;

// Status of a clone request.
enum CloneStatus {
    CLONE_NONE = 0,
    CLONE_READY = 1,       // redirected, verified and in use
    CLONE_NO_VERSION = 3,  // the directory holds no PATHCONV.ver (version 0)
    CLONE_PATH_BUSY = 4,   // already a path, or cannot be taken exclusively
    CLONE_BAD_VERSION = 5, // the directory's data version is not the expected one
    CLONE_NO_ENTRY = 6,    // no free path entry
};

// Entry i asks to redirect data path i+1.
struct CloneRequest {
    char dir[251]; // blank for no redirection; ends with a separator
    int status;
    int path; // path number in use for it
};
extern CloneRequest CloneArray[CLONE_REQUESTS];

struct CloneRecord {
    CloneRecord* self; // a valid id refers to itself
    NamedNode* root;   // the clone's file tree
    CloneRecord* prev;
    CloneRecord* next;
};
using CloneId = CloneRecord*;
extern CloneRecord* CloneRoot;

// Release flags of the paths of the clone being removed.
extern int StoreClonePathArray[31];

void InitCloneArray();
// 1 and the new clone's id when every non-blank request could be
// redirected; 2 otherwise, with every path added by the call removed.
int CloneFileDes(CloneId* id);
// Closes the clone's redirected files, frees its tree, makes the tree loaded
// at start active again and releases its paths.  An id that is not a clone
// is library error 68.
void UnCloneFileDes(CloneId id);
int GetCloneNr();
CloneId GetCloneIdByNr(int n);
NamedNode* GetFileRootFromCloneNr(int n);
void SetFileRootByCloneId(CloneId id);
void InitClone();
