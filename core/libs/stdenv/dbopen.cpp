#include "stdenv/dbopen.h"

#include "datlib/dat_des.h"
#include "datlib/dat_err.h"
#include "datlib/dat_file.h"
#include "datlib/dat_path.h"
#include "datlib/dat_start.h"
#include "datlib/dat_sys.h"
#include "datlib/dat_ver.h"
#include "proto/logclient.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

void (*db_writelog)(const char* text) = nullptr;

namespace {

// The description sets loaded for a conversion, by description version,
// and the two of the step in progress.
struct Conversion {
    NamedNode* start_tree = nullptr;
    NamedNode* start_orig = nullptr;
    std::map<int, NamedNode*> sets;
    NamedNode* old_set = nullptr;
    NamedNode* new_set = nullptr;
};
Conversion conv;

void writelog(const char* text) {
    if (db_writelog != nullptr)
        db_writelog(text);
    else
        fprintf(stderr, "%s\n", text);
}

NamedNode* load_set(int version) {
    auto it = conv.sets.find(version);
    if (it != conv.sets.end()) return it->second;
    char name[512];
    snprintf(name, sizeof name, "%sFILE%d.DES", filedespath, version);
    NamedNode* tree = ParseFileDes(name);
    conv.sets[version] = tree;
    return tree;
}

void release_sets() {
    for (auto& [version, tree] : conv.sets) {
        CheckOpen(tree);
        FreeFileTree(tree);
    }
    conv.sets.clear();
    conv.old_set = conv.new_set = nullptr;
    fileroot_orig = conv.start_orig;
    SetFileRoot(conv.start_tree);
}

[[noreturn]] void stop_newer(int code) {
    minor_err__(code);
    EndProg();
}

struct PathFiles {
    int path;
    std::vector<std::string> names;
};

std::vector<std::string> files_on_path(int path) {
    PathFiles pf{path, {}};
    WalkTree(
        conv.start_tree,
        [](NamedNode* node, void* ctx) {
            auto* p = static_cast<PathFiles*>(ctx);
            if (NodeFile(node)->path == p->path) p->names.push_back(node->name);
        },
        &pf);
    return pf.names;
}

// The step in progress, for the display of interactive programs.
struct Step {
    int path = 0, from = 0, to = 0;
} shown;

void show_step(const char* file, long record) {
    if (!WindowSystemInitialized || dat_start_hooks.progress_show == nullptr) return;
    char line[128];
    snprintf(line, sizeof line, "path %d  %-8s  %d -> %d  record %ld", shown.path, file, shown.from,
             shown.to, record);
    dat_start_hooks.progress_show(line);
}

// One file, level by level from its stored version to its description's.
void CheckConvert(const char* file, DbConvertStep step) {
    SetFileRoot(conv.start_tree);
    int stored = DAT_GetVersion(file);
    int described = GetFileDesVersion(file);
    if (stored < 0) return;
    if (stored > described) stop_newer(40);
    if (stored == described) return;
    CriticalPathId cp = EnterCriticalPath(file);
    for (int v = stored; v < described; ++v) {
        int ignored, physical;
        conv.old_set = load_set(GetFileDesVer(file, v, &ignored));
        conv.new_set = load_set(GetFileDesVer(file, v + 1, &physical));
        shown = {LookUpFile(file)->path, v, v + 1};
        show_step(file, 0);
        if (physical == 1)
            ConvertPhys(file);
        else if (step != nullptr)
            step(file, v, v + 1);
        SetFileRoot(conv.start_tree);
        // Each step done is recorded at once: a server's own steps rewrite
        // records in place and must not run twice, neither after a crash
        // nor when a later release converts the path again.
        if (DAT_GetVersion(file) < v + 1) SetVersion(file, v + 1);
    }
    LeaveCriticalPath(file, cp);
}

bool same_kind(FieldType a, FieldType b) {
    auto longish = [](FieldType t) {
        return t == FieldType::LONGINT || t == FieldType::DATE || t == FieldType::TIME;
    };
    return a == b || (longish(a) && longish(b));
}

struct FieldCopy {
    FileDes* old_file;
    FileDes* new_file;
};

void copy_field(const char* name, FieldDes* nf, FileDes* of_file, FileDes* nf_file) {
    NamedNode* on = FindKey(name, of_file->fields);
    if (on == nullptr) return;
    FieldDes* of = NodeField(on);
    if (!same_kind(of->type, nf->type) || nf->type == FieldType::KETTHEAD) return;
    const char* ob = of_file->buffer;
    char* nb = nf_file->buffer;
    int count = std::min(of->times, nf->times);
    for (int i = 1; i <= count; ++i) {
        switch (nf->type) {
        case FieldType::INT:
            BStoreInt(BLoadInt(ob, of->offset, i), nb, nf->offset, i);
            break;
        case FieldType::REAL:
            BStoreReal(BLoadReal(ob, of->offset, i), nb, nf->offset, i);
            break;
        case FieldType::CHAR:
            BStoreChar(BLoadChar(ob, of->offset, i), nb, nf->offset, i);
            break;
        case FieldType::STRING: {
            char* to = nb + nf->offset + (i - 1) * nf->size;
            const char* from = ob + of->offset + (i - 1) * of->size;
            int n = std::min(of->size, nf->size);
            memcpy(to, from, static_cast<size_t>(n));
            memset(to + n, ' ', static_cast<size_t>(nf->size - n));
            break;
        }
        default: // LONGINT, DATE, TIME
            BStoreLong(BLoadLong(ob, of->offset, i), nb, nf->offset, i);
            break;
        }
    }
}

[[noreturn]] void rename_failed() {
    err__(1000 + (errno != 0 ? errno : 5));
}

} // namespace

