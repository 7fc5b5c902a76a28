#include "phonedir.h"

#include "admutil.h"
#include "oaccess.h"
#include "util.h"

#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_win.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace adm_phonedir {

using adm::apl;
using adm::put;
using namespace adm_access;

namespace {

long block_size = 30;
char current_directory[11] = "common";

const o_tebul* first_entry(Browser* b) {
    asc_list::List* l = asc_browser::BrowserGetList(b);
    for (asc_list::Node* n = l->first; n != nullptr; n = n->next)
        if (n->item != asc_list::NO_ITEM) return static_cast<const o_tebul*>(n->item);
    return nullptr;
}

const o_tebul* last_entry(Browser* b) {
    asc_list::List* l = asc_browser::BrowserGetList(b);
    for (asc_list::Node* n = l->last; n != nullptr; n = n->prev)
        if (n->item != asc_list::NO_ITEM) return static_cast<const o_tebul*>(n->item);
    return nullptr;
}

// The progress row: the key reached so far.
void progress(int w, const std::string& prefix, const char* key) {
    std::string text = "     " + prefix + " " + key + "     ";
    if (text.size() > 48) text = text.substr(0, 48);
    RangeCl_W(w, 6, 1, 1, 48);
    Center_PrintStr(w, 6, text.c_str());
    Trick_Refresh(w);
}

} // namespace

void SetPhonedirBlockSize(long size) {
    block_size = size >= 30 ? size : 30;
}

long PhonedirBlockSize() {
    return block_size;
}

bool key_before(const char* a, const char* b) {
    return strcmp(a, b) < 0; // strcmp compares as unsigned char
}

int ReloadPhoneBrowserPrev(Browser* b, const char* directory) {
    return Change_O_Tebul_Br(b, directory, "", -block_size, 1) ? 0 : 1;
}

int ReloadPhoneBrowserNext(Browser* b, const char* directory) {
    return Change_O_Tebul_Br(b, directory, "", block_size, 1) ? 0 : 1;
}

void ReloadPhoneBrowser(Browser* b, const char* directory, const char* from, const char* to) {
    int w = 0;
    Create_W(&w, 7, 15, 9, 50, 0);
    Title_W(w, apl("switch_phonedir.loading.dialogTitle").c_str(), "0110");
    Center_PrintStr(w, 2, apl("switch_phonedir.loading.labelString").c_str());
    Center_PrintStr(w, 4, apl("notify.please_wait.labelString").c_str());
    std::string prefix = apl("switch_phonedir.searching.labelString");
    for (const o_tebul* e = first_entry(b); e != nullptr && key_before(from, e->telid);
         e = first_entry(b)) {
        progress(w, prefix, e->telid);
        if (ReloadPhoneBrowserPrev(b, directory)) break;
    }
    for (const o_tebul* e = last_entry(b); e != nullptr && key_before(e->telid, to);
         e = last_entry(b)) {
        progress(w, prefix, e->telid);
        if (ReloadPhoneBrowserNext(b, directory)) break;
    }
    Destroy_W(w);
}

void ReloadPhoneBrowserHome(Browser* b, const char* directory) {
    const o_tebul* first = first_entry(b);
    if (first == nullptr) return;
    std::string to = first->telid;
    ReloadPhoneBrowser(b, directory, "", to.c_str());
}

void ReloadPhoneBrowserEnd(Browser* b, const char* directory) {
    const o_tebul* last = last_entry(b);
    if (last == nullptr) return;
    std::string from = last->telid;
    ReloadPhoneBrowser(b, directory, from.c_str(), "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff");
}

bool switch_phonedir_begin_with_a_number(const char* name) {
    while (*name == ' ')
        ++name;
    return isdigit(static_cast<unsigned char>(*name)) != 0;
}

namespace {

struct Dialog {
    int window = 0;
    int head = 0;
    std::string search;
};

void switch_phonedir_display_mask(Dialog& d) {
    Clear_W(d.window);
    // The labels end before the values at column 20.
    PrintStr(d.window, 3, 2, apl("switch_phonedir.phonedir.labelString").substr(0, 16).c_str());
    PrintStr(d.window, 5, 2, apl("switch_phonedir.search_expr.labelString").substr(0, 16).c_str());
}

void switch_phonedir_display_data(Dialog& d) {
    switch_phonedir_display_mask(d);
    PrintStr(d.window, 3, 20, current_directory);
    PrintStr(d.window, 5, 20, d.search.c_str());
    Trick_Refresh(d.window);
}

// The directories of omega; true with one chosen.
bool phonedir_selection(char* chosen) {
    o_tebu t{};
    if (!adm::pick(Cr_O_Tebu_Br(1, 1, 7, 38, 1, 0, "", "", 0), &t)) return false;
    snprintf(chosen, 11, "%s", t.tbuchid);
    return true;
}

// Answers the next field: 0 left, 1 again, 2 the search expression.
int switch_phonedir_acc_phonedir(Dialog& d) {
    adm::Field f(d.window, 3, 20, 10, current_directory, "110001000", "TGROUP3");
    int k = f.run();
    if (k == adm::K_BACK) return 0;
    if (k == adm::K_SELECT) {
        char chosen[11];
        if (!phonedir_selection(chosen)) return 1;
        put(current_directory, chosen);
        return 2;
    }
    std::string name = f.text();
    if (name.empty()) {
        put(current_directory, "common");
        return 2;
    }
    if (name == current_directory) return 2;
    if (switch_phonedir_begin_with_a_number(name.c_str())) {
        Honor(apl("err.phonedir_name_no_number.labelString").c_str());
        return 1;
    }
    o_tebu t{};
    Get_O_o_tebu(&t, name.c_str());
    if (t.tbuchid[0] == '\0') {
        current_directory[0] = '\0';
        Honor(apl("switch_phonedir.not_avail.labelString").c_str());
        return 1;
    }
    put(current_directory, t.tbuchid);
    return 2;
}

// Answers 1 when confirmed, 0 back to the directory.
int switch_phonedir_acc_search_expr(Dialog& d) {
    adm::Field f(d.window, 5, 20, 10, d.search.c_str(), "110000000", "PHONE01");
    int k = f.run();
    if (k == adm::K_BACK) return 0;
    d.search = f.text();
    return 1;
}

} // namespace

int switch_phonedir(char* directory, char* search) {
    Dialog d;
    Create_W(&d.window, 5, 20, 9, 40, 0);
    Title_W(d.window, apl("switch_phonedir.dialogTitle").c_str(), "0110");
    KopfZeile(&d.head, apl("switch_phonedir.dialogTitle").c_str(), 2);
    Active_W(d.window);
    int field = 1, result = 0;
    while (field != 0) {
        switch_phonedir_display_data(d);
        if (field == 1) {
            int next = switch_phonedir_acc_phonedir(d);
            field = next == 0 ? 0 : next;
        } else if (switch_phonedir_acc_search_expr(d)) {
            De_Active_W(d.window);
            result = 1;
            field = 0;
        } else {
            field = 1;
        }
    }
    if (result) {
        snprintf(directory, 11, "%s", current_directory);
        snprintf(search, 11, "%s", d.search.c_str());
    }
    Destroy_W(d.window);
    Destroy_Kopfzeile(d.head);
    return result;
}

} // namespace adm_phonedir
