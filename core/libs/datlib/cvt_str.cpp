#include "datlib/cvt_str.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#define QX_CVTTXT(name) const char* name = #name;
#include "datlib/cvt_texte.def"
#undef QX_CVTTXT
const char* nettype_illegal = nullptr;

const CvtText cvt_texts[] = {
#define QX_CVTTXT(name) {#name, &name},
#include "datlib/cvt_texte.def"
#undef QX_CVTTXT
};
const int cvt_text_count = sizeof cvt_texts / sizeof cvt_texts[0];

void init_cvt_str() {
    for (int i = 0; i < cvt_text_count; ++i)
        *cvt_texts[i].text = cvt_texts[i].key;
}

namespace {

constexpr size_t out_size = 1000;
constexpr size_t out_stop = 900;
constexpr int max_width = 100;

const FieldCvt* find_letter(const FieldCvt* table, int count, char letter) {
    for (int i = 0; i < count; ++i)
        if (table[i].letter == letter) return &table[i];
    return nullptr;
}

void bad_format(const FieldCvt* table, int count, const char* format, int position, char letter) {
    fprintf(stderr, "\nbad format `%s' at character nr. %d (%c)\n", format, position, letter);
    fprintf(stderr, "valid formats are:\n");
    for (int i = 0; i < count; ++i)
        fprintf(stderr, "%%%c : %s\n", table[i].letter, table[i].name);
}

template <typename T> T load(const void* field) {
    T v;
    memcpy(&v, field, sizeof v);
    return v;
}

const char* number_text(char* buffer, size_t size, long value) {
    snprintf(buffer, size, "%ld", value);
    return buffer;
}

} // namespace

const char* struct2str(const FieldCvt* table, int count, const char* format, const void* record) {
    static char out[out_size];
    std::string text;
    const size_t room = out_size - 1;
    for (int i = 0; format[i] != '\0';) {
        if (format[i] != '%') {
            if (text.size() < room) text += format[i];
            ++i;
            continue;
        }
        int j = i + 1;
        bool left = false;
        if (format[j] == '-') {
            left = true;
            ++j;
        }
        int width = 0;
        while (format[j] >= '0' && format[j] <= '9') {
            if (width <= max_width) width = width * 10 + (format[j] - '0');
            ++j;
        }
        if (width > max_width) width = max_width;
        char letter = format[j];
        if (letter == '\0') break; // a reference cut off by the end of the format
        const FieldCvt* entry = find_letter(table, count, letter);
        if (entry == nullptr) {
            bad_format(table, count, format, j, letter);
        } else {
            const void* field = cvo(record, entry->place);
            std::string bounded;
            if (entry->size > 0) {
                const char* chars = static_cast<const char*>(field);
                bounded.assign(chars, strnlen(chars, entry->size));
                field = bounded.c_str();
            }
            const char* value = entry->cvt(field);
            if (value == nullptr) value = "";
            if (width > 0) {
                char cell[max_width + 1];
                snprintf(cell, sizeof cell, left ? "%-*.*s" : "%*.*s", width, width, value);
                text += cell;
            } else {
                text += value;
            }
            if (text.size() > room) text.resize(room);
        }
        i = j + 1;
        if (text.size() > out_stop) break;
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

const void* cvo(const void* record, size_t place) {
    return static_cast<const char*>(record) + place;
}

char* newstr(const char* text) {
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy != nullptr) memcpy(copy, text, n);
    return copy;
}

const char* cvt_str(const void* field) {
    return static_cast<const char*>(field);
}

char* cvt_strdup(const void* field) {
    return newstr(static_cast<const char*>(field));
}

const char* cvt_short(const void* field) {
    static char buffer[16];
    snprintf(buffer, sizeof buffer, "%d", load<int16_t>(field));
    return buffer;
}

const char* cvt_int(const void* field) {
    static char buffer[16];
    snprintf(buffer, sizeof buffer, "%d", load<int32_t>(field));
    return buffer;
}

const char* cvt_long(const void* field) {
    static char buffer[24];
    return number_text(buffer, sizeof buffer, load<int32_t>(field));
}

const char* cvt_bool(const void* field) {
    return load<int32_t>(field) ? "+" : "-";
}

const char* cvt_date(const void* field) {
    static char buffer[64];
    time_t t = load<int32_t>(field);
    char text[64];
    if (ctime_r(&t, text) == nullptr) return "invalid date";
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n') text[n - 1] = '\0';
    snprintf(buffer, sizeof buffer, "%s", text);
    return buffer;
}

const char* cvt_dauer(const void* field) {
    static char buffer[32];
    // Durations are unsigned shorts: up to 18 hours, never negative.
    int seconds = load<uint16_t>(field);
    snprintf(buffer, sizeof buffer, "%2d:%02d", seconds / 60, seconds % 60);
    return buffer;
}

const char* cvt_errstat(const void* field) {
    static const char** const texts[18] = {
        &es_unbearbeitet,   &es_besetzt,        &es_ausfuehrung,   &es_replimit,
        &es_storniert,      &es_erledigt,       &es_noline,        &es_stoerung,
        &es_nocarrier,      &es_drivertimeout,  &es_deviceerror,   &es_illegalcbm,
        &es_routed1,        &es_route1_timeout, &es_route1_failed, &es_routed2,
        &es_route2_timeout, &es_route2_failed};
    static char buffer[16];
    int16_t code = load<int16_t>(field);
    if (code >= 0 && code <= 17) return *texts[code];
    // A state without a text shows its number.
    return number_text(buffer, sizeof buffer, code);
}

const char* cvt_nettype(const void* field) {
    static const char** const texts[6] = {&nettype_fax,   &nettype_telex, &nettype_qxuser,
                                          &nettype_voice, &nettype_video, &nettype_pager};
    static char buffer[16];
    int16_t type = load<int16_t>(field);
    if (type >= 1 && type <= 6) return *texts[type - 1];
    if (nettype_illegal != nullptr) return nettype_illegal;
    return number_text(buffer, sizeof buffer, type);
}

const char* cvt_transmissiontype(const void* field) {
    return load<int32_t>(field) ? transmissiontype_timedelayed : transmissiontype_immediate;
}

namespace {

// date_fmt with the conversions that not every C library knows written out.
std::string strftime_format(const char* format) {
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (p[0] != '%' || p[1] == '\0') {
            out += *p;
            continue;
        }
        ++p;
        switch (*p) {
        case 'D':
            out += "%m/%d/%y";
            break;
        case 'R':
            out += "%H:%M";
            break;
        case 'T':
            out += "%H:%M:%S";
            break;
        case 'e':
            out += "%-d";
            break; // the day without a leading zero
        case 'h':
            out += "%b";
            break;
        case 'n':
            out += "\n";
            break;
        case 'r':
            out += "%I:%M:%S %p";
            break;
        case 't':
            out += "\t";
            break;
        default:
            out += '%';
            out += *p;
        }
    }
    return out;
}

} // namespace

const char* cvt_fax_date(const void* field) {
    static char buffer[128];
    int32_t t = load<int32_t>(field);
    if (t == 0 || t == 2147483647) {
        // No time: as many blanks as the date shown last.
        for (char* p = buffer; *p; ++p)
            *p = ' ';
        return buffer;
    }
    time_t when = t;
    struct tm local;
    if (localtime_r(&when, &local) == nullptr) return strcpy(buffer, "invalid date");
    std::string format = strftime_format(date_fmt);
    if (strftime(buffer, 128, format.c_str(), &local) == 0) buffer[0] = '\0';
    return buffer;
}
