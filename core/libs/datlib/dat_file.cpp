#include "datlib/dat_file.h"

#include "datlib/dat_date.h"
#include "datlib/dat_env.h"
#include "datlib/dat_err.h"
#include "datlib/dat_isam.h"
#include "datlib/dat_kett.h"
#include "datlib/dat_rand.h"
#include "datlib/dat_str.h"
#include "datlib/dat_sys.h"
#include "datlib/dat_ver.h"
#include "datlib/systexte.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int pad_blank = 1;
int (*dat_lock_question)(const char* message) = nullptr;
void (*dat_lock_notice)(const char* message) = nullptr;

namespace {

OpenQueEntry* open_queue = nullptr;

void check_mode(LockWaitMode mode) {
    // Only the four wait rules exist; anything else is a caller's mistake.
    if (mode < 0 || mode > 3) err__(1000 + EINVAL);
}

char* alloc_buffer(int len) {
    char* buffer = static_cast<char*>(calloc(len, 1));
    if (buffer == nullptr) exit(1);
    return buffer;
}

// A field of an open file of one of the given types, with element i in range.
FieldDes* field_of(FileDes* file, const char* name, int i, std::initializer_list<FieldType> types) {
    FieldDes* field = LookUpField(file->fields, name);
    bool ok = false;
    for (FieldType t : types)
        ok = ok || field->type == t;
    if (!ok) err__(3);
    if (i < 1 || i > field->times) err__(4);
    return field;
}

char* element(FileDes* file, const FieldDes* field, int i) {
    return file->buffer + field->offset + (i - 1) * field->size;
}

long load_long(FileDes* file, const FieldDes* field, int i) {
    return BLoadLong(file->buffer, field->offset + (i - 1) * field->size, 1);
}

void store_long(FileDes* file, const FieldDes* field, int i, long value) {
    BStoreLong(value, file->buffer, field->offset + (i - 1) * field->size, 1);
}

// Stores text into a STRING element by the pad-with-blanks rules.
void store_text(char* at, int size, const char* value, bool key_field) {
    int len = static_cast<int>(strnlen(value, size));
    if (pad_blank) {
        memcpy(at, value, len);
        memset(at + len, ' ', size - len);
        return;
    }
    if (len > size - 1) len = size - 1;
    memcpy(at, value, len);
    if (key_field) {
        memset(at + len, ' ', size - 1 - len);
        at[size - 1] = '\0';
    } else {
        at[len] = '\0';
    }
}

void preset_field(FileDes* file, FieldDes* field) {
    for (int i = 1; i <= field->times; ++i) {
        void* value = LoadPointer(field->preval, i);
        char* at = element(file, field, i);
        switch (field->type) {
        case FieldType::INT:
            BStoreInt(value ? static_cast<int>(*static_cast<long*>(value)) : 0, at, 0, 1);
            break;
        case FieldType::REAL:
            BStoreReal(value ? *static_cast<double*>(value) : 0.0, at, 0, 1);
            break;
        case FieldType::CHAR:
            *at = value ? *static_cast<char*>(value) : ' ';
            break;
        case FieldType::STRING:
            if (value != nullptr) {
                // Zeros behind the text, so that a preset record is the same
                // bytes every time.
                if (!pad_blank) memset(at, 0, field->size);
                store_text(at, field->size, static_cast<char*>(value), field->keyno != NOKEY);
            } else if (pad_blank) {
                memset(at, ' ', field->size);
            } else {
                memset(at, 0, field->size);
            }
            break;
        case FieldType::KETTHEAD:
            BStoreLong(-1, at, 0, 1);
            break;
        default: // LONGINT, DATE, TIME
            BStoreLong(value ? *static_cast<long*>(value) : 0, at, 0, 1);
            break;
        }
    }
}

void preset_node(NamedNode* node, void* context) {
    FieldDes* field = NodeField(node);
    if (field->keyno > 1) preset_field(static_cast<FileDes*>(context), field);
}

void close_node(NamedNode* node, void*) {
    ShutFile(NodeFile(node));
}

void require_isam(FileDes* file) {
    if (file->type != FileType::ISAM || !file->open) err__(1);
}

// Record numbers address only open random-access and chained files.
void require_random(FileDes* file) {
    if (file->type == FileType::ISAM || !file->open) err__(1);
}

void wait_second() {
    DAT_Sleep(1);
}

} // namespace