int check_and_delete(const char* path) {
    if (access(path, F_OK) != 0) return 0;
    return unlink(path) == 0 ? 1 : 0;
}

void SetOldDataBase() {
    if (conv.old_set != nullptr) SetFileRoot(conv.old_set);
}

void SetNewDataBase() {
    if (conv.new_set != nullptr) SetFileRoot(conv.new_set);
}

void CopyKnownFields(FileDes* old_file, FileDes* new_file) {
    PreVals(new_file);
    FieldCopy fc{old_file, new_file};
    WalkTree(
        new_file->fields,
        [](NamedNode* node, void* ctx) {
            auto* c = static_cast<FieldCopy*>(ctx);
            copy_field(node->name, NodeField(node), c->old_file, c->new_file);
        },
        &fc);
}

void ConvertPhys(const char* file) {
    printf("ConvertPhys %s\n", file);
    fflush(stdout);
    SetOldDataBase();
    FileDes* o = nullptr;
    if (Open(file, &o, 0) > 1) err__(32);
    SetNewDataBase();
    SetRealName(file, "CONVERT");
    // Whatever an interrupted attempt left under the name is thrown away.
    EraseFile(file);
    FileDes* n = nullptr;
    if (Open(file, &n, 0) != 0) err__(32);
    if (o->type == FileType::ISAM) {
        long copied = 0;
        for (int r = ReadFirst(o, 1); r == 0; r = ReadNext(o, 1)) {
            show_step(file, ++copied);
            CopyKnownFields(o, n);
            WriteKeyOrEnd(n);
        }
    } else {
        long count = NoRecs(o);
        for (long i = 1; i <= count; ++i) {
            if (GetPos(o, i, 0) != 0) continue;
            show_step(file, i);
            CopyKnownFields(o, n);
            // The chain prefix (own number, links, kind) is what holds a
            // chained file together; it moves unchanged.
            if (o->type == FileType::KETT) memcpy(n->buffer, o->buffer, 17);
            PutPos(n, i, 0);
        }
    }
    FlushFile(n);
    UnsetRealName(file);
    ShutFile(o);
    ShutFile(n);
    // The old file stays whole until the new one is complete and synced.
    if (RenameConvertFile(file) != 0) rename_failed();
}

void DoConvert(DbConvertStep step) {
    conv.start_tree = fileroot;
    conv.start_orig = fileroot_orig;
    bool marked[6] = {};
    for (int p = 0; p <= 5; ++p) {
        if (!PathIsUsedInFileDes(p, conv.start_tree)) continue;
        FinishConvertSwitch(p);
        int want = GetPathDesVer(p), have = GetPathVer(p);
        if (want < 0) continue;
        if (have > want) stop_newer(39);
        if (have < want) marked[p] = true;
    }
    for (int p = 0; p <= 5; ++p) {
        if (!marked[p]) continue;
        if (LockPath(p) != 0) EndProg();
        int want = GetPathDesVer(p), have = GetPathVer(p);
        if (have > want) stop_newer(39);
        if (have < want) {
            for (const std::string& file : files_on_path(p))
                CheckConvert(file.c_str(), step);
            SetPathVer(p, want);
        }
        release_sets();
        UnlockPath(p);
        MarkPath(p);
    }
}

void compact_db_file(const char* table, char server) {
    char line[128];
    snprintf(line, sizeof line, "compacting %s data base ...", table);
    writelog(line);
    writef_log(2, 14, "$%c_compact_db_start:: %s", server, table);
    CompactIsam(table);
    writelog("... compacting done");
    writef_log(2, 14, "$%c_compact_db_done:: %s", server, table);
}
