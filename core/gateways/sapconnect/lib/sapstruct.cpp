/*
 * Reads and writes SAP records as plain byte buffers laid out by kStructures, with no matching C
 * structs. The same table drives clear, fill and field, and describes the types to the RFC layer.
 * Buffers belong to the caller and must have the structure's full length.
 */
#include "sapstruct.h"

#include <cstring>

namespace sap {

namespace {

// The offset is the sum of the lengths before the field: HEAD_NUM in SXPCKLSTI1 lies at 1 + 15 =
// 16. It is set only on a hit.
const Field* find(StructureId s, const char* name, unsigned* offset) {
    const Structure& st = kStructures[s];
    unsigned at = 0;
    for (unsigned i = 0; i < st.count; ++i) {
        if (strcmp(st.fields[i].name, name) == 0) {
            *offset = at;
            return &st.fields[i];
        }
        at += st.fields[i].length;
    }
    return nullptr;
}

char pad_of(char type) {
    switch (type) {
    case 'N':
    case 'D':
    case 'T':
        return '0';
    case 'B':
        return '\0';
    default:
        return ' ';
    }
}

} // namespace

void clear(char* record, StructureId s) {
    const Structure& st = kStructures[s];
    for (unsigned i = 0, at = 0; i < st.count; at += st.fields[i].length, ++i)
        memset(record + at, pad_of(st.fields[i].type), st.fields[i].length);
}

bool fill(char* record, StructureId s, const char* name, const std::string& value) {
    unsigned at = 0;
    const Field* f = find(s, name, &at);
    if (!f) return false;
    char* p = record + at;
    unsigned n = f->length;
    memset(p, pad_of(f->type), n);
    if (f->type == 'N') {
        // Numbers stand at the right: "42" in a 15-digit field becomes thirteen zeros and 42. Too
        // long a value loses its leading digits, other types their end.
        size_t k = value.size() < n ? value.size() : n;
        memcpy(p + n - k, value.data() + value.size() - k, k);
    } else {
        memcpy(p, value.data(), value.size() < n ? value.size() : n);
    }
    return true;
}

std::string field(const char* record, StructureId s, const char* name) {
    unsigned at = 0;
    const Field* f = find(s, name, &at);
    return f ? std::string(record + at, f->length) : std::string();
}

bool install_structures(RFC_TYPEHANDLE handles[9]) {
    static RFC_TYPEHANDLE installed[9];
    static bool done = false;
    if (!done) {
        for (unsigned i = 0; i < 9; ++i) {
            const Structure& st = kStructures[i];
            // Room for 40 fields; the largest structure, SXEXTRECI1, has 33.
            RFC_TYPE_ELEMENT el[40];
            for (unsigned k = 0; k < st.count; ++k) {
                char t = st.fields[k].type;
                el[k] = {st.fields[k].name,
                         static_cast<RFC_TYPEHANDLE>(t == 'N'   ? RFCTYPE_NUM
                                                     : t == 'D' ? RFCTYPE_DATE
                                                     : t == 'T' ? RFCTYPE_TIME
                                                     : t == 'B' ? RFCTYPE_BYTE
                                                                : RFCTYPE_CHAR),
                         st.fields[k].length, 0};
            }
            if (RfcInstallStructure(st.name, el, st.count, &installed[i]) != RFC_OK) return false;
        }
        done = true;
    }
    // Copied only once all nine are installed, so handles stays untouched on failure.
    memcpy(handles, installed, sizeof installed);
    return true;
}

} // namespace sap
