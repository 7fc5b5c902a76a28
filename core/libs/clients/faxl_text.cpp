#include "clients/faxl_text.h"

#include "clients/omega_versions.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// The fields of both versions in record order; rcv_prefix is 10 wide in
// version 0 and version 1 adds csi_prefix at the end.
enum Kind { TEXT, SHORT, LONG };
struct Field {
    Kind kind;
    size_t v0, v1; // offsets in o_faxl_v0 and o_faxl_v1
    size_t width;  // text width without the terminator
    bool v1_only;
};

#define TXT(f) {TEXT, offsetof(o_faxl_v0, f), offsetof(o_faxl_v1, f), sizeof(o_faxl_v0::f) - 1, false}
#define SHR(f) {SHORT, offsetof(o_faxl_v0, f), offsetof(o_faxl_v1, f), 0, false}
#define LNG(f) {LONG, offsetof(o_faxl_v0, f), offsetof(o_faxl_v1, f), 0, false}

const Field fields[] = {
    TXT(lineid),         TXT(thetaid),
    TXT(alphaid),        TXT(typid),
    SHR(linenr),         TXT(boxid),
    TXT(localtsi),       LNG(postconf),
    TXT(external_prefix), TXT(internal_prefix),
    LNG(hwallow),        TXT(comment),
    TXT(device),         TXT(headline),
    SHR(mindigits),      SHR(maxdigits),
    SHR(delay),          SHR(skipdigits),
    {TEXT, offsetof(o_faxl_v0, rcv_prefix), offsetof(o_faxl_v1, rcv_prefix), 0, false},
    LNG(chargefactor),   TXT(chargeunit),
    TXT(addinfo),        TXT(scan_reserveh),
    TXT(scan_reserveu),  SHR(scan_timeout),
    SHR(scan_pagewait),  LNG(scan_res),
    TXT(callingparty),   TXT(callingsubaddr),
    TXT(calledparty),    TXT(calledsubaddr),
    LNG(voice_max_recording_time), LNG(voice_silence_timeout),
    {TEXT, 0, offsetof(o_faxl_v1, csi_prefix), sizeof(o_faxl_v1::csi_prefix) - 1, true},
};
constexpr size_t rcv_prefix_index = 18;

size_t text_width(size_t index, int version) {
    if (index == rcv_prefix_index)
        return version == 0 ? sizeof(o_faxl_v0::rcv_prefix) - 1 : sizeof(o_faxl_v1::rcv_prefix) - 1;
    return fields[index].width;
}

// One line without its line break; false at the end of the file.
bool read_line(FILE* file, char* buf, size_t size) {
    if (!fgets(buf, (int)size, file)) return false;
    size_t n = strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') {
        buf[--n] = '\0';
    } else if (!feof(file)) {
        // Longer than any field: skip the rest, the value stays cut.
        int c;
        while ((c = fgetc(file)) != EOF && c != '\n') {
        }
    }
    if (n > 0 && buf[n - 1] == '\r') buf[--n] = '\0';
    return true;
}

bool parse_long(const char* text, long* out) {
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0) return false;
    *out = v;
    return true;
}

// Reads the fields of `version` into base (an o_faxl_v0 or o_faxl_v1).
bool read_fields(FILE* file, int version, char* base) {
    char line[256];
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++) {
        const Field& f = fields[i];
        if (f.v1_only && version == 0) continue;
        if (!read_line(file, line, sizeof line)) return false;
        char* at = base + (version == 0 ? f.v0 : f.v1);
        long v = 0;
        switch (f.kind) {
        case TEXT: {
            size_t w = text_width(i, version);
            size_t n = strnlen(line, w);
            memcpy(at, line, n);
            at[n] = '\0';
            break;
        }
        case SHORT:
            if (!parse_long(line, &v)) return false;
            *(short*)at = (short)v;
            break;
        case LONG:
            if (!parse_long(line, &v)) return false;
            *(int*)at = (int)v;
            break;
        }
    }
    return true;
}

bool read_version(FILE* file, int* version) {
    char line[64];
    long v;
    if (!read_line(file, line, sizeof line) || !parse_long(line, &v) || (v != 0 && v != 1))
        return false;
    *version = (int)v;
    return true;
}

} // namespace

void fprint_o_faxl_new(FILE* file, const o_faxl_new* rec, const char* separator) {
    int version = rec->vers;
    const char* base = version == 0 ? (const char*)&rec->o_faxl_new_u.v0
                                    : (const char*)&rec->o_faxl_new_u.v1;
    fprintf(file, "%d\n", version);
    for (const Field& f : fields) {
        if (f.v1_only && version == 0) continue;
        const char* at = base + (version == 0 ? f.v0 : f.v1);
        switch (f.kind) {
        case TEXT:
            fprintf(file, "%s%s", at, separator);
            break;
        case SHORT:
            fprintf(file, "%d%s", *(const short*)at, separator);
            break;
        case LONG:
            fprintf(file, "%d%s", *(const int*)at, separator);
            break;
        }
    }
}

int frd_o_faxl_new(FILE* file, o_faxl_new* rec) {
    int version;
    memset(rec, 0, sizeof *rec);
    if (!read_version(file, &version)) return 0;
    rec->vers = version;
    char* base = version == 0 ? (char*)&rec->o_faxl_new_u.v0 : (char*)&rec->o_faxl_new_u.v1;
    return read_fields(file, version, base) ? 1 : 0;
}

int frd_o_faxl_new_v1(FILE* file, o_faxl_v1* rec) {
    o_faxl_new any;
    if (!frd_o_faxl_new(file, &any)) return 0;
    if (any.vers == 1) {
        *rec = any.o_faxl_new_u.v1;
        return 1;
    }
    o_faxl_v0_to_v1(&any.o_faxl_new_u.v0, rec);
    return 1;
}
