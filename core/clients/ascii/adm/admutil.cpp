/*
 * Holds what the masks share: the omega handle and login state, message texts, error handling for
 * calls, and the window and input field wrappers. A Field is set up by its constructor, narrowed
 * by length_bounds, number_bounds or label, and then run, which answers the key that ended it. Key
 * positions count from 1 in the interface and from 0 in the record's arrays.
 */
#include "admutil.h"

#include "util.h"

#include "clients/rpchandles.h"

#include "datlib/textdb.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_win.h"

#include <cctype>
#include <cstring>

namespace adm {

CLIENT* omega_clnt = nullptr;
char AdmPassword[21] = "";
int MessageClass = 0;
char logoid[11] = "quorix";
char logostr[81] = "Quorix";

std::string aplf(const char* key, const char* argument) {
    std::string text = apl(key);
    size_t at = text.find("%s");
    // The first "%s" alone is replaced; a text without one is returned unchanged and the argument
    // is dropped.
    if (at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

void omega_error(const char* procedure) {
    asc_util::RpcError(omega_clnt, procedure);
}

void alpha_error(const char* procedure) {
    asc_util::RpcError(asc_util::alpha_clnt, procedure);
}

void save_failed(const char* procedure) {
    std::string text = apl("err.save_failed.labelString") + " " + procedure;
    Honor(text.c_str());
}

bool stored(bool_t* reply, const char* procedure) {
    // No reply ends the program in must, so false here means that omega answered and refused.
    if (*must(reply, procedure)) return true;
    save_failed(procedure);
    return false;
}

MaskWindow::MaskWindow(const char* title_key, bool frame) {
    KopfZeile(&head, apl(title_key).c_str(), 2);
    Create_W(&window, 3, 1, 17, 80, frame ? 0 : 1);
    Active_W(window);
}

MaskWindow::~MaskWindow() {
    Destroy_W(window);
    Destroy_Kopfzeile(head);
}

Field::Field(int window, int row, int column, int width, const char* value, const char* modes,
             const char* help_id) {
    asc_util::init_acc(&r);
    r.window = window;
    r.row = row;
    r.column = column;
    r.length = width;
    // The value is cut to the field's width, so a longer stored text comes back shortened. A
    // caller that must keep the rest has to ask changed() before storing.
    snprintf(r.value, sizeof r.value, "%.*s", width, value);
    // Nine characters are read whatever the string holds, so modes must have at least nine.
    memcpy(r.modes, modes, 9);
    r.modes[9] = '\0';
    snprintf(r.help_id, sizeof r.help_id, "%s", help_id);
}

Field& Field::length_bounds(int lo, int hi, const char* also) {
    r.modes[0] = '2';
    r.minimum[0] = lo;
    r.maximum[0] = hi;
    for (const char* p = also; *p; ++p) {
        // Key '1' is index 0: "247" sets the bounds for back, save and the seventh key.
        int i = *p - '1';
        r.modes[i] = '2';
        r.minimum[i] = lo;
        r.maximum[i] = hi;
    }
    return *this;
}

Field& Field::number_bounds(double lo, double hi, const char* positions) {
    for (const char* p = positions; *p; ++p) {
        int i = *p - '1';
        r.modes[i] = '4';
        r.minimum[i] = lo;
        r.maximum[i] = hi;
    }
    return *this;
}

Field& Field::label(int position, const char* text) {
    StrToTast(text, r.labels[position - 1]);
    return *this;
}

int Field::run(bool hidden) {
    HiddenAccept = hidden ? 1 : 0;
    Accept(&r);
    // HiddenAccept is global, so it is cleared at once; otherwise the next field would be hidden
    // too.
    HiddenAccept = 0;
    size_t n = strlen(r.value);
    while (n > 0 && r.value[n - 1] == ' ')
        r.value[--n] = '\0';
    return r.ended;
}

bool pick_record(asc_browser::Browser* b, void* target, size_t size) {
    using namespace asc_browser;
    bool chosen = false;
    for (;;) {
        int k = BrowserSelect(b);
        if (k == BR_ENTER) {
            void* item = BrowserGetSelected(b);
            // Enter on nothing or on the "no item" entry keeps the list open.
            if (item == nullptr || BrowserIsNoItem(b, item)) continue;
            // The record is copied before the browser is deleted below. target must have the type
            // of the browser's records, since size bytes are taken from the entry.
            memcpy(target, item, size);
            chosen = true;
            break;
        }
        if (k == BR_F1 || k == BR_F2) break;
    }
    BrowserDelete(b);
    return chosen;
}

CLIENT* lambda_client(const char* host, std::string* error) {
    char text[256];
    CLIENT* client = CreateClient(host, 26011932, 1, text);
    if (client != nullptr) return client;
    *error = std::string(text, strnlen(text, 75));
    while (!error->empty() && isspace(static_cast<unsigned char>(error->back())))
        error->pop_back();
    return nullptr;
}

void draw_host_period(int w, const char* prefix, const char* host, int period) {
    std::string p = prefix;
    Clear_W(w);
    asc_util::print_apl_col(w, 1, 1, 30, (p + ".hostid.labelString").c_str());
    asc_util::print_apl_col(w, 2, 1, 30, (p + ".period.labelString").c_str());
    PrintStr(w, 1, 34, host);
    char text[120];
    // The prefix "monitor" counts in days, other prefixes in seconds.
    std::string unit = apl((p + (p == "monitor" ? ".days" : ".seconds") + ".labelString").c_str());
    snprintf(text, sizeof text, "%-2d  %s", period, unit.c_str());
    PrintStr(w, 2, 34, text);
    Trick_Refresh(w);
}

} // namespace adm
