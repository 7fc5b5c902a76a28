#include "datlib/dat_kcomp.h"

#include "datlib/dat_des.h"
#include "datlib/dat_err.h"
#include "datlib/dat_file.h"
#include "datlib/dat_kett.h"
#include "datlib/dat_path.h"
#include "datlib/dat_rand.h"
#include "datlib/dat_start.h"
#include "datlib/dat_sys.h"
#include "datlib/dat_ver.h"
#include "datlib/systexte.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct KettField {
    std::string name; // the KETTHEAD field
    int times;
    std::string kfile; // its chained file
};

// A referring record: ISAM (key bytes), RANDOM (record number) or a chain
// element (old header and element index).
struct Referrer {
    std::string rfile;
    std::string rkey;
    long rpos = -1;
    long rhdr = -1;
};

struct Run {
    int path;
    FileDes* p1 = nullptr;
    FileDes* p2 = nullptr;
    long done = 0, valid = 0, bad = 0, broken = 0, uniq = 0;
    std::string current;
    std::vector<FileDes*> opened; // files this run opened and must close
};

std::string cut(const char* id) {
    std::string s;
    for (int i = 0; i < NAMEDID_LEN && id[i] != '\0' && id[i] != ' '; ++i)
        s += id[i];
    return s;
}

void show(Run& run) {
    if (!WindowSystemInitialized || dat_start_hooks.progress_show == nullptr) return;
    std::string line = txt_compact_head;
    line.resize(58, ' ');
    auto put = [&](int column, const std::string& text) {
        line.replace(static_cast<size_t>(column - 1), text.size(), text);
    };
    char num[16];
    put(8, (run.current + "        ").substr(0, 8));
    snprintf(num, sizeof num, "%6ld", run.done);
    put(18, num);
    snprintf(num, sizeof num, "%6ld", run.valid);
    put(34, num);
    snprintf(num, sizeof num, "%6ld", run.bad);
    put(49, num);
    dat_start_hooks.progress_show(line.c_str());
}

FileDes* open_file(Run& run, const char* id) {
    FileDes* f = nullptr;
    int r = Open(id, &f, 0);
    if (r == 0)
        run.opened.push_back(f);
    else if (r != 1)
        err__(62);
    return f;
}

void close_file(Run& run, FileDes* f) {
    for (auto it = run.opened.begin(); it != run.opened.end(); ++it) {
        if (*it != f) continue;
        ShutFile(f);
        run.opened.erase(it);
        return;
    }
}

struct FieldScan {
    int path;
    std::vector<KettField>* out;
};

// The KETTHEAD fields of a file whose chained file lies on the path.
std::vector<KettField> kett_fields(FileDes* f, int path) {
    std::vector<KettField> out;
    FieldScan scan{path, &out};
    WalkTree(
        f->fields,
        [](NamedNode* node, void* ctx) {
            auto* s = static_cast<FieldScan*>(ctx);
            FieldDes* fd = NodeField(node);
            if (fd->type != FieldType::KETTHEAD || fd->mask == nullptr) return;
            NamedNode* target = FindKey(cut(fd->mask).c_str(), fileroot);
            if (target == nullptr) return;
            FileDes* k = NodeFile(target);
            if (k->type != FileType::KETT || k->path != s->path) return;
            s->out->push_back({node->name, fd->times, cut(fd->mask)});
        },
        &scan);
    return out;
}

bool is_header(Run& run, const std::string& kfile, long rec) {
    FileDes* k = open_file(run, kfile.c_str());
    std::vector<char> r(static_cast<size_t>(k->len));
    // A freed header keeps its kind; its count of -1 tells it from a chain.
    return kett_peek(k, rec, r.data()) && kett_kind(r.data()) == KETT_HEAD &&
           kett_value3(r.data()) >= 0;
}

// PATCH1 record of (kfile, old) into its buffer; 0 when it exists.
int find_chain(Run& run, const std::string& kfile, long old) {
    PreVals(run.p1);
    s_str(run.p1, "KFILE", 1, kfile.c_str());
    s_long(run.p1, "OLD", 1, old);
    return ReadKey(run.p1, 1, 0);
}

