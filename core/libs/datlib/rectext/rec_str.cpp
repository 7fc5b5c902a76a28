/*
 * Turns records into text as a format string asks. Each record layout has a table that ties a
 * letter and a name to a field's offset and converter, built and checked at compile time. The
 * public functions pair a record with its table and default format and pass them through
 * format_record to struct2str. For records that carry a version number, that number is read first
 * and chooses the table and the union member together. A null record gives an empty text, and a
 * null format means the default one.
 */
#include "datlib/rectext/rec_str.h"

#include <cstddef>

#include "datlib/cvt_str.h"

namespace {

// A table entry whose converter reads a number of a fixed width; a field of
// another width stops the build instead of being read wrongly.
consteval FieldCvt number(char letter, const char* name, size_t place, cvt_fn cvt, size_t size,
                          size_t width) {
    // A consteval call must be a constant expression, and a throw cannot be part of one, so
    // reaching this line is a compile error and never an exception at run time. QX_SHORT on a
    // field of four bytes, for example, arrives with size 4 and width 2.
    if (size != width) throw "the field's width does not fit its converter";
    return FieldCvt{letter, name, place, cvt};
}

// A text entry: its text ends with its character array.
consteval FieldCvt text(char letter, const char* name, size_t place, size_t size) {
    // The size goes along as a fifth value, which number entries leave out because their converter
    // fixes the width. The field must be an array inside the record: for a pointer, sizeof would
    // give the size of the pointer and not of the text.
    return FieldCvt{letter, name, place, cvt_str, size};
}

// These are macros because offsetof and sizeof need the record type and the member as written,
// which a function cannot receive. The _AS forms take the shown name separately, for members whose
// own name cannot or should not be used.
#define QX_SHORT_AS(R, letter, name, field, cvt)                                                   \
    number(letter, name, offsetof(R, field), cvt, sizeof(R::field), 2)
// Four bytes are demanded here, whatever the C++ type of the field, so truth values and times kept
// in a full word go through this form too.
#define QX_LONG_AS(R, letter, name, field, cvt)                                                    \
    number(letter, name, offsetof(R, field), cvt, sizeof(R::field), 4)
#define QX_TEXT_AS(R, letter, name, field) text(letter, name, offsetof(R, field), sizeof(R::field))
// The short forms make the name out of the member's spelling. Renaming a member in the record
// therefore changes the name in its table as well.
#define QX_SHORT(R, letter, field, cvt) QX_SHORT_AS(R, letter, #field, field, cvt)
#define QX_LONG(R, letter, field, cvt) QX_LONG_AS(R, letter, #field, field, cvt)
#define QX_TEXT(R, letter, field) QX_TEXT_AS(R, letter, #field, field)

// Receive records; version 1 has the same fields in another layout.
#define QX_A_E_FIELDS(R)                                                                           \
    QX_LONG(R, 'f', faxid, cvt_long), QX_TEXT(R, 'u', userid), QX_LONG(R, 's', status, cvt_long),  \
        QX_SHORT(R, 'e', errstat, cvt_errstat), QX_SHORT(R, 'p', seiten, cvt_short),               \
        QX_TEXT(R, 'c', comment), QX_TEXT(R, 'C', abscomm), QX_TEXT(R, 'a', absender),             \
        QX_LONG(R, 't', empfzeit, cvt_fax_date), QX_SHORT(R, 'd', dauer, cvt_dauer),               \
        QX_TEXT(R, 'l', lineid)

// One list expanded for two layouts: letters and names are the same, while offsets, array sizes
// and the width check are taken from each record itself.
const FieldCvt a_e_rec_fields[] = {QX_A_E_FIELDS(a_e_rec)};
const FieldCvt a_e_rec_v1_fields[] = {QX_A_E_FIELDS(a_e_rec_v1)};

// Letters have a meaning only within their table: "C" is the creation time crezeit here but the
// text abscomm in the receive records. The name "public" is given by hand because the member,
// public_, has to avoid the keyword.
const FieldCvt a_p_rec_fields[] = {
    QX_LONG(a_p_rec, 'f', faxid, cvt_long),
    QX_TEXT(a_p_rec, 'u', userid),
    QX_LONG_AS(a_p_rec, 'P', "public", public_, cvt_bool),
    QX_LONG(a_p_rec, 's', status, cvt_long),
    QX_SHORT(a_p_rec, 'p', seiten, cvt_short),
    QX_TEXT(a_p_rec, 'c', comment),
    QX_LONG(a_p_rec, 'C', crezeit, cvt_fax_date),
};

// Send jobs: version 1 begins with the fields of the older record.
#define QX_A_S_FIELDS(R)                                                                           \
    QX_LONG(R, 'f', faxid, cvt_long), QX_TEXT(R, 'u', userid), QX_SHORT(R, 'P', prio, cvt_short),  \
        QX_LONG(R, 's', status, cvt_long), QX_SHORT(R, 'p', seiten, cvt_short),                    \
        QX_TEXT(R, 'c', comment), QX_LONG(R, 'C', crezeit, cvt_fax_date),                          \
        QX_LONG(R, 'S', sollzeit, cvt_fax_date), QX_LONG(R, 'n', nachtkz, cvt_transmissiontype),   \
        QX_LONG(R, 'I', istzeit, cvt_fax_date), QX_SHORT(R, 'd', dauer, cvt_dauer),                \
        QX_SHORT(R, 'O', seitenok, cvt_short), QX_LONG(R, 'N', nextzeit, cvt_fax_date),            \
        QX_SHORT(R, 'r', sollrepc, cvt_short), QX_SHORT(R, 'R', istrepc, cvt_short),               \
        QX_TEXT(R, 'T', empftsi), QX_TEXT(R, 'E', empfnr), QX_SHORT(R, 'l', nettype, cvt_nettype), \
        QX_LONG(R, 'm', res, cvt_long), QX_SHORT(R, 'e', errstat, cvt_errstat)

// Upper and lower case are different letters throughout: "s" is status and "S" sollzeit, "r" is
// sollrepc and "R" istrepc.
const FieldCvt a_s_rec_fields[] = {QX_A_S_FIELDS(a_s_rec)};
// The added fields must keep clear of the letters in the shared list, or one letter would stand
// for two fields. That is why charge_value has "t", as "T" already belongs to empftsi.
const FieldCvt a_s_rec_v1_fields[] = {
    QX_A_S_FIELDS(a_s_rec_v1),
    QX_LONG(a_s_rec_v1, 'o', timeout, cvt_long),
    QX_LONG(a_s_rec_v1, 'y', ready, cvt_bool),
    QX_TEXT(a_s_rec_v1, 'W', charge_unit),
    QX_LONG(a_s_rec_v1, 't', charge_value, cvt_long),
    QX_TEXT(a_s_rec_v1, 'G', gw_type),
    QX_TEXT(a_s_rec_v1, 'M', mailaddr),
    QX_TEXT(a_s_rec_v1, 'L', lineid_xmt),
    QX_TEXT(a_s_rec_v1, 'x', error_string),
    QX_TEXT(a_s_rec_v1, 'A', alphaid_src),
    QX_TEXT(a_s_rec_v1, 'U', userid_src),
    QX_TEXT(a_s_rec_v1, 'Z', costunit_src),
    QX_TEXT(a_s_rec_v1, 'a', alphaid_xmt),
    QX_TEXT(a_s_rec_v1, 'z', costunit_xmt),
};

// A phone number, alone or as an entry of a phone book.
#define QX_TELE_FIELDS(R)                                                                          \
    QX_TEXT(R, 't', telid), QX_TEXT(R, 'c', comment), QX_TEXT(R, 's', tsi),                        \
        QX_TEXT(R, 'p', phone), QX_LONG(R, 'i', intern, cvt_bool),                                 \
        QX_SHORT(R, 'n', nettype, cvt_nettype)

// Both tables come from one list, so a field added there must exist in o_tele and in o_tebul, with
// a width that fits its converter in each.
const FieldCvt o_tele_fields[] = {QX_TELE_FIELDS(o_tele)};
const FieldCvt o_tebul_fields[] = {QX_TELE_FIELDS(o_tebul)};

// The letter "p" is the book's id here, while in the entries above it is the phone number.
const FieldCvt o_tebu_fields[] = {
    QX_TEXT(o_tebu, 'p', tbuchid),
    QX_TEXT(o_tebu, 'c', comment),
    QX_TEXT(o_tebu, 'u', owneru),
    QX_TEXT(o_tebu, 'g', ownerg),
};

const FieldCvt o_user_fields[] = {
    QX_TEXT(o_user, 'a', alphaid),
    QX_TEXT(o_user, 'u', userid),
    QX_TEXT(o_user, 'n', name),
    QX_TEXT(o_user, 'b', barcode),
    QX_SHORT(o_user, 'p', prio, cvt_short),
};

const FieldCvt o_group_fields[] = {
    QX_TEXT(o_group, 'g', groupid),
    QX_TEXT(o_group, 'c', comment),
};

// The field typ is shown as a plain number, with no converter that would put it into words.
const FieldCvt o_printer_fields[] = {
    QX_TEXT(o_printer, 'p', printid),         QX_TEXT(o_printer, 'c', comment),
    QX_SHORT(o_printer, 't', typ, cvt_short), QX_TEXT(o_printer, 'h', piid),
    QX_TEXT(o_printer, 'l', lpfilter),
};

// The older line record.  Its res is a full word in the record, so it is
// shown as one.
const FieldCvt o_faxl_fields[] = {
    QX_TEXT(o_faxl, 'l', lineid),
    QX_TEXT(o_faxl, 't', thetaid),
    QX_TEXT(o_faxl, 'a', alphaid),
    QX_TEXT(o_faxl, 'y', typid),
    QX_SHORT(o_faxl, 'i', linenr, cvt_short),
    QX_TEXT(o_faxl, 'b', boxid),
    QX_TEXT(o_faxl, 'o', localtsi),
    QX_LONG(o_faxl, 'p', postconf, cvt_long),
    QX_TEXT(o_faxl, 'g', getamt),
    QX_LONG(o_faxl, 'h', hwallow, cvt_long),
    QX_LONG(o_faxl, 'r', res, cvt_long),
    QX_TEXT(o_faxl, 'c', comment),
    QX_TEXT(o_faxl, 'z', reserveh),
    QX_TEXT(o_faxl, 'x', reserveu),
    QX_SHORT(o_faxl, '>', timeout, cvt_short),
};

// The versioned line records keep the reserve and time-out of the scanner
// under the names of the older record.
#define QX_FAXL_NEW_FIELDS(R)                                                                      \
    QX_TEXT(R, 'l', lineid), QX_TEXT(R, 't', thetaid), QX_TEXT(R, 'a', alphaid),                   \
        QX_TEXT(R, 'y', typid), QX_SHORT(R, 'i', linenr, cvt_short), QX_TEXT(R, 'b', boxid),       \
        QX_TEXT(R, 'o', localtsi), QX_LONG(R, 'p', postconf, cvt_long),                            \
        QX_TEXT(R, 'g', external_prefix), QX_TEXT(R, 'G', internal_prefix),                        \
        QX_LONG(R, 'h', hwallow, cvt_long), QX_LONG(R, 'r', scan_res, cvt_long),                   \
        QX_TEXT(R, 'c', comment), QX_TEXT_AS(R, 'z', "reserveh", scan_reserveh),                   \
        QX_TEXT_AS(R, 'x', "reserveu", scan_reserveu),                                             \
        QX_SHORT_AS(R, '>', "timeout", scan_timeout, cvt_short)

// Both versions are printed with the same default format, so their letters must agree, which the
// single list ensures. Compared with the older record, "g" now gives external_prefix and "r" gives
// scan_res, and these two also appear under their new names.
const FieldCvt o_faxl_v0_fields[] = {QX_FAXL_NEW_FIELDS(o_faxl_v0)};
const FieldCvt o_faxl_v1_fields[] = {QX_FAXL_NEW_FIELDS(o_faxl_v1)};

const FieldCvt o_alpha_fields[] = {
    QX_TEXT(o_alpha, 'a', alphaid),
    QX_TEXT(o_alpha, 'c', comment),
    QX_TEXT(o_alpha, 'n', net),
};

// Even a single field is kept as an array, because format_record takes the number of entries from
// the array type.
const FieldCvt o_pi_fields[] = {QX_TEXT(o_pi, 'p', piid)};
const FieldCvt o_theta_fields[] = {QX_TEXT(o_theta, 't', thetaid)};

#define QX_ROUTE_FIELDS(R)                                                                         \
    QX_TEXT(R, 'r', routeid), QX_TEXT(R, 'c', comment), QX_TEXT(R, 'l', lineid),                   \
        QX_TEXT(R, 'a', absender), QX_TEXT(R, 'A', alphaid), QX_TEXT(R, 'u', userid),              \
        QX_TEXT(R, 'g', groupid)
// The polled document's fax id is a number in the record.
#define QX_ROUTE_NEW_FIELDS(R)                                                                     \
    QX_ROUTE_FIELDS(R), QX_TEXT(R, 'p', pollalphaid), QX_LONG(R, 'f', pollfaxid, cvt_long)

const FieldCvt o_route_fields[] = {QX_ROUTE_FIELDS(o_route)};
// The newer versions add "p" and "f" to the older list. As with the line records, one default
// format serves both versions, so both need the same letters.
const FieldCvt o_route_v0_fields[] = {QX_ROUTE_NEW_FIELDS(o_route_v0)};
const FieldCvt o_route_v1_fields[] = {QX_ROUTE_NEW_FIELDS(o_route_v1)};

// The member typeid_ avoids a C++ keyword, so its shown name is given by hand. The letters "m" and
// "M" are the lower and upper number of lines.
const FieldCvt o_faxg_fields[] = {
    QX_TEXT_AS(o_faxg, 't', "typeid", typeid_), QX_TEXT(o_faxg, 'c', comment),
    QX_SHORT(o_faxg, 'm', linesmin, cvt_short), QX_SHORT(o_faxg, 'M', linesmax, cvt_short),
    QX_LONG(o_faxg, 'h', hwfeat, cvt_long),     QX_LONG(o_faxg, 'p', postfeat, cvt_long),
};

const FieldCvt o_group_member_fields[] = {
    QX_TEXT(o_group_member, 'a', alphaid),
    QX_TEXT(o_group_member, 'n', name),
    QX_TEXT(o_group_member, 'u', userid),
};

// The group's id has the letter "p" here but "g" in o_group, so a format written for one table
// does not fit the other.
const FieldCvt o_tgroup_fields[] = {
    QX_TEXT(o_tgroup, 'p', groupid),
    QX_TEXT(o_tgroup, 'c', comment),
};

const FieldCvt o_tgroupl_fields[] = {
    QX_TEXT(o_tgroupl, 'p', tbuchid),
    QX_TEXT(o_tgroupl, 't', telid),
};

// The odd spelling ogigin_class is that of the record's member and, through the macro, also the
// name in this table. The time uses cvt_date, where the fax records use cvt_fax_date.
const FieldCvt l_log_rec_fields[] = {
    QX_TEXT(l_log_rec, 'o', origin_id),
    QX_LONG(l_log_rec, 'c', ogigin_class, cvt_long),
    QX_LONG(l_log_rec, 't', time_stamp, cvt_date),
    QX_LONG(l_log_rec, 'm', message_class, cvt_long),
    QX_LONG(l_log_rec, 's', severity, cvt_long),
    QX_TEXT(l_log_rec, 'd', data),
};

// Returned in place of the formatted text, so a caller gets no separate error sign. Being a static
// array, it stays valid after the call.
const char version_not_supported[] = "version not supported";

// Shared last step of the functions below. N is deduced from the table, so the count passed on
// follows when entries are added or removed.
template <size_t N>
const char* format_record(const FieldCvt (&table)[N], const char* format, const char* fallback,
                          const void* rec) {
    // Tested before anything else, as the converters read at offsets from this address.
    if (rec == nullptr) return "";
    // Only a null format is replaced; an empty one is handed on as it is.
    return struct2str(table, N, format != nullptr ? format : fallback, rec);
}

} // namespace

