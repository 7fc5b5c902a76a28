#include "datlib/dat_ver.h"

#include "datlib/dat_des.h"
#include "datlib/dat_err.h"
#include "datlib/dat_file.h"
#include "datlib/dat_isam.h"
#include "datlib/dat_path.h"
#include "datlib/dat_start.h"
#include "datlib/dat_str.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

const char CONVERT_ID[] = "CONVERT ";

namespace {

// The id cut at its first blank (or after 8 characters).
std::string cut_id(const char* id) {
    std::string s;
    for (int i = 0; i < NAMEDID_LEN && id[i] != '\0' && id[i] != ' '; ++i)
        s += id[i];
    return s;
}

std::string path_text(int path) {
    const char* p = GetPath(path);
    return p != nullptr ? p : "";
}

std::string dir_of(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : name.substr(0, slash + 1);
}

void fsync_name(const std::string& name) {
    int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool exists(const std::string& name) {
    return access(name.c_str(), F_OK) == 0;
}

// State files are written beside their final name, flushed and renamed
// over it: a reader sees the old text or the new one, never half a file.
bool write_state_file(const std::string& name, const std::string& text) {
    std::string tmp = name + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    fchmod(fd, 0644);
    auto n = static_cast<ssize_t>(text.size());
    bool ok = write(fd, text.data(), text.size()) == n && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), name.c_str()) == 0) {
        fsync_name(dir_of(name));
        return true;
    }
    unlink(tmp.c_str());
    return false;
}

bool write_number_file(const std::string& name, int value) {
    return write_state_file(name, std::to_string(value) + "\n");
}

// The number on the first line; fallback when the file is missing or holds
// no number.
int read_number_file(const std::string& name, int fallback, bool* found) {
    *found = false;
    FILE* f = fopen(name.c_str(), "r");
    if (f == nullptr) return fallback;
    int v = 0;
    if (fscanf(f, "%d", &v) == 1) *found = true;
    fclose(f);
    return *found ? v : fallback;
}

bool is_end(const char* keyword) {
    return strncmp(keyword, "END.", 4) == 0;
}

long value_number(DesScanner* s) {
    char v[256];
    DesValue(s, v);
    return strtol(v, nullptr, 10);
}

// The kit keeps records and indexes in the ".dat" (a database with a
// write-ahead log beside it while open) and only locks on the ".idx".
const char* const isam_parts[] = {".dat", ".idx", ".dat-wal", ".dat-shm"};

void erase_isam(const std::string& base) {
    for (const char* ext : isam_parts)
        unlink((base + ext).c_str());
}

bool rename_part(const std::string& from, const std::string& to) {
    if (!exists(from)) return true;
    return rename(from.c_str(), to.c_str()) == 0;
}

// Moves a complete, closed copy over the file.  The ".dat" is the switch
// point: until it is renamed the old file is whole, after it the new one.
// A log of the old file is dropped first, since it would be replayed into
// the new database; the old file was closed by us, so its log holds nothing
// that is not in the copy.
bool switch_data(FileType type, const std::string& from, const std::string& to) {
    if (type != FileType::ISAM) {
        fsync_name(from);
        bool ok = rename_part(from, to);
        fsync_name(dir_of(to));
        return ok;
    }
    // A copy closed cleanly has its log folded in; one that still has a log
    // beside it would lose it on the way, so the old file stays.
    struct stat log;
    if (stat((from + ".dat-wal").c_str(), &log) == 0 && log.st_size > 0) return false;
    fsync_name(from + ".dat");
    unlink((to + ".dat-wal").c_str());
    unlink((to + ".dat-shm").c_str());
    bool ok = rename_part(from + ".dat", to + ".dat");
    fsync_name(dir_of(to));
    ok = rename_part(from + ".idx", to + ".idx") && ok;
    return ok;
}

std::string switch_note(int path) {
    return path_text(path) + "CONVERT.sw";
}

// Renames the CONVERT copy of the file over it: data first, version file
// last, so the version file never names a layout that the data lacks.
bool finish_switch(FileDes* f, const char* id, int path) {
    std::string from = path_text(path) + cut_id(CONVERT_ID);
    char to[256];
    DataFileName(f, id, to);
    bool ok = switch_data(f->type, from, to);
    fsync_name(from + ".ver");
    ok = ok && rename_part(from + ".ver", std::string(to) + ".ver");
    fsync_name(dir_of(to));
    if (ok) unlink(switch_note(path).c_str());
    fsync_name(dir_of(to));
    return ok;
}

void show_progress(const char* id, long n) {
    if (!WindowSystemInitialized || dat_start_hooks.progress_show == nullptr) return;
    char line[128];
    snprintf(line, sizeof line, "Compacting %-8.8s record no.: %ld", id, n);
    dat_start_hooks.progress_show(line);
}

} // namespace

void DataFileName(const FileDes* file, const char* file_id, char* out) {
    // An override is a whole file name (cut at its first blank when set),
    // not an 8-character id: the help viewer names its files this way.
    std::string base = file->realname != nullptr ? std::string(file->realname) : cut_id(file_id);
    std::string name = path_text(file->path) + base;
    snprintf(out, 256, "%s", name.c_str());
}

