/*
 * Connects the program's start code to the window system by filling the table dat_start_hooks, and
 * shows the messages about a lock. The header and the progress line keep their window ids in file
 * variables, where 0 means that no such window is open. The lock functions are called directly and
 * clear away their own windows.
 */
#include "datlib/screen/wi_start.h"

#include "datlib/dat_start.h"
#include "datlib/systexte.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_win.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

int version_header = 0;
int progress_w = 0;

void start_windows() {
    InitWindowSystem(0);
}

// Mode 0 leaves out the right-hand text of the header line.
void show_header(const char* text) {
    KopfZeile(&version_header, text, 0);
}

void remove_header() {
    if (version_header != 0) Destroy_Kopfzeile(version_header);
    version_header = 0;
}

void progress_open(int columns) {
    Create_W(&progress_w, 24, 1, 1, columns, 1);
    Active_W(progress_w);
}

// Does nothing while no progress window is open, and cuts the text to the window's width so that
// it fits the one row.
void progress_show(const char* text) {
    if (progress_w == 0) return;
    std::string t(text);
    if (static_cast<int>(t.size()) > v_win[progress_w].width)
        t.resize(static_cast<size_t>(v_win[progress_w].width));
    PrintStr_Hidden(progress_w, 1, 1, t.c_str());
    Trick_Refresh(progress_w);
}

// Setting the id to 0 makes a second close harmless and silences later progress_show calls.
void progress_close() {
    if (progress_w != 0) Destroy_W(progress_w);
    progress_w = 0;
}

// The one-line lock window: 40 columns at row 24, column 1, in reverse.
int lock_window(const char* message) {
    int id;
    Create_W(&id, 24, 1, 1, 40, 1);
    Set_Atr(id, "0100");
    std::string t(message);
    if (t.size() > 40) t.resize(40);
    PrintStr(id, 1, 1, t.c_str());
    Active_W(id);
    DAT_Beep();
    return id;
}

} // namespace

void wi_install_start_hooks() {
    dat_start_hooks.start_windows = start_windows;
    dat_start_hooks.show_header = show_header;
    dat_start_hooks.remove_header = remove_header;
    dat_start_hooks.reload_attributes = ReinitWindowSystem;
    dat_start_hooks.end_windows = ExitWindowSystem;
    dat_start_hooks.progress_open = progress_open;
    dat_start_hooks.progress_show = progress_show;
    dat_start_hooks.progress_close = progress_close;
}

// Returns 1 for Return, meaning try again, and 0 otherwise. The caller's key bar id is kept in
// saved and put back after the temporary bar is destroyed.
int wi_lock_question(const char* message) {
    int saved = Tasten_W;
    Create_Tasten_W(&Tasten_W);
    Active_W(Tasten_W);
    int id = lock_window(message);
    InputRecord r;
    InitInputRecord(&r);
    r.window = id;
    r.row = 1;
    r.column = 1;
    // Length 0 leaves no text to edit, so the record only offers the two keys.
    r.length = 0;
    memcpy(r.modes, "110000000", 10);
    StrToTast(txt_tryagain, r.labels[0]);
    StrToTast(txt_back, r.labels[1]);
    strcpy(r.help_id, "__lock_");
    Accept(&r);
    Destroy_W(id);
    Destroy_W(Tasten_W);
    Tasten_W = saved;
    return r.ended == 1;
}

// Needs no key: the message goes away by itself after about a second.
void wi_lock_notice(const char* message) {
    int id = lock_window(message);
    P_Buff_out();
    sleep(1);
    Destroy_W(id);
}