long new_header_of(Run& run, const std::string& kfile, long old) {
    if (find_chain(run, kfile, old) != 0) err__(62);
    return l_long(run.p1, "NEW", 1);
}

void note_reference(Run& run, const KettField& kf, int idx, long head, const Referrer& from) {
    bool exists = find_chain(run, kf.kfile, head) == 0;
    if (!exists) {
        PreVals(run.p1);
        s_str(run.p1, "KFILE", 1, kf.kfile.c_str());
        s_long(run.p1, "OLD", 1, head);
    }
    FileDes* k = LookUpFile(kf.kfile.c_str());
    if (kett_fields(k, run.path).empty()) s_int(run.p1, "VISIT", 1, 0);
    WriteKeyOrEnd(run.p1);

    PreVals(run.p2);
    s_long(run.p2, "UNIQ", 1, ++run.uniq);
    s_str(run.p2, "KFILE", 1, kf.kfile.c_str());
    s_str(run.p2, "RFILE", 1, from.rfile.c_str());
    s_str(run.p2, "RFIELD", 1, kf.name.c_str());
    s_int(run.p2, "RIDX", 1, idx);
    FieldDes* rkey = LookUpField(run.p2->fields, "RKEY");
    size_t n = std::min(from.rkey.size(), static_cast<size_t>(rkey->size));
    memcpy(run.p2->buffer + rkey->offset, from.rkey.data(), n);
    s_long(run.p2, "RPOS", 1, from.rpos);
    s_long(run.p2, "RHDR", 1, from.rhdr);
    WriteKeyOrEnd(run.p2);
    run.valid += 1;
}

// Checks the references of the record in f's buffer; clears bad ones.
// True when the record was changed and must be written back.
bool scan_record(Run& run, FileDes* f, const std::vector<KettField>& fields, const Referrer& from) {
    bool changed = false;
    std::vector<char> keep(f->buffer, f->buffer + f->len);
    for (const KettField& kf : fields) {
        for (int i = 1; i <= kf.times; ++i) {
            long head = BLoadLong(keep.data(), LookUpField(f->fields, kf.name.c_str())->offset, i);
            if (head == -1) continue;
            if (is_header(run, kf.kfile, head)) {
                note_reference(run, kf, i, head, from);
            } else {
                BStoreLong(-1, keep.data(), LookUpField(f->fields, kf.name.c_str())->offset, i);
                run.bad += 1;
                changed = true;
            }
        }
    }
    memcpy(f->buffer, keep.data(), keep.size());
    return changed;
}

std::string key_bytes(FileDes* f) {
    char key[256];
    StoreKeyToStr(f, 1, key);
    int len = 0;
    for (int s = 0; s < f->keys->key[0].nsegs; ++s)
        len += f->keys->key[0].seg[s].length;
    return std::string(key, static_cast<size_t>(len));
}

void collect_isam(Run& run, FileDes* f, const char* id, const std::vector<KettField>& fields) {
    // Records to clear are written after the scan, so that the scan's order
    // is never disturbed by its own writes.
    std::vector<std::vector<char>> fixes;
    for (int r = ReadFirst(f, 1); r == 0; r = ReadNext(f, 1)) {
        run.done += 1;
        Referrer from{id, key_bytes(f)};
        if (scan_record(run, f, fields, from)) fixes.emplace_back(f->buffer, f->buffer + f->len);
        show(run);
    }
    for (const auto& rec : fixes) {
        memcpy(f->buffer, rec.data(), rec.size());
        WriteKeyOrEnd(f);
    }
}

void collect_random(Run& run, FileDes* f, const char* id, const std::vector<KettField>& fields) {
    long count = NoRecs(f);
    for (long n = 1; n <= count; ++n) {
        if (GetPos(f, n, 0) != 0) continue;
        run.done += 1;
        Referrer from{id, "", n};
        if (scan_record(run, f, fields, from)) PutPos(f, n, 0);
        show(run);
    }
}

struct Collect {
    Run* run;
};