int PadBlank(int flag) {
    pad_blank = flag;
    return pad_blank;
}

int PadBlankStatus() {
    return pad_blank;
}

int lockcheck(FileDes* file, DatResult result, LockWaitMode mode, int kind) {
    if (result != DAT_LOCKED) return 0;
    const char* id = FileIdOf(file);
    char message[LIBSTR_SIZE];
    snprintf(message, sizeof message, "%-8.8s%.200s", id != nullptr ? id : "LOCK.$$$",
             kind == 0 ? txt_filelock : txt_reclock);
    switch (mode) {
    case 0:
        if (WindowSystemInitialized)
            dat_fehler(message, "__lock_");
        else
            Dumb_Fehler(message);
        return 0;
    case 1:
        if (WindowSystemInitialized && dat_lock_question != nullptr)
            return dat_lock_question(message) ? 1 : 0;
        Dumb_Fehler(message);
        wait_second();
        return 0;
    case 2:
        if (WindowSystemInitialized && dat_lock_notice != nullptr) {
            dat_lock_notice(message);
        } else {
            Dumb_Fehler(message);
            wait_second();
        }
        return 1;
    default:
        wait_second();
        return 1;
    }
}

DatResult Open(const char* id, FileDes** out, LockWaitMode mode) {
    check_mode(mode);
    FileDes* file = LookUpFile(id);
    *out = file;
    if (file->open) return DAT_ISOPEN;
    file->buffer = alloc_buffer(file->len);
    char name[256];
    DataFileName(file, id, name);
    int created = 0;
    DatResult result;
    do {
        switch (file->type) {
        case FileType::ISAM:
            result = IS_Open(file, name, &created, mode);
            break;
        case FileType::RANDOM:
        case FileType::KETT:
            result = RD_Open(file, name, &created, mode != 0);
            break;
        default:
            printf("Unknown FileType\n");
            fflush(stdout);
            err__(2);
        }
    } while (lockcheck(file, result, mode, 0));
    if (result != DAT_OK) {
        free(file->buffer);
        file->buffer = nullptr;
        return result;
    }
    file->open = 1;
    if (created) {
        if (file->type == FileType::KETT) k_InitFile(file);
        SetVersion(id, file->version);
    }
    return DAT_OK;
}

void ShutFile(FileDes* file) {
    if (file->open) {
        if (file->type == FileType::ISAM)
            IS_Close(file);
        else
            RD_Close(file);
        free(file->buffer);
        file->buffer = nullptr;
    }
    file->open = 0;
}

void FlushFile(FileDes* file) {
    if (file->open && file->type == FileType::ISAM) IS_Flush(file);
}

void CheckOpen(NamedNode* tree) {
    WalkTree(tree, close_node, nullptr);
}

void SetRealName(const char* id, const char* name) {
    FileDes* file = LookUpFile(id);
    size_t len = strcspn(name, " ");
    char* copy = static_cast<char*>(malloc(len + 1));
    if (copy == nullptr) exit(1);
    memcpy(copy, name, len);
    copy[len] = '\0';
    free(file->realname);
    file->realname = copy;
}

void UnsetRealName(const char* id) {
    FileDes* file = LookUpFile(id);
    free(file->realname);
    file->realname = nullptr;
}

// ------------------------------------------------------------ ISAM records

DatResult ReadIndex(FileDes* file, int n, LockWaitMode mode) {
    check_mode(mode);
    require_isam(file);
    DatResult result;
    do {
        result = IS_Read(file, n, mode != 0);
    } while (lockcheck(file, result, mode, 1));
    if (result == DAT_NOTFOUND) PreVals(file);
    return result;
}

DatResult ReadKey(FileDes* file, int n, LockWaitMode mode) {
    return ReadIndex(file, n, mode);
}

DatResult ExistIndex(FileDes* file, int n) {
    require_isam(file);
    return IS_Exist(file, n);
}

DatResult ExistKey(FileDes* file, int n) {
    return ExistIndex(file, n);
}

namespace {

DatResult read_order(FileDes* file, int n, int (*op)(FileDes*, int)) {
    require_isam(file);
    DatResult result = op(file, n);
    if (result == DAT_NOTFOUND) PreVals(file);
    return result;
}

} // namespace

