// Record formatter: records shown as text lines by a small format language
// ("%", an optional "-" for left alignment, an optional width and a field
// letter), and the converters from coded fields to words.  The words are
// text-database entries; each text variable starts as its own key name.
#pragma once

#include <cstddef>

#define QX_CVTTXT(name) extern const char* name;
#include "datlib/cvt_texte.def"
#undef QX_CVTTXT
// The text for network types outside 1 to 6; it has no key.
extern const char* nettype_illegal;

// The text variables with their keys, in table order, for programs that
// replace them by their stored texts.
struct CvtText {
    const char* key;
    const char** text;
};
extern const CvtText cvt_texts[];
extern const int cvt_text_count;

void init_cvt_str();

// One field of a record type: its letter, name, place and converter.  A
// converter gets the address of the field and answers its text.  A text
// field gives the size of its character array too: a record from a peer
// need not hold the terminator, and its text then ends with the array.
using cvt_fn = const char* (*)(const void* field);
struct FieldCvt {
    char letter;
    const char* name;
    size_t place;
    cvt_fn cvt;
    size_t size = 0;
};

// Formats a record by the format into a buffer of 1000 bytes that the next
// call overwrites.  Unknown letters are reported on the standard error
// stream and skipped.
const char* struct2str(const FieldCvt* table, int count, const char* format, const void* record);

const void* cvo(const void* record, size_t place);
char* newstr(const char* text);

// Converters.  Text fields are character arrays held in the record; short
// fields and durations are 16-bit, int, long, bool and time fields 32-bit
// integers.
const char* cvt_str(const void* field);
char* cvt_strdup(const void* field);
const char* cvt_short(const void* field);
const char* cvt_int(const void* field);
const char* cvt_long(const void* field);
const char* cvt_bool(const void* field);
const char* cvt_date(const void* field);
const char* cvt_dauer(const void* field);
const char* cvt_errstat(const void* field);
const char* cvt_nettype(const void* field);
const char* cvt_transmissiontype(const void* field);
const char* cvt_fax_date(const void* field);