void collect_references(Run& run) {
    Collect c{&run};
    WalkTree(
        fileroot,
        [](NamedNode* node, void* ctx) {
            Run& run = *static_cast<Collect*>(ctx)->run;
            FileDes* f = NodeFile(node);
            if (f->path != run.path || f->type == FileType::KETT) return;
            std::vector<KettField> fields = kett_fields(f, run.path);
            if (fields.empty()) return;
            run.current = node->name;
            FileDes* open = open_file(run, node->name);
            if (f->type == FileType::ISAM)
                collect_isam(run, open, node->name, fields);
            else
                collect_random(run, open, node->name, fields);
        },
        &c);
}

// The first PATCH1 record still to visit, found through key 2.
bool next_to_visit(Run& run, std::string* kfile, long* old) {
    PreVals(run.p1);
    s_int(run.p1, "VISIT", 1, 1);
    s_str(run.p1, "KFILE", 1, "");
    s_long(run.p1, "OLD", 1, LONG_MIN);
    if (ReadGen(run.p1, 2) != 0 || l_int(run.p1, "VISIT", 1) != 1) return false;
    char k[256];
    l_str(run.p1, "KFILE", 1, k);
    *kfile = cut(k);
    *old = l_long(run.p1, "OLD", 1);
    return true;
}

void follow_chains(Run& run) {
    std::string kfile;
    long old;
    while (next_to_visit(run, &kfile, &old)) {
        run.current = kfile;
        FileDes* k = open_file(run, kfile.c_str());
        std::vector<KettField> fields = kett_fields(k, run.path);
        ChainHandle* h = nullptr;
        k_OpenHeader(k, &h, old);
        for (long i = 1; i <= k_NoRecs(h); ++i) {
            if (!k_Check(h, i)) {
                run.broken += 1;
                break;
            }
            k_Read(h, i);
            Referrer from{kfile, "", i, old};
            if (scan_record(run, k, fields, from)) k_Write(h, i);
        }
        k_CloseHeader(&h);
        if (find_chain(run, kfile, old) != 0) err__(62);
        s_int(run.p1, "VISIT", 1, 0);
        WriteKeyOrEnd(run.p1);
        show(run);
    }
}

std::string data_name(const char* id) {
    char name[256];
    DataFileName(LookUpFile(id), id, name);
    return name;
}

std::string copy_name(const std::string& name) {
    std::string copy = name;
    size_t base = copy.rfind('/');
    base = base == std::string::npos ? 0 : base + 1;
    if (base < copy.size()) copy[base] = '_';
    return copy;
}

void fsync_name(const std::string& name) {
    int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

struct Target {
    FileDes* old = nullptr;
    FileDes fresh{};
    std::string name;
};

void step(const char* name) {
    if (kett_compaction_step != nullptr) kett_compaction_step(name);
}

std::string dir_of(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : name.substr(0, slash + 1);
}

// The copy is complete and on the disk; it replaces the old file only once
// the journal names it (swap_files).
void finish_target(Run& run, Target& t, std::vector<std::string>* copied) {
    if (t.old == nullptr) return;
    RD_Close(&t.fresh);
    close_file(run, t.old);
    if (t.old->open) ShutFile(t.old);
    fsync_name(copy_name(t.name));
    copied->push_back(t.name);
    t.old = nullptr;
}

// ---- the journal of the swap and the reference rewrites
//
// "<path>KCOMP.JNL": a line "swap <n>" and the n data files whose copies
// replace them, written before the first rename; then one line
// "ref <uniq> <old> <new>" before each reference is rewritten.  A start
// that finds the journal finishes the renames and the rewrites; without a
// journal the old files are still in place and the copies are thrown away.

std::string journal_name(int path) {
    return std::string(GetPath(path)) + "KCOMP.JNL";
}

void write_journal(int path, const std::vector<std::string>& names) {
    std::string text = "swap " + std::to_string(names.size()) + "\n";
    for (const auto& n : names)
        text += n + "\n";
    std::string j = journal_name(path), tmp = j + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) err__(62);
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), j.c_str()) != 0) err__(62);
    fsync_name(dir_of(j));
}

struct Journal {
    std::vector<std::string> names;
    long last_uniq = -1; // the reference being rewritten when it stopped
    long last_new = 0;
};