DatResult ReadGen(FileDes* file, int n) {
    return read_order(file, n, IS_Readgen);
}

DatResult ReadFirst(FileDes* file, int n) {
    return read_order(file, n, IS_Readfirst);
}

DatResult ReadLast(FileDes* file, int n) {
    return read_order(file, n, IS_Readlast);
}

DatResult ReadNext(FileDes* file, int n) {
    return read_order(file, n, IS_Readnext);
}

DatResult ReadPrev(FileDes* file, int n) {
    return read_order(file, n, IS_Readprev);
}

int VerifyFile(FileDes* file, char* why, size_t size) {
    if (file == nullptr || !file->open || file->type != FileType::ISAM || file->keys == nullptr)
        return 0;
    return IS_Verify(file, why, size);
}

DatResult WriteKey(FileDes* file) {
    require_isam(file);
    return IS_Write(file);
}

void WriteKeyOrEnd(FileDes* file) {
    if (WriteKey(file) == DAT_NOSPACE) err__(1000 + ENOSPC);
}

DatResult RewriteCurrentKey(FileDes* file) {
    require_isam(file);
    return IS_ReWrite(file);
}

DatResult DeleteKey(FileDes* file) {
    require_isam(file);
    return IS_Del(file);
}

DatResult DeleteCurrentKey(FileDes* file) {
    require_isam(file);
    return IS_DelCur(file);
}

void UnlockAll(FileDes* file) {
    if (file->open && file->type == FileType::ISAM) IS_Unlockall(file);
}

void PreVals(FileDes* file) {
    char primary[MAXKEYBYTES + 1];
    bool isam = file->type == FileType::ISAM && file->keys != nullptr;
    if (isam) StoreKeyToStr(file, 1, primary);
    WalkTree(file->fields, preset_node, file);
    if (file->deslen < file->len) memset(file->buffer + file->deslen, 0, file->len - file->deslen);
    if (isam) LoadKeyFromStr(file, 1, primary);
}

int StoreKeyToStr(FileDes* file, int n, char* out) {
    if (file->keys == nullptr || n < 1 || n > file->keys->nkeys) err__(22);
    const KeyEntry& key = file->keys->key[n - 1];
    int len = 0;
    for (int s = 0; s < key.nsegs; ++s) {
        memcpy(out + len, file->buffer + key.seg[s].offset, key.seg[s].length);
        len += key.seg[s].length;
    }
    out[len] = '\0';
    return len;
}

void LoadKeyFromStr(FileDes* file, int n, const char* text) {
    if (file->keys == nullptr || n < 1 || n > file->keys->nkeys) err__(22);
    const KeyEntry& key = file->keys->key[n - 1];
    int len = 0;
    for (int s = 0; s < key.nsegs; ++s) {
        memcpy(file->buffer + key.seg[s].offset, text + len, key.seg[s].length);
        len += key.seg[s].length;
    }
}

// --------------------------------------------------- random-access records

DatResult GetPos(FileDes* file, long n, LockWaitMode mode) {
    check_mode(mode);
    require_random(file);
    DatResult result;
    do {
        result = RD_Read(file, n, mode != 0);
        if (result == DAT_NOTFOUND) PreVals(file);
        BStoreLong(n, file->buffer, 0, 1);
    } while (lockcheck(file, result, mode, 1));
    return result;
}

DatResult PutPos(FileDes* file, long n, LockWaitMode mode) {
    check_mode(mode);
    require_random(file);
    DatResult result;
    do {
        BStoreLong(n, file->buffer, 0, 1);
        result = RD_Write(file, n);
    } while (lockcheck(file, result, mode, 1));
    return result;
}

long NoRecs(FileDes* file) {
    require_random(file);
    return RD_NoRecs(file);
}

// ------------------------------------------------------------------ fields

void s_int(FileDes* file, const char* name, int i, int value) {
    FieldDes* f = field_of(file, name, i, {FieldType::INT});
    BStoreInt(value, element(file, f, i), 0, 1);
}

int l_int(FileDes* file, const char* name, int i) {
    FieldDes* f = field_of(file, name, i, {FieldType::INT});
    return BLoadInt(element(file, f, i), 0, 1);
}