const char* a_e_rec_str(const a_e_rec* rec, const char* format) {
    return format_record(a_e_rec_fields, format, a_e_rec_fmt, rec);
}

// Takes the version 1 layout directly, with no version number to check, so the caller must already
// know which layout it holds.
const char* a_e_rec_new_str(const a_e_rec_v1* rec, const char* format) {
    return format_record(a_e_rec_v1_fields, format, a_e_rec_v1_fmt, rec);
}

const char* a_p_rec_str(const a_p_rec* rec, const char* format) {
    return format_record(a_p_rec_fields, format, a_p_rec_fmt, rec);
}

const char* a_s_rec_str(const a_s_rec* rec, const char* format) {
    return format_record(a_s_rec_fields, format, a_s_rec_fmt, rec);
}

const char* a_s_rec_new_str(const a_s_rec_new* rec, const char* format) {
    // format_record has the same test, but vers is read before it is reached, and the address of a
    // union member in a null record would not be null.
    if (rec == nullptr) return "";
    // Version 1 is the only one with a table here; version 0 is refused like any other number.
    if (rec->vers != 1) return version_not_supported;
    return format_record(a_s_rec_v1_fields, format, a_s_rec_v1_fmt, &rec->a_s_rec_new_u.v1);
}

const char* o_tele_str(const o_tele* rec, const char* format) {
    return format_record(o_tele_fields, format, o_tele_fmt, rec);
}

