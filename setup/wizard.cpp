// The text dialogs of setup in a terminal: language, root, components,
// country with language and codeset, mail, contact and the administrator
// password.  They fill the same record an answer file fills; the
// installation then runs the one sequence of Install, its lines shown in a
// progress row under a wait box.
//
// Every dialog ends with Return (next), F1 (back) or F2 (cancel, after the
// question "ask_quit", whose default is No).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datlib/dat_env.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_menu.h"
#include "datlib/screen/wi_win.h"
#include "datlib/systexte.h"
#include "setup.h"
#include "setupkit/setupkit.h"

using setupkit::INSTGetAplStr;

namespace setup {

namespace {

enum Answer { kNext, kBack, kCancel };

const char* T(const char* key) {
    return INSTGetAplStr(key);
}

std::string trim(const char* text) {
    std::string s = text;
    size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The keys of every dialog: Return next, F1 back (when offered), F2 cancel.
void dialog_keys(InputRecord* r, bool back) {
    SetTaste(r, 1, '1', T("btn_next"));
    if (back) SetTaste(r, 2, '1', T("btn_back"));
    SetTaste(r, 3, '1', T("btn_cancel"));
}

// What a dialog's ending key means; cancel only when the quit question
// is answered Yes, else the dialog stays (kBack is never returned then).
bool stays(int ended, Answer* answer) {
    if (ended == 1) {
        *answer = kNext;
        return false;
    }
    if (ended == 2) {
        *answer = kBack;
        return false;
    }
    if (MaKeSure(T("ask_quit"), "")) {
        *answer = kCancel;
        return false;
    }
    return true;
}

// The text in lines of at most width characters, broken at blanks where
// it has them.
std::vector<std::string> wrap(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string rest = text;
    while (rest.size() > width) {
        size_t cut = rest.rfind(' ', width);
        if (cut == std::string::npos || cut == 0) cut = width;
        lines.push_back(rest.substr(0, cut));
        rest = rest.substr(cut);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    }
    lines.push_back(rest);
    return lines;
}

// A box of setup's messages, titled as such, the whole text in it (wrapped),
// and OK; it waits for Return.
void message_box(const std::string& text) {
    constexpr size_t kWidth = 72;
    std::vector<std::string> lines = wrap(text, kWidth);
    size_t width = std::string(T("setup_message")).size() + 2;
    for (auto& l : lines)
        width = std::max(width, l.size());
    int id;
    Center_Create_W(&id, -1, -1, static_cast<int>(lines.size()) + 4, static_cast<int>(width) + 4,
                    0);
    Title_W(id, T("setup_message"), "0110");
    for (size_t i = 0; i < lines.size(); ++i)
        PrintStr(id, static_cast<int>(i) + 1, 2, lines[i].c_str());
    Set_Atr(id, "0100");
    Center_PrintStr(id, static_cast<int>(lines.size()) + 2, " OK ");
    Set_Atr(id, "0000");
    Active_W(id);
    WaitCr();
    Destroy_W(id);
}

void message(const std::string& key, const std::string& detail = "") {
    std::string text = T(key.c_str());
    if (!detail.empty()) text += ": " + detail;
    DAT_Beep();
    message_box(text);
}

// A framed dialog window below the header with its title and lines of
// text; its lists open below it, from row kListRow on.
constexpr int kListRow = 9;
int dialog(int height, const char* title, const std::vector<std::string>& lines) {
    int id;
    Create_W(&id, 3, 1, height, 80, 0);
    Title_W(id, title, "0110");
    for (size_t i = 0; i < lines.size(); ++i)
        PrintStr(id, static_cast<int>(i) + 1, 2, lines[i].substr(0, 74).c_str());
    Active_W(id);
    return id;
}

// One text field of a dialog; the answer of its ending key.
Answer field(int window, int row, int column, int length, std::string* value, bool back,
             bool hidden = false) {
    for (;;) {
        InputRecord r;
        InitInputRecord(&r);
        r.window = window;
        r.row = row;
        r.column = column;
        r.length = length;
        r.left_delimiter = '[';
        r.right_delimiter = ']';
        std::snprintf(r.value, sizeof r.value, "%s", value->substr(0, 250).c_str());
        dialog_keys(&r, back);
        if (hidden) HiddenAccept = 1;
        Accept(&r);
        *value = trim(r.value);
        Answer a;
        if (!stays(r.ended, &a)) return a;
    }
}

// A list of which one item is chosen (a picker or radio buttons): the
// 0-based choice, or -1 for back and -2 for cancel.
int pick(int row, const char* title, const std::vector<std::string>& items, int start,
         const std::vector<bool>& offered, bool back, bool radio) {
    for (int i = 0; i < MENU_ITEMS; ++i) {
        Tog.texts[i][0] = '\0';
        Tog.states[i] = 0;
    }
    for (size_t i = 0; i < items.size() && i < MENU_ITEMS - 1; ++i)
        std::snprintf(Tog.texts[i], sizeof Tog.texts[i], "%s", items[i].c_str());
    Tog.single_select = 1;
    Tog.marking_key = 0;
    Tog.start_item = start + 1;
    int rows = static_cast<int>(items.size()) > 9 ? 9 : static_cast<int>(items.size());
    ToggleRecord* t;
    MCreateToggle(&t, row, 4, rows, 0, title, "0110", &Tog, "SETUP");
    for (size_t i = 0; i < offered.size(); ++i)
        if (!offered[i]) ToggleDontMark(&t, static_cast<int>(i) + 1);
    int result = -2;
    for (;;) {
        InputRecord r;
        InitInputRecord(&r);
        dialog_keys(&r, back);
        int32_t states[MENU_ITEMS] = {};
        Toggle3(&t, &r, radio ? 0 : KeyReturn, states);
        Answer a;
        if (stays(r.ended, &a)) continue;
        if (a == kNext) {
            result = start;
            for (size_t i = 0; i < items.size(); ++i)
                if (states[i]) result = static_cast<int>(i);
            // A picker takes the item under the cursor.
            if (!radio) result = t->current - 1;
        } else {
            result = a == kBack ? -1 : -2;
        }
        break;
    }
    KillToggle(&t);
    return result;
}

struct Dialogs {
    Answers a;
    std::string medium = SelfDir();

    // The languages whose texts lie on the medium (English always: setup
    // shows its keys' English meaning without the file too).
    Answer language() {
        const char* const labels[] = {"Deutsch (German)", "English (English)",
                                      "French  (French)"};
        std::vector<std::string> items;
        std::vector<int> shipped;
        int start = 0;
        for (int i = 0; i < kLanguageCount; ++i) {
            if (i != 1 && access((medium + "/" + LanguageName(i) + ".lng").c_str(), R_OK) != 0)
                continue;
            if (i == a.language) start = static_cast<int>(items.size());
            items.push_back(labels[i]);
            shipped.push_back(i);
        }
        int w = dialog(4, "ZAR Azazar Setup", {"Please select the installation language."});
        int c = pick(kListRow, "", items, start, {}, false, true);
        Destroy_W(w);
        if (c < 0) return kCancel;
        a.language = shipped[static_cast<size_t>(c)];
        setupkit::INSTReadAplDef((medium + "/" + LanguageName(a.language) + ".lng").c_str());
        return kNext;
    }

    Answer path() {
        int w = dialog(6, T("pathdlg"), {T("please_enter_the_path"), "", T("path_for_server")});
        for (;;) {
            Answer r = field(w, 4, 3, 70, &a.root, true);
            if (r != kNext) {
                Destroy_W(w);
                return r;
            }
            std::string detail;
            const char* key = RootRefusal(a.root, &detail);
            if (key == nullptr) break;
            message(key, detail);
        }
        Destroy_W(w);
        return kNext;
    }

    Answer components() {
        // Update only is listed only where there is a finished installation.
        bool update = UpdateOffered(a.root);
        std::vector<std::string> items = {T("comp_omega"), T("comp_alpha"), T("comp_theta"),
                                          T("comp_pi")};
        if (update) items.insert(items.begin(), T("comp_update_only"));
        const size_t first = update ? 1 : 0; // the list index of omega
        for (;;) {
            int w = dialog(3, T("installation_type"), {T("please_select_the_components")});
            for (int i = 0; i < MENU_ITEMS; ++i) {
                Tog.texts[i][0] = '\0';
                Tog.states[i] = 0;
            }
            for (size_t i = 0; i < items.size(); ++i) {
                std::snprintf(Tog.texts[i], sizeof Tog.texts[i], "%s", items[i].c_str());
                Tog.states[i] = 1;
            }
            Tog.single_select = 0;
            Tog.marking_key = 0;
            Tog.start_item = 1;
            ToggleRecord* t;
            MCreateToggle(&t, kListRow, 4, static_cast<int>(items.size()), 0,
                          T("select_components"), "0110", &Tog, "SETUP");
            InputRecord r;
            InitInputRecord(&r);
            dialog_keys(&r, true);
            int32_t states[MENU_ITEMS] = {};
            Toggle3(&t, &r, 0, states);
            KillToggle(&t);
            Destroy_W(w);
            Answer ans;
            if (stays(r.ended, &ans)) continue;
            if (ans != kNext) return ans;
            a.kind = 0;
            if (update && states[0]) {
                a.kind = KIND_UPDATE;
                return kNext;
            }
            const int bits[] = {KIND_OMEGA, KIND_ALPHA, KIND_THETA, KIND_PI};
            for (size_t i = 0; i < 4; ++i)
                if (states[first + i]) a.kind |= bits[i];
            if (a.kind & KIND_OMEGA) return kNext;
            int h = dialog(4, T("installation_type"), {T("select_omega")});
            for (;;) {
                Answer f = field(h, 2, 3, 63, &a.omega_host, true);
                if (f == kCancel) {
                    Destroy_W(h);
                    return kCancel;
                }
                if (f == kBack) break;
                if (OmegaAnswers(a.omega_host)) {
                    Destroy_W(h);
                    return kNext;
                }
                message("omega_is_not_valid_or_not_reachable", a.omega_host);
            }
            Destroy_W(h);
        }
    }

    Answer country() {
        int w = dialog(3, T("fax_language_selection"), {T("please_select_your_country")});
        std::vector<std::string> names;
        int start = 0;
        for (int i = 0; i < kCountryCount; ++i) {
            names.push_back(T(CountryKey(i)));
            if (a.country == CountryKey(i)) start = i;
        }
        // The first dialog after the servers' start: nothing to go back to.
        int c = pick(kListRow, T("select_your_country"), names, start, {}, false, false);
        if (c < 0) {
            Destroy_W(w);
            return c == -1 ? kBack : kCancel;
        }
        a.country = CountryKey(c);
        std::vector<std::string> langs, sets;
        for (int i = 0; i < kLanguageCount; ++i)
            langs.push_back(T(LanguageName(i)));
        // The stored language, else the country's.
        int lang_start = CountryLanguage(c);
        for (int i = 0; i < kLanguageCount; ++i)
            if (a.qxlang == LanguageName(i)) lang_start = i;
        int l = pick(kListRow, T("select_your_language"), langs, lang_start, {}, true, false);
        if (l == -2) {
            Destroy_W(w);
            return kCancel;
        }
        if (l == -1) {
            Destroy_W(w);
            return country();
        }
        a.qxlang = LanguageName(l);
        for (int i = 0; i < kCodesetCount; ++i)
            sets.push_back(T(CodesetName(i)));
        int set_start = 0;
        for (int i = 0; i < kCodesetCount; ++i)
            if (a.codeset == CodesetName(i)) set_start = i;
        int s = pick(kListRow, T("select_your_codeset"), sets, set_start, {}, true, false);
        Destroy_W(w);
        if (s == -2) return kCancel;
        if (s == -1) return country();
        a.codeset = CodesetName(s);
        return kNext;
    }

    Answer mail() {
        for (;;) {
            int w = dialog(3, T("maildlg"), {T("mail_config")});
            std::vector<std::string> kinds = {T("use_smtp"), T("use_mapi"), T("use_none")};
            int start = a.mail == "smtp" ? 0 : a.mail == "mapi" ? 1 : 2;
            int c = pick(kListRow, T("mail_config"), kinds, start, {}, true, true);
            Destroy_W(w);
            if (c == -1) return kBack;
            if (c == -2) return kCancel;
            a.mail = c == 0 ? "smtp" : c == 1 ? "mapi" : "none";
            // The fields keep what they hold; "none" empties them all.
            if (c == 2) {
                for (std::string* f : {&a.smtp_host, &a.smtp_user, &a.mapi_profile, &a.mapi_user,
                                       &a.mapi_domain, &a.mapi_password})
                    f->clear();
                return kNext;
            }
            Answer r = c == 0 ? smtp() : mapi();
            if (r != kBack) return r;
        }
    }

    Answer smtp() {
        int w = dialog(6, T("smtp_config"), {T("smtp_host"), "", "", T("smtp_user")});
        Answer r = kNext;
        for (int i = 0; i < 2;) {
            r = field(w, i == 0 ? 2 : 5, 3, 60, i == 0 ? &a.smtp_host : &a.smtp_user, true);
            if (r == kCancel) break;
            if (r == kBack) {
                if (i == 0) break;
                --i;
                continue;
            }
            if (i == 0 && a.smtp_host.empty()) {
                message("must_enter_smtp_host");
                continue;
            }
            ++i;
        }
        Destroy_W(w);
        return r;
    }

    // The fields of a dialog one below the other, every second row from
    // `first`; back from the first field leaves the dialog.
    Answer fields(int window, int first, std::string* const* values, int count, int hidden = -1) {
        Answer r = kNext;
        for (int i = 0; i < count;) {
            r = field(window, 2 * i + first, 3, 60, values[i], true, i == hidden);
            if (r == kCancel) break;
            if (r == kBack) {
                if (i == 0) break;
                --i;
                continue;
            }
            ++i;
        }
        return r;
    }

    Answer mapi() {
        int w = dialog(
            10, T("mapi_config"),
            {T("mapi_profile"), "", T("mapi_user"), "", T("mapi_domain"), "", T("mapi_password")});
        std::string* const values[] = {&a.mapi_profile, &a.mapi_user, &a.mapi_domain,
                                       &a.mapi_password};
        Answer r = fields(w, 2, values, 4, 3);
        Destroy_W(w);
        return r;
    }

    Answer contact() {
        int w = dialog(10, T("contact_selection"),
                       {T("enter_the_admin_information"), T("edt_company"), "", T("edt_fullname"),
                        "", T("edt_phone"), "", T("edt_fax")});
        std::string* const values[] = {&a.company, &a.admin, &a.phone, &a.fax};
        Answer r = fields(w, 3, values, 4);
        Destroy_W(w);
        return r;
    }

    // Asked twice and hidden; an update may leave it empty to keep the old.
    Answer password() {
        bool needed = !(a.kind & KIND_UPDATE);
        if (!(a.kind & (KIND_ALPHA | KIND_UPDATE))) return kNext;
        int w = dialog(6, T("admin_password_dialog"),
                       {T("admin_password"), "", "", T("admin_password_again")});
        Answer r = kNext;
        for (;;) {
            std::string first, second;
            r = field(w, 2, 3, 20, &first, true, true);
            if (r != kNext) break;
            r = field(w, 5, 3, 20, &second, true, true);
            if (r == kCancel) break;
            if (r == kBack) continue;
            if (first.empty() && needed) {
                message("admin_password_empty");
                continue;
            }
            if (first != second) {
                message("admin_password_differs");
                continue;
            }
            a.admin_password = first;
            break;
        }
        Destroy_W(w);
        return r;
    }

    using StepFn = Answer (Dialogs::*)();
    // Steps one after the other, back to the one before; false on cancel.
    bool steps(const StepFn* list, int count, bool (Dialogs::*after)(int) = nullptr) {
        for (int step = 0; step < count;) {
            Answer r = (this->*list[step])();
            if (r == kCancel) return false;
            if (r == kBack) {
                if (step > 0) --step;
                continue;
            }
            if (after != nullptr && !(this->*after)(step)) return false;
            ++step;
        }
        return true;
    }
    bool confirm_root(int step) { return step != 1 || MakeNearlySure(T("continue_install"), ""); }

    // The dialogs before the copy: language, root and components.
    int run() {
        const StepFn first[] = {&Dialogs::language, &Dialogs::path, &Dialogs::components};
        return steps(first, 3, &Dialogs::confirm_root) ? 0 : 1;
    }

    // The dialogs once omega answers: country, mail, contact and the
    // password, each starting from what the installation holds.
    bool late(const Stored& stored, Answers* out) {
        a = *out;
        FromStored(stored, &a);
        const StepFn last[] = {&Dialogs::country, &Dialogs::mail, &Dialogs::contact,
                               &Dialogs::password};
        if (!steps(last, 4)) return false;
        *out = a;
        return true;
    }
};

// The progress row: the newest line of the installation under the box.
int progress_w = 0;
void progress(const char* text) {
    std::string line = text;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (line.empty() || progress_w == 0) return;
    Clear_W(progress_w);
    PrintStr(progress_w, 1, 1, line.substr(0, 76).c_str());
    RefreshAny_W(progress_w);
    P_Buff_out();
}

// The lines of the installation: the one before the final failure line
// says what failed.
std::vector<std::string> lines_seen;
void progress_and_keep(const char* text) {
    std::string line = text;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty()) lines_seen.push_back(line);
    progress(text);
}
std::string failure_line() {
    if (lines_seen.size() >= 2) return lines_seen[lines_seen.size() - 2];
    return T("setup_was_not_succesfull");
}

void end_wizard() {
    ExitWindowSystem();
    std::exit(1);
}

} // namespace

int Wizard() {
    if (!isatty(0) || !isatty(1)) {
        std::fprintf(stderr, "setup: the dialogs need a terminal; give an answer file with "
                             "-answers FILE\n");
        return 1;
    }
    setupkit::INSTReadAplDef((SelfDir() + "/english.lng").c_str());
    InitEnvironmentFlags();
    init_sys_texte();
    InitWindowSystem(0);
    dat_endprog_hook = end_wizard;
    int head;
    std::string product = ProductText(SelfDir());
    snprintf(KopfStr, sizeof KopfStr, "%s", "Setup Rel. 2.4");
    KopfZeile(&head, product.c_str(), 2);
    Dialogs w;
    w.a.root = RecordedRoot();
    if (w.a.root.empty()) w.a.root = "/srv/zar-azazar";
    if (w.run() != 0) {
        message_box(T("setup_was_not_succesfull"));
        ExitWindowSystem();
        return 1;
    }
    int box = 0;
    auto wait_box = [&](bool shown) {
        if (!shown) {
            Destroy_W(progress_w);
            Destroy_W(box);
            progress_w = 0;
            return;
        }
        Center_Create_W(&box, -1, -1, 3, 60, 0);
        Title_W(box, T("setup_message"), "0110");
        Center_PrintStr(box, 1, T("please_wait"));
        Active_W(box);
        Create_W(&progress_w, 21, 1, 1, 80, 1);
        Active_W(progress_w);
        P_Buff_out();
    };
    wait_box(true);
    setupkit::ConsoleSink(progress_and_keep);
    int rc = Install(w.a, [&](const Stored& stored, Answers* out) {
        wait_box(false);
        bool ok = w.late(stored, out);
        wait_box(true);
        return ok;
    });
    setupkit::ConsoleSink(nullptr);
    wait_box(false);
    if (rc == 0) {
        message_box(T("installation_ok"));
    } else {
        DAT_Beep();
        message_box(failure_line());
        message_box(T("setup_was_not_succesfull"));
    }
    ExitWindowSystem();
    std::fprintf(stderr, "%s\n", rc == 0 ? T("installation_ok") : failure_line().c_str());
    return rc;
}

} // namespace setup
