// The records and table lines of SX_OBJECT_RECEIVE and
// SX_OBJECT_STATUS_RECEIVE: one field table for all nine structures, the
// fill rules for fixed-width SAP fields.
#pragma once

#include <cstddef>
#include <string>

#include "saprfc.h"

namespace sap {

// C CHAR, N NUM, D DATE, T TIME, B BYTE.
struct Field {
    const char* name;
    char type;
    unsigned length;
};

struct Structure {
    const char* name;
    const Field* fields;
    unsigned count;
    unsigned length;
};

template <size_t N> constexpr unsigned total(const Field (&f)[N]) {
    unsigned n = 0;
    for (size_t i = 0; i < N; ++i)
        n += f[i].length;
    return n;
}

inline constexpr Field SXDOCCHGI1[] = {
    {"OBJ_NAME", 'C', 12},  {"OBJ_DESCR", 'C', 50}, {"OBJ_LANGU", 'C', 1},  {"OBJ_SORT", 'C', 10},
    {"OBJ_EXPDAT", 'D', 8}, {"SENSITIVTY", 'C', 1}, {"OBJ_PRIO", 'C', 1},   {"NO_CHANGE", 'C', 1},
    {"PRIORITY", 'C', 1},   {"EXPIRY_DAT", 'D', 8}, {"PROC_TYPE", 'C', 1},  {"PROC_NAME", 'C', 30},
    {"PROC_SYST", 'C', 10}, {"PROC_CLINT", 'C', 3}, {"SKIP_SCREN", 'C', 1}, {"TO_DO_OUT", 'C', 1},
    {"FREE_DEL", 'C', 1},   {"DOC_SIZE", 'C', 12},  {"STA_TIME", 'T', 6},   {"STA_DATE", 'D', 8},
    {"END_TIME", 'T', 6},   {"END_DATE", 'D', 8}};
inline constexpr Field SXRECINFI1[] = {
    {"COMM_ID", 'C', 964},  {"SENDER", 'C', 1215},  {"ADR_TYPE", 'C', 4},
    {"REPLY_TO", 'C', 964}, {"SEND_DATE", 'D', 8},  {"SEND_TIME", 'T', 6},
    {"CREAT_DATE", 'D', 8}, {"CREAT_TIME", 'T', 6}, {"SND_VINAME", 'C', 30}};
inline constexpr Field SXSYSDATI1[] = {{"NODE", 'C', 6}, {"VERSION", 'C', 4}};
inline constexpr Field SXLISTI1[] = {{"LINE", 'B', 255}};
inline constexpr Field SOLISTI1[] = {{"LINE", 'C', 255}};
inline constexpr Field SOPARAI1[] = {
    {"NAME", 'C', 8}, {"OPTION", 'C', 4}, {"LOW", 'C', 40}, {"HIGH", 'C', 40}};
inline constexpr Field SOPARBI1[] = {{"NAME", 'C', 30}, {"VALUE", 'C', 255}};
inline constexpr Field SXPCKLSTI1[] = {
    {"TRANSF_BIN", 'C', 1}, {"HEAD_START", 'N', 15}, {"HEAD_NUM", 'N', 15}, {"BODY_START", 'N', 15},
    {"BODY_NUM", 'N', 15},  {"DOC_TYPE", 'C', 3},    {"OBJ_NAME", 'C', 12}, {"OBJ_DESCR", 'C', 50},
    {"OBJ_LANGU", 'C', 1},  {"DOC_SIZE", 'C', 12},   {"MESS_TYPE", 'C', 4}, {"ISO_LANGU", 'C', 2}};
inline constexpr Field SXEXTRECI1[] = {
    {"RECEIVER", 'C', 1215}, {"ADR_TYP", 'C', 4},    {"COPY_LIST", 'C', 1},  {"EXPRESS", 'C', 1},
    {"COPY", 'C', 1},        {"BLIND_COPY", 'C', 1}, {"NO_FORWARD", 'C', 1}, {"NO_PRINT", 'C', 1},
    {"TO_ANSWER", 'C', 1},   {"TO_DO_EXPL", 'C', 1}, {"TO_DO_GRP", 'C', 1},  {"COM_TYPE", 'C', 6},
    {"LFDNR", 'C', 3},       {"FAX", 'C', 30},       {"COUNTRY", 'C', 3},    {"SPOOL_ID", 'C', 5},
    {"NOTIF_DEL", 'C', 1},   {"NOTIF_READ", 'C', 1}, {"NOTIF_NDEL", 'C', 1}, {"SAP_BODY", 'C', 1},
    {"REC_DATE", 'D', 8},    {"RETRN_CODE", 'C', 4}, {"VISNAME", 'C', 30},   {"PROCTIME", 'T', 6},
    {"PROCDATE", 'D', 8},    {"TNEF", 'C', 1},       {"MIME", 'C', 1},       {"UUENCODE", 'C', 1},
    {"CODE", 'C', 3},        {"MSGV1", 'C', 50},     {"MSGV2", 'C', 50},     {"MSGV3", 'C', 50},
    {"MSGV4", 'C', 50}};

#define QX_SAP_STRUCTURE(s)                                                                        \
    Structure {                                                                                    \
#s, s, sizeof s / sizeof s[0], total(s)                                                    \
    }
inline constexpr Structure kStructures[] = {
    QX_SAP_STRUCTURE(SXDOCCHGI1), QX_SAP_STRUCTURE(SXRECINFI1), QX_SAP_STRUCTURE(SXSYSDATI1),
    QX_SAP_STRUCTURE(SXLISTI1),   QX_SAP_STRUCTURE(SOLISTI1),   QX_SAP_STRUCTURE(SOPARAI1),
    QX_SAP_STRUCTURE(SOPARBI1),   QX_SAP_STRUCTURE(SXPCKLSTI1), QX_SAP_STRUCTURE(SXEXTRECI1)};
#undef QX_SAP_STRUCTURE

enum StructureId { DOCCHG, RECINF, SYSDAT, LISTBIN, LISTTXT, PARA, PARB, PCKLST, EXTREC };

static_assert(kStructures[DOCCHG].length == 180 && kStructures[DOCCHG].count == 22);
static_assert(kStructures[RECINF].length == 3205 && kStructures[RECINF].count == 9);
static_assert(kStructures[SYSDAT].length == 10);
static_assert(kStructures[LISTBIN].length == 255 && kStructures[LISTTXT].length == 255);
static_assert(kStructures[PARA].length == 92 && kStructures[PARB].length == 285);
static_assert(kStructures[PCKLST].length == 145 && kStructures[PCKLST].count == 12);
static_assert(kStructures[EXTREC].length == 1541 && kStructures[EXTREC].count == 33);

// Every field of a record set to its empty value: blanks, zeros for NUM,
// DATE and TIME, NUL bytes for BYTE.
void clear(char* record, StructureId s);
// One field by the fill rules; false when the structure has no such field.
bool fill(char* record, StructureId s, const char* field, const std::string& value);
// A field's text as it stands in the record ("" for an unknown field).
std::string field(const char* record, StructureId s, const char* field);

// The nine structures installed with the RFC layer once per process; false
// when an installation failed (retried on the next call).
bool install_structures(RFC_TYPEHANDLE handles[9]);

} // namespace sap