const char* o_tebul_str(const o_tebul* rec, const char* format) {
    return format_record(o_tebul_fields, format, o_tebul_fmt, rec);
}

const char* o_tebu_str(const o_tebu* rec, const char* format) {
    return format_record(o_tebu_fields, format, o_tebu_fmt, rec);
}

const char* o_user_rec_str(const o_user* rec, const char* format) {
    return format_record(o_user_fields, format, o_user_rec_fmt, rec);
}

const char* o_group_str(const o_group* rec, const char* format) {
    return format_record(o_group_fields, format, o_group_fmt, rec);
}

const char* o_printer_str(const o_printer* rec, const char* format) {
    return format_record(o_printer_fields, format, o_printer_fmt, rec);
}

const char* o_faxl_str(const o_faxl* rec, const char* format) {
    return format_record(o_faxl_fields, format, o_faxl_fmt, rec);
}

const char* o_faxl_new_str(const o_faxl_new* rec, const char* format) {
    if (rec == nullptr) return "";
    // The version says which union member is filled. Table and member must change together, as the
    // offsets of one layout would pick wrong bytes out of the other.
    switch (rec->vers) {
    case 0:
        return format_record(o_faxl_v0_fields, format, o_faxl_new_fmt, &rec->o_faxl_new_u.v0);
    case 1:
        return format_record(o_faxl_v1_fields, format, o_faxl_new_fmt, &rec->o_faxl_new_u.v1);
    default:
        // A number not listed above is never read through one of the known layouts.
        return version_not_supported;
    }
}