bool read_journal(int path, Journal* j) {
    FILE* f = fopen(journal_name(path).c_str(), "r");
    if (f == nullptr) return false;
    long n = 0;
    if (fscanf(f, "swap %ld\n", &n) != 1) err__(62);
    char name[512];
    for (long i = 0; i < n; ++i) {
        if (fscanf(f, "%511[^\n]\n", name) != 1) err__(62);
        j->names.push_back(name);
    }
    long u, o, w;
    while (fscanf(f, "ref %ld %ld %ld\n", &u, &o, &w) == 3) {
        j->last_uniq = u;
        j->last_new = w;
    }
    fclose(f);
    return true;
}

void swap_files(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        std::string copy = copy_name(name);
        // Renamed already when only the file is there.
        if (access(copy.c_str(), F_OK) != 0) continue;
        if (rename(copy.c_str(), name.c_str()) != 0) err__(62);
        fsync_name(dir_of(name));
        step("renamed");
    }
}

struct Progress {
    int fd = -1;
    void note(long uniq, long old, long fresh) {
        std::string line = "ref " + std::to_string(uniq) + " " + std::to_string(old) + " " +
                           std::to_string(fresh) + "\n";
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
            fdatasync(fd) != 0)
            err__(62);
    }
};

void start_target(Run& run, Target& t, const std::string& kfile) {
    t.old = open_file(run, kfile.c_str());
    t.name = data_name(kfile.c_str());
    std::string copy = copy_name(t.name);
    // A copy left by an interrupted run is thrown away, not appended to.
    unlink(copy.c_str());
    t.fresh = *t.old;
    t.fresh.handle = nullptr;
    t.fresh.open = 0;
    int created = 0;
    if (RD_Open(&t.fresh, copy.c_str(), &created, 1) != 0) err__(62);
    t.fresh.open = 1;
    k_InitFile(&t.fresh);
}

void copy_chains(Run& run, std::vector<std::string>* copied) {
    struct Chain {
        std::string kfile;
        long old;
    };
    std::vector<Chain> chains;
    for (int r = ReadFirst(run.p1, 1); r == 0; r = ReadNext(run.p1, 1)) {
        char k[256];
        l_str(run.p1, "KFILE", 1, k);
        chains.push_back({cut(k), l_long(run.p1, "OLD", 1)});
    }
    Target t;
    std::string kfile;
    for (const Chain& c : chains) {
        if (c.kfile != kfile || t.old == nullptr) {
            finish_target(run, t, copied);
            kfile = c.kfile;
            run.current = kfile;
            start_target(run, t, kfile);
        }
        ChainHandle *src = nullptr, *dst = nullptr;
        k_OpenHeader(t.old, &src, c.old);
        k_OpenHeader(&t.fresh, &dst, -1);
        for (long i = 1; i <= k_NoRecs(src) && k_Check(src, i); ++i) {
            k_Read(src, i);
            k_Write(dst, k_NoRecs(dst) + 1);
        }
        k_CloseHeader(&src);
        long fresh = k_CloseHeader(&dst);
        if (find_chain(run, c.kfile, c.old) != 0) err__(62);
        s_long(run.p1, "NEW", 1, fresh);
        WriteKeyOrEnd(run.p1);
        run.done += 1;
        show(run);
    }
    finish_target(run, t, copied);
}

// Replaces the old header number in field element of the record in f's
// buffer by the chain's new one, noted in the journal first.  The
// reference the journal names last may have been written already: when it
// holds the new number it stays.
void patch_field(Run& run, FileDes* f, const std::string& kfile, const char* field, int idx,
                 long uniq, const Journal& resume, Progress& progress) {
    long old = l_long(f, field, idx);
    if (uniq == resume.last_uniq && old == resume.last_new) return;
    long fresh = new_header_of(run, kfile, old);
    progress.note(uniq, old, fresh);
    s_long(f, field, idx, fresh);
}