void l_intstr(FileDes* file, const char* name, int i, char* out) {
    IntToStr(out, l_int(file, name, i), 0);
}

void l_intstrf(FileDes* file, const char* name, int i, const char* mask, char* out) {
    int overflow;
    Num_Str(out, l_int(file, name, i), mask, &overflow);
}

void s_long(FileDes* file, const char* name, int i, long value) {
    FieldDes* f = field_of(file, name, i, {FieldType::LONGINT, FieldType::KETTHEAD});
    store_long(file, f, i, value);
}

long l_long(FileDes* file, const char* name, int i) {
    FieldDes* f = field_of(file, name, i, {FieldType::LONGINT, FieldType::KETTHEAD});
    return load_long(file, f, i);
}

void l_longstr(FileDes* file, const char* name, int i, char* out) {
    FieldDes* f = field_of(file, name, i, {FieldType::LONGINT});
    snprintf(out, LIBSTR_SIZE, "%ld", load_long(file, f, i));
}

void l_longstrf(FileDes* file, const char* name, int i, const char* mask, char* out) {
    FieldDes* f = field_of(file, name, i, {FieldType::LONGINT});
    int overflow;
    Num_Str(out, static_cast<double>(load_long(file, f, i)), mask, &overflow);
}

void s_real(FileDes* file, const char* name, int i, double value) {
    FieldDes* f = field_of(file, name, i, {FieldType::REAL});
    BStoreReal(value, element(file, f, i), 0, 1);
}

double l_real(FileDes* file, const char* name, int i) {
    FieldDes* f = field_of(file, name, i, {FieldType::REAL});
    return BLoadReal(element(file, f, i), 0, 1);
}

void l_realstr(FileDes* file, const char* name, int i, char* out) {
    RealToStr(out, l_real(file, name, i));
}

void l_realstrf(FileDes* file, const char* name, int i, const char* mask, char* out) {
    int overflow;
    Num_Str(out, l_real(file, name, i), mask, &overflow);
}

void s_Char(FileDes* file, const char* name, int i, char value) {
    FieldDes* f = field_of(file, name, i, {FieldType::CHAR});
    *element(file, f, i) = value;
}

char l_char(FileDes* file, const char* name, int i) {
    FieldDes* f = field_of(file, name, i, {FieldType::CHAR});
    return *element(file, f, i);
}

void s_str(FileDes* file, const char* name, int i, const char* value) {
    FieldDes* f = field_of(file, name, i, {FieldType::STRING});
    store_text(element(file, f, i), f->size, value, f->keyno != NOKEY);
}

void l_str(FileDes* file, const char* name, int i, char* out) {
    FieldDes* f = field_of(file, name, i, {FieldType::STRING});
    const char* at = element(file, f, i);
    int size = f->size;
    if (pad_blank) {
        int len = static_cast<int>(strnlen(at, size));
        memcpy(out, at, len);
        while (len > 0 && out[len - 1] == ' ')
            --len;
        out[len] = '\0';
        return;
    }
    memcpy(out, at, size);
    out[size - 1] = '\0';
    if (f->keyno != NOKEY) {
        int len = static_cast<int>(strlen(out));
        memset(out + len, ' ', size - 1 - len);
    }
}

void s_date(FileDes* file, const char* name, int i, long ddmmyy) {
    FieldDes* f = field_of(file, name, i, {FieldType::DATE});
    store_long(file, f, i, datum_umkehr(ddmmyy));
}

long l_date(FileDes* file, const char* name, int i) {
    FieldDes* f = field_of(file, name, i, {FieldType::DATE});
    return datum_umkehr(load_long(file, f, i));
}

void l_datestr(FileDes* file, const char* name, int i, char* out) {
    datum_str(l_date(file, name, i), out);
}

void s_time(FileDes* file, const char* name, int i, long value) {
    FieldDes* f = field_of(file, name, i, {FieldType::TIME});
    store_long(file, f, i, value);
}

long l_time(FileDes* file, const char* name, int i) {
    FieldDes* f = field_of(file, name, i, {FieldType::TIME});
    return load_long(file, f, i);
}

void l_timestr(FileDes* file, const char* name, int i, char* out) {
    time_str(l_time(file, name, i), out);
}