int GetFileDesVer(const char* file_id, int path_ver, int* flag) {
    *flag = 0;
    DesScanner s;
    std::string table = std::string(filedespath) + "FILEVER.DES";
    if (!DesOpen(&s, table.c_str(), 0)) return path_ver;
    std::string want = cut_id(file_id);
    int answer = path_ver;
    for (;;) {
        char id[NAMEDID_LEN + 1];
        DesKeyword(&s, id);
        if (is_end(id)) break;
        long pv = value_number(&s), dv = value_number(&s), fl = value_number(&s);
        if (cut_id(id) == want && pv == path_ver) {
            answer = static_cast<int>(dv);
            *flag = static_cast<int>(fl);
            break;
        }
    }
    DesClose(&s);
    return answer;
}

int GetPathDesVer(int path) {
    DesScanner s;
    std::string table = std::string(filedespath) + "PATHVER.DES";
    if (!DesOpen(&s, table.c_str(), 0)) return -1;
    int answer = -1;
    for (;;) {
        char word[NAMEDID_LEN + 1];
        DesKeyword(&s, word);
        if (is_end(word)) break;
        long p = value_number(&s), v = value_number(&s);
        if (strcmp(word, "PATH    ") == 0 && p == path) {
            answer = static_cast<int>(v);
            break;
        }
    }
    DesClose(&s);
    return answer;
}

int GetPathVer(int path) {
    bool found;
    return read_number_file(path_text(path) + "PATHCONV.ver", 0, &found);
}

void SetPathVer(int path, int version) {
    if (!write_number_file(path_text(path) + "PATHCONV.ver", version)) err__(41);
}

void SetVersion(const char* file_id, int version) {
    char name[256];
    DataFileName(LookUpFile(file_id), file_id, name);
    if (!write_number_file(std::string(name) + ".ver", version)) err__(12);
}

int DAT_GetVersion(const char* file_id) {
    FileDes* f = LookUpFile(file_id);
    char name[256];
    DataFileName(f, file_id, name);
    bool found;
    return read_number_file(std::string(name) + ".ver", -f->version, &found);
}

int GetFileDesVersion(const char* file_id) {
    return LookUpFile(file_id)->version;
}

void EraseFile(const char* file_id) {
    FileDes* f = LookUpFile(file_id);
    char name[256];
    DataFileName(f, file_id, name);
    unlink((std::string(name) + ".ver").c_str());
    if (f->type == FileType::ISAM)
        erase_isam(name);
    else
        unlink(name);
}

int RenameConvertFile(const char* file_id) {
    FileDes* f = LookUpFile(file_id);
    // The note names the file being switched; it is written only once the
    // copy is complete, so finishing a noted switch is always right.
    if (!write_state_file(switch_note(f->path), cut_id(file_id) + "\n")) return -1;
    return finish_switch(f, file_id, f->path) ? 0 : -1;
}

void FinishConvertSwitch(int path) {
    std::string note = switch_note(path);
    FILE* n = fopen(note.c_str(), "r");
    if (n == nullptr) return;
    char id[64] = "";
    bool named = fscanf(n, "%63s", id) == 1;
    fclose(n);
    NamedNode* node = named ? FindKey(id, fileroot) : nullptr;
    if (node == nullptr) {
        // A note without a described file was never acted on.
        unlink(note.c_str());
        return;
    }
    finish_switch(NodeFile(node), node->name, path);
}

int CompactIsam(const char* file_id) {
    FileDes* f = nullptr;
    int r = Open(file_id, &f, 1);
    if (r != 0) return r;
    if (WindowSystemInitialized && dat_start_hooks.progress_open != nullptr)
        dat_start_hooks.progress_open(40);

    char name[256];
    DataFileName(f, file_id, name);
    std::string target = name;
    std::string copy = target;
    size_t base = copy.rfind('/');
    base = base == std::string::npos ? 0 : base + 1;
    if (base < copy.size()) copy[base] = '_';
    // A copy left by an interrupted run may hold records deleted since:
    // it is thrown away, never appended to.
    erase_isam(copy);

    FileDes cp = *f;
    cp.handle = nullptr;
    cp.open = 0;
    int created = 0;
    if (IS_Open(&cp, copy.c_str(), &created, 1) != 0) {
        ShutFile(f);
        erase_isam(copy);
        return 4;
    }
    long count = 0;
    for (r = IS_Readfirst(f, 1); r == 0; r = IS_Readnext(f, 1)) {
        show_progress(file_id, ++count);
        if (IS_Write(&cp) != 0) break;
    }
    bool complete = r == 3;
    IS_Flush(&cp);
    IS_Close(&cp);
    ShutFile(f);
    if (WindowSystemInitialized && dat_start_hooks.progress_close != nullptr)
        dat_start_hooks.progress_close();
    if (!complete) {
        erase_isam(copy);
        return 4;
    }
    return switch_data(FileType::ISAM, copy, target) ? 0 : -1;
}