const char* o_alpha_str(const o_alpha* rec, const char* format) {
    return format_record(o_alpha_fields, format, o_alpha_fmt, rec);
}

const char* o_pi_str(const o_pi* rec, const char* format) {
    return format_record(o_pi_fields, format, o_pi_fmt, rec);
}

const char* o_theta_str(const o_theta* rec, const char* format) {
    return format_record(o_theta_fields, format, o_theta_fmt, rec);
}

const char* o_route_str(const o_route* rec, const char* format) {
    return format_record(o_route_fields, format, o_route_fmt, rec);
}

const char* o_route_new_str(const o_route_new* rec, const char* format) {
    if (rec == nullptr) return "";
    // Works like o_faxl_new_str: a further version needs its own table and its own case here, with
    // letters that suit the common default format.
    switch (rec->vers) {
    case 0:
        return format_record(o_route_v0_fields, format, o_route_new_fmt, &rec->o_route_new_u.v0);
    case 1:
        return format_record(o_route_v1_fields, format, o_route_new_fmt, &rec->o_route_new_u.v1);
    default:
        return version_not_supported;
    }
}

const char* o_faxg_str(const o_faxg* rec, const char* format) {
    return format_record(o_faxg_fields, format, o_faxg_fmt, rec);
}

const char* o_group_member_str(const o_group_member* rec, const char* format) {
    return format_record(o_group_member_fields, format, o_group_member_fmt, rec);
}

const char* o_tgroup_str(const o_tgroup* rec, const char* format) {
    return format_record(o_tgroup_fields, format, o_tgroup_fmt, rec);
}

const char* o_tgroupl_str(const o_tgroupl* rec, const char* format) {
    return format_record(o_tgroupl_fields, format, o_tgroupl_fmt, rec);
}

const char* l_log_rec_str(const l_log_rec* rec, const char* format) {
    return format_record(l_log_rec_fields, format, l_log_rec_fmt, rec);
}