void rewrite_references(Run& run, const Journal& resume) {
    Progress progress;
    progress.fd = open(journal_name(run.path).c_str(), O_WRONLY | O_APPEND);
    if (progress.fd < 0) err__(62);
    for (int r = ReadFirst(run.p2, 1); r == 0; r = ReadNext(run.p2, 1)) {
        long uniq = l_long(run.p2, "UNIQ", 1);
        if (uniq < resume.last_uniq) continue; // rewritten before the stop
        char kfile[256], rfile[256], rfield[256];
        l_str(run.p2, "KFILE", 1, kfile);
        l_str(run.p2, "RFILE", 1, rfile);
        l_str(run.p2, "RFIELD", 1, rfield);
        int idx = l_int(run.p2, "RIDX", 1);
        long rpos = l_long(run.p2, "RPOS", 1), rhdr = l_long(run.p2, "RHDR", 1);
        FieldDes* rkey = LookUpField(run.p2->fields, "RKEY");
        std::string key(run.p2->buffer + rkey->offset, static_cast<size_t>(rkey->size));

        FileDes* f = open_file(run, cut(rfile).c_str());
        std::string k = cut(kfile);
        if (f->type == FileType::ISAM) {
            LoadKeyFromStr(f, 1, key.data());
            if (ReadKey(f, 1, 0) != 0) err__(62);
            patch_field(run, f, k, cut(rfield).c_str(), idx, uniq, resume, progress);
            WriteKeyOrEnd(f);
        } else if (f->type == FileType::RANDOM) {
            if (GetPos(f, rpos, 0) != 0) err__(62);
            patch_field(run, f, k, cut(rfield).c_str(), idx, uniq, resume, progress);
            PutPos(f, rpos, 0);
        } else {
            ChainHandle* h = nullptr;
            long head = new_header_of(run, cut(rfile), rhdr);
            k_OpenHeader(f, &h, head);
            if (!k_Check(h, rpos)) err__(62);
            k_Read(h, rpos);
            patch_field(run, f, k, cut(rfield).c_str(), idx, uniq, resume, progress);
            k_Write(h, rpos);
            if (k_CloseHeader(&h) != head) err__(62);
        }
        step("rewritten");
    }
    close(progress.fd);
}

void open_work_files(Run& run, bool fresh) {
    for (const char* id : {"PATCH1", "PATCH2"}) {
        LookUpFile(id)->path = run.path;
        if (fresh) EraseFile(id);
    }
    run.p1 = open_file(run, "PATCH1");
    run.p2 = open_file(run, "PATCH2");
}

void close_run(Run& run) {
    while (!run.opened.empty())
        close_file(run, run.opened.back());
    EraseFile("PATCH1");
    EraseFile("PATCH2");
    unlink(journal_name(run.path).c_str());
    fsync_name(dir_of(journal_name(run.path)));
}

// With the path held: a compaction the journal shows cut short is
// finished.  Answers whether there was one.
bool finish_journaled(int path) {
    Journal j;
    if (!read_journal(path, &j)) return false;
    Run run;
    run.path = path;
    swap_files(j.names);
    open_work_files(run, false);
    rewrite_references(run, j);
    close_run(run);
    return true;
}

} // namespace

void (*kett_compaction_step)(const char* step) = nullptr;

int RecoverKettCompaction(int path) {
    if (access(journal_name(path).c_str(), F_OK) != 0) return 0;
    if (LockPath(path) != 0) return -1;
    bool finished = finish_journaled(path);
    UnlockPath(path);
    MarkPath(path);
    return finished ? 1 : 0;
}

int CompactKettFilesOnPath(int path) {
    int result = -1;
    if (LockPath(path) == 0) {
        finish_journaled(path);
        Run run;
        run.path = path;
        if (WindowSystemInitialized && dat_start_hooks.progress_open != nullptr)
            dat_start_hooks.progress_open(58);
        open_work_files(run, true);
        collect_references(run);
        follow_chains(run);
        std::vector<std::string> copied;
        copy_chains(run, &copied);
        // From here the step is recoverable: the journal names the copies
        // before the first of them replaces its file.
        write_journal(path, copied);
        step("journal");
        swap_files(copied);
        rewrite_references(run, Journal{});
        close_run(run);
        if (WindowSystemInitialized && dat_start_hooks.progress_close != nullptr)
            dat_start_hooks.progress_close();
        UnlockPath(path);
        result = static_cast<int>(run.bad + run.broken);
    }
    MarkPath(path);
    return result;
}
