/*
 * Redirects data paths to other directories by building a second file tree beside the loaded one.
 * CloneFileDes turns the filled entries of CloneArray into added, locked and version-checked
 * paths, then copies the active tree and gives each file on a redirected path a description of its
 * own. The other descriptions, and all field trees and key tables, stay shared with the source
 * tree, so removal must leave them alone. The records form a list, oldest first, against which ids
 * are checked.
 */
#include "datlib/dat_clone.h"

#include "datlib/dat_des.h"
#include "datlib/dat_err.h"
#include "datlib/dat_file.h"
#include "datlib/dat_path.h"
#include "datlib/dat_ver.h"

#include <cstdlib>
#include <cstring>

CloneRequest CloneArray[CLONE_REQUESTS];
CloneRecord* CloneRoot = nullptr;
int StoreClonePathArray[31];

namespace {

bool blank_dir(const char* dir) {
    for (const char* p = dir; *p != '\0'; ++p)
        if (*p != ' ') return false;
    return true;
}

void* must_alloc(size_t n) {
    void* p = calloc(1, n);
    if (p == nullptr) err__(34);
    return p;
}

// The request whose data path is n (1 to 5), redirected and ready; or null.
const CloneRequest* redirect_of(int path) {
    if (path < 1 || path > CLONE_REQUESTS) return nullptr;
    const CloneRequest& r = CloneArray[path - 1];
    return (!blank_dir(r.dir) && r.status == CLONE_READY) ? &r : nullptr;
}

// Members not set here stay zero from must_alloc, so the copy starts as not open even while the
// original is open. Field tree and keys are shared; realname is duplicated because free_clone_tree
// frees it.
FileDes* redirected_copy(const FileDes* orig, int path) {
    auto* f = static_cast<FileDes*>(must_alloc(sizeof(FileDes)));
    f->fields = orig->fields;
    f->type = orig->type;
    f->deslen = orig->deslen;
    f->len = orig->len;
    f->version = orig->version;
    f->path = path;
    f->keys = orig->keys;
    f->realname = orig->realname != nullptr ? strdup(orig->realname) : nullptr;
    f->readonly = orig->readonly;
    return f;
}

NamedNode* copy_tree(const NamedNode* node) {
    if (node == nullptr) return nullptr;
    auto* n = static_cast<NamedNode*>(must_alloc(sizeof(NamedNode)));
    memcpy(n->name, node->name, sizeof n->name);
    n->balance = node->balance;
    n->payload = node->payload;
    const FileDes* f = NodeFile(node);
    if (const CloneRequest* r = redirect_of(f->path)) n->payload = redirected_copy(f, r->path);
    n->left = copy_tree(node->left);
    n->right = copy_tree(node->right);
    return n;
}

// Frees the clone's nodes; its own FileDes are those on the added paths.
void free_clone_tree(NamedNode* node) {
    if (node == nullptr) return;
    free_clone_tree(node->left);
    free_clone_tree(node->right);
    FileDes* f = NodeFile(node);
    if (f->path > 5) {
        if (f->open) ShutFile(f);
        // The path is flagged rather than released, since several files can lie on it and the rest
        // may still be open.
        StoreClonePathArray[f->path] = 1;
        free(f->realname);
        free(f);
    }
    free(node);
}

// The id is compared with the list members before it is dereferenced, so a pointer to a record
// already freed is refused without being read.
bool valid_id(CloneId id) {
    for (CloneRecord* r = CloneRoot; r != nullptr; r = r->next)
        if (r == id) return r->self == r;
    return false;
}

void remove_all_clones() {
    while (CloneRoot != nullptr)
        UnCloneFileDes(CloneRoot);
}

// One request: its status, and the path it added (or -1).
int take_request(int i) {
    CloneRequest& r = CloneArray[i];
    r.path = -1;
    if (PathIsDuplicate(r.dir)) {
        r.status = CLONE_PATH_BUSY;
        return -1;
    }
    int p = AddPath(r.dir);
    if (p == -1) {
        r.status = CLONE_NO_ENTRY;
        return -1;
    }
    r.path = p;
    if (LockPath(p) != 0) {
        r.status = CLONE_PATH_BUSY;
        return p;
    }
    int have = GetPathVer(p);
    // Equality is tested first, so an expected version of 0 accepts a directory whose version is
    // 0; CLONE_NO_VERSION needs a nonzero expectation.
    if (GetPathDesVer(i + 1) == have) {
        MarkPath(p);
        r.status = CLONE_READY;
    } else {
        r.status = have != 0 ? CLONE_BAD_VERSION : CLONE_NO_VERSION;
        UnlockPath(p);
    }
    return p;
}

} // namespace

