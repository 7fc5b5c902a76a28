#include "datlib/textdb.h"

#include "datlib/systexte.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

TextDbSlot db_cache[TXT_SLOTS] = {};
int ResourceHandle = -1;
char TextDbName[LIBSTR_SIZE] = "";
int SysResourceHandle = -1;

namespace {

bool environment_read = false;

const char sys_prefix[] = "SYSDEF.";

// Copies a text into a library string, cut at 249 characters.
void copy_libstr(char* target, const char* text) {
    size_t n = strnlen(text, LIBSTR_MAX);
    memmove(target, text, n);
    target[n] = '\0';
}

bool open_slot(int handle) {
    return handle >= 0 && handle < TXT_SLOTS && db_cache[handle].refcount > 0;
}

bool readable_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    struct stat st;
    bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    fclose(f);
    return regular;
}

// Walks the search path; on a hit gives the expanded entry and the file.
bool find_along(const char* file_name, const char* search_path, const char* identifier,
                char* entry_out, char* file_out) {
    int position = 0;
    int length = static_cast<int>(strlen(search_path));
    while (position < length) {
        char entry[LIBSTR_SIZE];
        BuildPath(entry, search_path, identifier, &position);
        if (entry[0] == '\0') continue;
        char file[LIBSTR_SIZE];
        FillPathWithFile(file, entry, file_name);
        if (readable_file(file)) {
            if (entry_out != nullptr) strcpy(entry_out, entry);
            if (file_out != nullptr) strcpy(file_out, file);
            return true;
        }
    }
    return false;
}

} // namespace

int txt_open(const char* language_identifier, const char* name) {
    if (!environment_read) {
        InitEnvironmentFlags();
        environment_read = true;
    }
    const char* language = language_identifier ? language_identifier : LanguageIdentifier;
    char identity[sizeof db_cache[0].identity];
    std::string whole = std::string(language) + name;
    size_t n_id = whole.size() < sizeof identity - 1 ? whole.size() : sizeof identity - 1;
    memcpy(identity, whole.data(), n_id);
    identity[n_id] = '\0';
    for (int i = 0; i < TXT_SLOTS; ++i) {
        if (db_cache[i].refcount > 0 && strcmp(db_cache[i].identity, identity) == 0) {
            ++db_cache[i].refcount;
            return i;
        }
    }
    std::string pag = std::string(name) + ".pag";
    char found[LIBSTR_SIZE];
    if (LookUpDefaultFile(found, pag.c_str(), LanguageSearchPath, language) != 0) return -1;
    int slot = -1;
    for (int i = 0; i < TXT_SLOTS && slot < 0; ++i)
        if (db_cache[i].refcount == 0) slot = i;
    if (slot < 0) {
        fputs("txt_open(): too many databases\n", stderr);
        return -1;
    }
    size_t n = strlen(found);
    if (n >= 4 && strcmp(found + n - 4, ".pag") == 0) found[n - 4] = '\0';
    DBM* dbm = dbm_open(found, O_RDONLY, 0666);
    if (dbm == nullptr) {
        perror(found);
        return -1;
    }
    db_cache[slot].dbm = dbm;
    strcpy(db_cache[slot].identity, identity);
    db_cache[slot].refcount = 1;
    return slot;
}

void txt_close(int handle) {
    if (!open_slot(handle)) return;
    TextDbSlot& slot = db_cache[handle];
    if (--slot.refcount > 0) return;
    dbm_close(slot.dbm);
    slot.dbm = nullptr;
    slot.identity[0] = '\0';
}

const char* txt_fetch(int handle, const char* key) {
    if (!open_slot(handle)) return nullptr;
    datum k;
    k.dptr = const_cast<char*>(key);
    k.dsize = static_cast<int>(strlen(key) + 1);
    datum v = dbm_fetch(db_cache[handle].dbm, k);
    if (v.dptr == nullptr) return nullptr;
    if (v.dsize > 0 && v.dptr[v.dsize - 1] == '\0') return v.dptr;
    // A value written without its terminator still reads as a text.
    static std::string unterminated;
    unterminated.assign(v.dptr, v.dsize > 0 ? static_cast<size_t>(v.dsize) : 0);
    return unterminated.c_str();
}

void read_sys_def(const char*) {
    SysResourceHandle = txt_open(LanguageIdentifier, "textdb");
}