void s_kettheader(FileDes* file, const char* name, int i, long header) {
    FieldDes* f = field_of(file, name, i, {FieldType::KETTHEAD});
    store_long(file, f, i, header);
}

long l_kettheader(FileDes* file, const char* name, int i) {
    FieldDes* f = field_of(file, name, i, {FieldType::KETTHEAD});
    return load_long(file, f, i);
}

namespace {

// The value of a numeric field as a double; DATE, TIME and KETTHEAD are
// read as the 32-bit integers they are stored as.
double numeric(FileDes* file, const char* name, int i) {
    FieldDes* f = field_of(file, name, i,
                           {FieldType::INT, FieldType::LONGINT, FieldType::REAL, FieldType::DATE,
                            FieldType::TIME, FieldType::KETTHEAD});
    if (f->type == FieldType::INT) return BLoadInt(element(file, f, i), 0, 1);
    if (f->type == FieldType::REAL) return BLoadReal(element(file, f, i), 0, 1);
    return static_cast<double>(load_long(file, f, i));
}

} // namespace

void l_numstr(FileDes* file, const char* name, int i, char* out) {
    FieldDes* f = LookUpField(file->fields, name);
    double value = numeric(file, name, i);
    if (f->type == FieldType::REAL)
        RealToStr(out, value);
    else
        snprintf(out, LIBSTR_SIZE, "%ld", static_cast<long>(value));
}

void l_numstrf(FileDes* file, const char* name, int i, const char* mask, char* out) {
    int overflow;
    Num_Str(out, numeric(file, name, i), mask, &overflow);
}

void l_nummask(FileDes* file, const char* name, int i, char* out) {
    FieldDes* f = LookUpField(file->fields, name);
    if (f->mask != nullptr && f->mask[0] != '\0')
        l_numstrf(file, name, i, f->mask, out);
    else
        l_numstr(file, name, i, out);
}

// ----------------------------------------------------------------- buffers

void GetBuff(FileDes* file, char** buffer) {
    *buffer = alloc_buffer(file->len);
}

void CopyToBuff(FileDes* file, char* buffer) {
    memcpy(buffer, file->buffer, file->len);
}

void CopyFromBuff(FileDes* file, const char* buffer) {
    memcpy(file->buffer, buffer, file->len);
}

void ReleaseBuff(FileDes*, char** buffer) {
    free(*buffer);
    *buffer = nullptr;
}

// -------------------------------------------------------------- open queue

void InitOpenQue() {
    OpenQueEntry* entry = open_queue;
    while (entry != nullptr) {
        OpenQueEntry* next = entry->next;
        delete entry;
        entry = next;
    }
    open_queue = nullptr;
}

void PutOpenQue(const char* id, FileDes** file, LockWaitMode mode) {
    check_mode(mode);
    *file = LookUpFile(id);
    auto* entry = new OpenQueEntry{};
    entry->self = open_queue != nullptr ? open_queue : entry;
    snprintf(entry->id, sizeof entry->id, "%s", id);
    entry->mode = mode;
    entry->file = *file;
    OpenQueEntry** link = &open_queue;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = entry;
}

DatResult OpenQued(OpenQueId* handle) {
    *handle = open_queue;
    for (OpenQueEntry* e = open_queue; e != nullptr; e = e->next) {
        FileDes* file;
        DatResult result = Open(e->id, &file, e->mode);
        if (result == DAT_ISOPEN && e->mode != 0) {
            ShutFile(file);
            result = Open(e->id, &file, e->mode);
            e->opened = e->reopen = 1;
            if (result == DAT_LOCKED) {
                result = Open(e->id, &file, 0);
                e->opened = e->reopen = 0;
            }
        } else if (result == DAT_OK) {
            e->opened = 1;
        }
        if (result == DAT_LOCKED) return DAT_LOCKED;
    }
    return DAT_OK;
}

void CloseQued(OpenQueId* handle) {
    if (*handle == nullptr || *handle != open_queue || (*handle)->self != *handle) err__(53);
    for (OpenQueEntry* e = open_queue; e != nullptr; e = e->next) {
        if (e->opened) ShutFile(e->file);
        if (e->reopen) {
            FileDes* file;
            Open(e->id, &file, 0);
        }
    }
    InitOpenQue();
    *handle = nullptr;
}
