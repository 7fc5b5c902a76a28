// What every mask of textadmin shares: the omega handle, the program-wide
// login state, texts, the mask window with its header line, one field of
// a mask and the message of a refused save.
#pragma once

#include "browser.h"
#include "util.h"

#include "datlib/screen/wi_tast.h"

#include <rpc/rpc.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace adm {

extern CLIENT* omega_clnt;
// The administrator password omega confirmed last.
extern char AdmPassword[21];
extern int MessageClass;
extern char logoid[11];
extern char logostr[81];

using asc_util::apl;
// "text" of key with "%s" replaced by the argument's text.
std::string aplf(const char* key, const char* argument);

// The result of an omega call: the program ends on no reply.
[[noreturn]] void omega_error(const char* procedure);
[[noreturn]] void alpha_error(const char* procedure);
template <typename T> T* must(T* result, const char* procedure) {
    if (result == nullptr) omega_error(procedure);
    return result;
}
template <typename T> T* must_alpha(T* result, const char* procedure) {
    if (result == nullptr) alpha_error(procedure);
    return result;
}

// A refused store: the message with the procedure's name; the caller
// keeps its mask and values.
void save_failed(const char* procedure);
// The answer of an omega write: true, or false with the refusal shown.
bool stored(bool_t* reply, const char* procedure);

// The header line and the framed 17 by 80 window at row 3 of a mask.
struct MaskWindow {
    int head = 0;
    int window = 0;
    MaskWindow(const char* title_key, bool frame = true);
    ~MaskWindow();
    MaskWindow(const MaskWindow&) = delete;
    MaskWindow& operator=(const MaskWindow&) = delete;
};

// Key positions of the masks.
enum { K_NEXT = 1, K_BACK = 2, K_CANCEL = 3, K_SAVE = 4, K_DELETE = 5, K_SELECT = 6 };

// One field: modes is the key set ("111001000": next, back, cancel,
// select), min_len/max_len bound the next key's text length when given.
struct Field {
    InputRecord r;
    Field(int window, int row, int column, int width, const char* value, const char* modes,
          const char* help_id);
    // Next (and the keys in `also`) need between lo and hi characters.
    Field& length_bounds(int lo, int hi, const char* also = "");
    // The keys at `positions` need a number from lo to hi.
    Field& number_bounds(double lo, double hi, const char* positions);
    Field& label(int position, const char* text);
    // Runs the editor; answers the ending position.  The value (without
    // trailing blanks) is then in text().
    int run(bool hidden = false);
    const char* text() const { return r.value; }
    bool changed() const { return r.unchanged == 0; }
};

// Runs a picker until Enter on an entry (its record copied into target)
// or F1 or F2, then deletes it; true when an entry was chosen.
bool pick_record(asc_browser::Browser* b, void* target, size_t size);
template <typename Rec> bool pick(asc_browser::Browser* b, Rec* target) {
    return pick_record(b, target, sizeof(Rec));
}

// A client of lambda on the host; null with the creation error (cut to 75
// characters, no trailing blanks) in error.
CLIENT* lambda_client(const char* host, std::string* error);
// The two rows of the monitor masks: host and period with its unit.
void draw_host_period(int window, const char* prefix, const char* host, int period);

// Copies at most N-1 characters.
template <size_t N> void put(char (&field)[N], const char* text) {
    size_t n = 0;
    while (n + 1 < N && text[n] != '\0')
        ++n;
    memcpy(field, text, n);
    field[n] = '\0';
}

// Whether narrow holds the first characters of a longer wide text, as far
// as narrow's width goes: a text of a wider record version seen through the
// narrower one and left unchanged.
template <size_t W, size_t N> bool cut_from(const char (&wide)[W], const char (&narrow)[N]) {
    return strlen(wide) > N - 1 && strlen(narrow) == N - 1 && strncmp(wide, narrow, N - 1) == 0;
}

} // namespace adm