void get_sys_str(char* target, const char* key, const char* default_text) {
    std::string full = std::string(sys_prefix) + key;
    const char* text = txt_fetch(SysResourceHandle, full.c_str());
    copy_libstr(target, text ? text : default_text);
}

void get_sys_char(char* target, const char* key, char default_char) {
    std::string full = std::string(sys_prefix) + key;
    const char* text = txt_fetch(SysResourceHandle, full.c_str());
    // An empty entry would leave the answer key without a character.
    *target = (text != nullptr && text[0] != '\0') ? text[0] : default_char;
}

int InitApplicationDefaultDataBase() {
    ResourceHandle = txt_open(LanguageIdentifier, "textdb");
    return ResourceHandle;
}

void read_apl_def(const char* application) {
    if (InitApplicationDefaultDataBase() != -1) {
        snprintf(TextDbName, sizeof TextDbName, "%.*s.", LIBSTR_MAX - 1, application);
        return;
    }
    std::string message = std::string(txt_apldefloaderr) + "textdb";
    if (WindowSystemInitialized)
        dat_honor(message.c_str());
    else
        Dumb_Fehler(message.c_str());
}

char* get_apl_str(char* target, const char* key) {
    std::string full = std::string(TextDbName) + key;
    const char* text = txt_fetch(ResourceHandle, full.c_str());
    copy_libstr(target, text ? text : key);
    return target;
}

char* get_apl_str2(char* target, const char* key) {
    const char* text = txt_fetch(ResourceHandle, key);
    copy_libstr(target, text ? text : key);
    return target;
}

void SplitLanguageIdentifier(const char* identifier, char* language, char* territory,
                             char* codeset) {
    std::string part[3];
    int current = 0;
    for (const char* p = identifier; *p; ++p) {
        if (*p == '_') {
            current = 1;
            part[1].clear();
        } else if (*p == '.') {
            current = 2;
            part[2].clear();
        } else {
            part[current] += *p;
        }
    }
    copy_libstr(language, part[0].empty() ? "german" : part[0].c_str());
    copy_libstr(territory, part[1].empty() ? "germany" : part[1].c_str());
    copy_libstr(codeset, part[2].empty() ? "8859" : part[2].c_str());
}

void BuildPath(char* target, const char* search_path, const char* identifier, int* position) {
    char language[LIBSTR_SIZE], territory[LIBSTR_SIZE], codeset[LIBSTR_SIZE];
    SplitLanguageIdentifier(identifier, language, territory, codeset);
    std::string out;
    int i = *position;
    while (search_path[i] != '\0' && search_path[i] != ';') {
        char c = search_path[i];
        char next = search_path[i + 1];
        if (c == '%' && (next == 'L' || next == 'l' || next == 't' || next == 'c')) {
            out += next == 'L'   ? identifier
                   : next == 'l' ? language
                   : next == 't' ? territory
                                 : codeset;
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    if (search_path[i] == ';') ++i;
    *position = i;
    copy_libstr(target, out.c_str());
}

void FillPathWithFile(char* target, const char* entry, const char* file_name) {
    std::string out;
    for (const char* p = entry; *p; ++p) {
        if (p[0] == '%' && p[1] == 'N') {
            out += file_name;
            ++p;
        } else {
            out += *p;
        }
    }
    copy_libstr(target, out.c_str());
}

int LookUpDefaultFile(char* target, const char* file_name, const char* search_path,
                      const char* identifier) {
    if (find_along(file_name, search_path, identifier, nullptr, target)) return 0;
    target[0] = '\0';
    return -1;
}

int LookUpDefaultPathByFile(char* target, const char* file_name, const char* search_path,
                            const char* identifier) {
    if (find_along(file_name, search_path, identifier, target, nullptr)) return 0;
    target[0] = '\0';
    return -1;
}

void LookUpDefaultPath(char* target, const char* search_path, const char* identifier) {
    std::string out;
    int position = 0;
    int length = static_cast<int>(strlen(search_path));
    while (position < length) {
        char entry[LIBSTR_SIZE];
        BuildPath(entry, search_path, identifier, &position);
        if (out.size() + strlen(entry) + 1 >= 250) break;
        out += entry;
        out += ';';
    }
    copy_libstr(target, out.c_str());
}