void InitCloneArray() {
    for (CloneRequest& r : CloneArray) {
        memset(r.dir, ' ', sizeof r.dir - 1);
        r.dir[sizeof r.dir - 1] = '\0';
        r.status = CLONE_NONE;
        r.path = -1;
    }
}

int CloneFileDes(CloneId* id) {
    int added[CLONE_REQUESTS];
    bool all_ready = true;
    for (int i = 0; i < CLONE_REQUESTS; ++i) {
        added[i] = -1;
        if (blank_dir(CloneArray[i].dir)) {
            CloneArray[i].path = i + 1;
            continue;
        }
        added[i] = take_request(i);
        if (CloneArray[i].status != CLONE_READY) all_ready = false;
    }
    if (!all_ready) {
        // One failure undoes the whole call, including paths that were ready; the statuses in
        // CloneArray remain and tell which request failed.
        for (int p : added) {
            if (p < 0) continue;
            UnlockPath(p);
            RemovePath(p);
        }
        return 2;
    }
    auto* rec = static_cast<CloneRecord*>(must_alloc(sizeof(CloneRecord)));
    rec->self = rec;
    rec->root = copy_tree(fileroot);
    CloneRecord** tail = &CloneRoot;
    // prev follows the walk and ends at the last record; for an empty list it keeps the null from
    // calloc.
    while (*tail != nullptr) {
        rec->prev = *tail;
        tail = &(*tail)->next;
    }
    *tail = rec;
    dat_remove_clones = remove_all_clones;
    SetFileRoot(rec->root);
    *id = rec;
    return 1;
}

void UnCloneFileDes(CloneId id) {
    memset(StoreClonePathArray, 0, sizeof StoreClonePathArray);
    if (CloneRoot == nullptr || !valid_id(id)) err__(68);
    free_clone_tree(id->root);
    // The active tree may be the one just freed, so the root goes back to the loaded tree before
    // anything else can use it.
    RestoreFileRoot();
    if (id->prev != nullptr)
        id->prev->next = id->next;
    else
        CloneRoot = id->next;
    if (id->next != nullptr) id->next->prev = id->prev;
    id->self = nullptr;
    free(id);
    for (int p = 0; p <= 30; ++p) {
        if (!StoreClonePathArray[p]) continue;
        UnlockPath(p);
        RemovePath(p);
    }
}

int GetCloneNr() {
    int n = 0;
    for (CloneRecord* r = CloneRoot; r != nullptr; r = r->next)
        ++n;
    return n;
}

CloneId GetCloneIdByNr(int n) {
    CloneRecord* r = CloneRoot;
    // Numbers start at 1; with two clones, n = 3 steps past the end and yields null.
    for (int i = 1; r != nullptr && i < n; ++i)
        r = r->next;
    return n >= 1 ? r : nullptr;
}

NamedNode* GetFileRootFromCloneNr(int n) {
    CloneId id = GetCloneIdByNr(n);
    return id != nullptr ? id->root : nullptr;
}

void SetFileRootByCloneId(CloneId id) {
    if (!valid_id(id)) err__(68);
    SetFileRoot(id->root);
}

void InitClone() {
    CloneRoot = nullptr;
}
