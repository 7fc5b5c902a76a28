#include "admutil.h"

#include "util.h"

#include "datlib/textdb.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_win.h"

#include <cstring>

namespace adm {

CLIENT* omega_clnt = nullptr;
char AdmPassword[21] = "";
int MessageClass = 0;
char logoid[11] = "quorix";
char logostr[81] = "Quorix";

std::string apl(const char* key) {
    char t[256];
    return get_apl_str(t, key);
}

std::string aplf(const char* key, const char* argument) {
    std::string text = apl(key);
    size_t at = text.find("%s");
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
    snprintf(r.value, sizeof r.value, "%.*s", width, value);
    memcpy(r.modes, modes, 9);
    r.modes[9] = '\0';
    snprintf(r.help_id, sizeof r.help_id, "%s", help_id);
}

Field& Field::length_bounds(int lo, int hi, const char* also) {
    r.modes[0] = '2';
    r.minimum[0] = lo;
    r.maximum[0] = hi;
    for (const char* p = also; *p; ++p) {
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
    HiddenAccept = 0;
    size_t n = strlen(r.value);
    while (n > 0 && r.value[n - 1] == ' ')
        r.value[--n] = '\0';
    return r.ended;
}

} // namespace adm
