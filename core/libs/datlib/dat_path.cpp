/*
 * Keeps the texts of the data paths, the open lock file of each path and the lists of files inside
 * critical paths, all in tables indexed by path number. SetPath must have stored a path's text
 * before MarkPath or LockPath runs, because the lock file name is built from it through GetPath. A
 * path lock lasts as long as its lock file stays open, so switching between shared and exclusive
 * means closing the file and opening it again.
 */
#include "datlib/dat_path.h"

#include "datlib/dat_des.h"
#include "datlib/dat_env.h"
#include "datlib/dat_err.h"
#include "datlib/dat_file.h"
#include "datlib/dat_rand.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

PathTable PathArray = {};
PathLock pathlocks[PATH_COUNT] = {};
CriticalPathEntry* CriticalPathArray[PATH_COUNT] = {};

namespace {

constexpr int first_added_path = 6;
constexpr int lock_record_len = 64;

bool valid(int n) {
    return n >= 0 && n < PATH_COUNT;
}

FileDes* make_lock_des() {
    auto* file = new FileDes{};
    file->type = FileType::RANDOM;
    file->len = lock_record_len;
    file->path = -1;
    return file;
}

void drop_lock_des(FileDes* file) {
    free(file->buffer);
    delete file;
}

// Opens the path's lock file, shared or exclusive, under the lock rules of
// mode; the path is recorded as held on success.
int open_lock_file(int n, int exclusive, int mode) {
    FileDes* file = make_lock_des();
    std::string name = std::string(GetPath(n)) + "lock.$$$";
    int result;
    // RD_Open closes the file when the lock is refused, so each turn starts from a fresh open;
    // lockcheck decides by mode whether another turn follows.
    do {
        int created;
        result = RD_Open(file, name.c_str(), &created, exclusive);
    } while (lockcheck(file, result, mode, 0));
    if (result != 0) {
        drop_lock_des(file);
        return result;
    }
    pathlocks[n] = {file, exclusive};
    return 0;
}

void release_lock_file(int n) {
    FileDes* file = pathlocks[n].file;
    if (file == nullptr) return;
    RD_Close(file);
    drop_lock_des(file);
    pathlocks[n] = {nullptr, 0};
}

int path_of(const char* fileid) {
    int path = LookUpFile(fileid)->path;
    if (path < 0 || path > MAXPATH) err__(64);
    return path;
}

void mark_file_path(NamedNode* node, void*) {
    MarkPath(NodeFile(node)->path);
}

} // namespace

void ClearPaths() {
    for (auto& entry : PathArray)
        entry = PathEntry{};
}

// Longer texts are cut to 250 characters. A null text is stored as an empty one, yet the entry
// still counts as used, so AddPath passes over it.
void SetPath(int n, const char* text) {
    if (!valid(n)) return;
    snprintf(PathArray[n].text, sizeof PathArray[n].text, "%s", text != nullptr ? text : "");
    PathArray[n].used = 1;
}

const char* GetPath(int n) {
    return valid(n) && PathArray[n].used ? PathArray[n].text : "";
}

int AddPath(const char* text) {
    for (int n = first_added_path; n < PATH_COUNT; ++n) {
        if (PathArray[n].used) continue;
        SetPath(n, text);
        return n;
    }
    return -1;
}

void RemovePath(int n) {
    if (!valid(n) || !PathArray[n].used) return;
    FreeCriticalPath(n);
    PathArray[n] = PathEntry{};
}

int PathIsDuplicate(const char* text) {
    for (const auto& entry : PathArray)
        if (entry.used && strcmp(entry.text, text) == 0) return 1;
    return 0;
}

// Forgets the locks without closing their files, so UnlockPaths has to come first when locks are
// held, as in ResetProg.
void InitPaths() {
    for (auto& lock : pathlocks)
        lock = PathLock{};
}

void MarkPath(int n) {
    if (!IsMultiUser || !valid(n)) return;
    if (pathlocks[n].file != nullptr && pathlocks[n].exclusive) UnlockPath(n);
    if (pathlocks[n].file != nullptr) return;
    open_lock_file(n, 0, 2);
}

void MarkPaths(NamedNode* tree) {
    WalkTree(tree, mark_file_path, nullptr);
}

int LockPath(int n) {
    if (!IsMultiUser) return 0;
    if (!valid(n)) err__(64);
    if (pathlocks[n].file != nullptr) {
        if (pathlocks[n].exclusive) return 0;
        // The lock belongs to the open file, so this program's own shared lock would refuse the
        // exclusive one; it has to go first. If the open then fails, the path is held in neither
        // way.
        UnlockPath(n);
    }
    return open_lock_file(n, 1, 1);
}

void UnlockPath(int n) {
    if (!IsMultiUser || !valid(n)) return;
    release_lock_file(n);
}

void UnlockPaths() {
    for (int n = 0; n < PATH_COUNT; ++n)
        UnlockPath(n);
}

CriticalPathId EnterCriticalPath(const char* fileid) {
    int path = path_of(fileid);
    auto* entry = new CriticalPathEntry{};
    entry->self = entry;
    snprintf(entry->fileid, sizeof entry->fileid, "%-8.8s", fileid);
    // link points at the field that will hold the new entry: the list head, or the next field of
    // the last entry. For an empty list the loop does not run and prev stays null.
    CriticalPathEntry** link = &CriticalPathArray[path];
    while (*link != nullptr) {
        entry->prev = *link;
        link = &(*link)->next;
    }
    *link = entry;
    return entry;
}

void LeaveCriticalPath(const char* fileid, CriticalPathId id) {
    int path = path_of(fileid);
    char padded[9];
    snprintf(padded, sizeof padded, "%-8.8s", fileid);
    CriticalPathEntry* entry = CriticalPathArray[path];
    // The id is compared with the listed entries before anything is read through it, so the id of
    // a deleted entry is not followed.
    while (entry != nullptr && entry != id)
        entry = entry->next;
    if (entry == nullptr) {
        if (DebugModeIsSet) err__(65);
        return;
    }
    if (strcmp(entry->fileid, padded) != 0) {
        if (DebugModeIsSet) err__(67);
        return; // another file's entry: left alone, as if not found
    }
    if (entry->prev != nullptr)
        entry->prev->next = entry->next;
    else
        CriticalPathArray[path] = entry->next;
    if (entry->next != nullptr) entry->next->prev = entry->prev;
    delete entry;
}

void InitCriticalPath() {
    for (auto& list : CriticalPathArray)
        list = nullptr;
}

void FreeCriticalPath(int n) {
    if (!valid(n)) return;
    CriticalPathEntry* entry = CriticalPathArray[n];
    while (entry != nullptr) {
        CriticalPathEntry* next = entry->next;
        delete entry;
        entry = next;
    }
    CriticalPathArray[n] = nullptr;
}

void ExitCriticalPath() {
    for (int n = 0; n < PATH_COUNT; ++n)
        FreeCriticalPath(n);
}
