/*
 * Shows a host's log, read record by record through lambda and reduced by three filters.
 * MonitorMask asks for host and period and hands them to BrowseLambda, which opens the client, has
 * CreateBrowser find the first record of the period and load from there, and then serves the keys.
 * An update reads just the records after last_count. The filter masks and last_count are shared at
 * namespace level, so filters keep their setting between visits, and they act while records are
 * loaded, not on a list already shown.
 */
#include "logmon.h"

#include "admmenu.h"
#include "admutil.h"
#include "items.h"
#include "procmon.h"
#include "util.h"

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "base/timetext.h"
#include "clients/rpchandles.h"
#include "datlib/metastr.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_win.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace adm_logmon {

using adm::apl;
using adm::put;
using namespace asc_browser;
using asc_list::List;

// Bit n stands for origin class n, and bit n of mc_mask for entry n of mc_words. All bits set lets
// every class from 0 to 31 through.
unsigned int oct_mask = 0xffffffffu;
unsigned int mc_mask = 0xffffffffu;
int lowest_severity = 0;
// The number of records the log had at the last complete count, which is where UpdateBrowser
// continues. CreateBrowser sets it to 0 when there is no reply or no record.
long last_count = 0;

namespace {

// Indexed by origin class 0 to 18; the order must match the bits of oct_mask.
const char* const oct_keys[19] = {
    "oct_alpha",       "oct_gamma_s",      "oct_gamma_e",  "oct_theta",    "oct_nue",
    "oct_omega",       "oct_filter",       "oct_driver_fax", "oct_driver_telex", "oct_fax_asc",
    "oct_fax_adm",     "oct_fax_x",        "oct_fax_win",  "oct_biff_x",   "oct_biff_win",
    "oct_divir",       "oct_zuvuzid",      "oct_gateway",  "oct_sigma"};
// The trailing blank is part of each word, because str_mclass joins the words without a separator.
const char* const mc_words[10] = {"unix ",   "rpc ",    "net ",   "server ", "driver ",
                                  "filter ", "appl ",   "async ", "setup ",  "signal "};
const char* const svt_keys[6] = {"svt_none",  "svt_note",  "svt_warning",
                                 "svt_error", "svt_fatal", "svt_panic"};

// The list's copy routine, also called directly to turn a reply into a list item. It allocates
// with malloc because delete_l_log_rec releases with free.
void* copy_l_log_rec(List*, void* item, void*) {
    auto* c = static_cast<l_log_rec*>(malloc(sizeof(l_log_rec)));
    if (c == nullptr) asc_list::OutMem();
    memcpy(c, item, sizeof(l_log_rec));
    return c;
}

void delete_l_log_rec(List*, void* item, void*) {
    free(item);
}

std::string error_text(CLIENT* client, const char* procedure) {
    char text[512];
    ClientRpcError(text, client, procedure);
    return text;
}

// ---- the loading window -------------------------------------------------

struct Loading {
    // The window lives as long as the object, so every return of a loading function takes it off
    // the screen.
    int window = 0;
    std::string prefix;
    Loading() {
        Create_W(&window, 7, 15, 9, 50, 0);
        Title_W(window, apl("monitor.loading.dialogTitle").c_str(), "0110");
        Center_PrintStr(window, 2, apl("monitor.loading.labelString").c_str());
        Center_PrintStr(window, 4, apl("notify.please_wait.labelString").c_str());
        prefix = " " + apl("monitor.loaded.labelString") + " ";
        Refresh_W();
    }
    void show(long pct) {
        char text[120];
        snprintf(text, sizeof text, "%s%ld %% ", prefix.c_str(), pct);
        Center_PrintStr(window, 6, text);
        Refresh_W();
    }
    ~Loading() { Destroy_W(window); }
};

// Aims at about a hundred updates of the progress line, but not more often than every 10 records:
// 5000 records give 50, 300 give 10. The lower bound also keeps the step from being 0 in the
// modulo of the callers.
long progress_step(long n) {
    long step = n / 100;
    return step < 10 ? 10 : step;
}

Browser* CreateBrowser(int days, CLIENT* client) {
    Loading loading;
    List* list = log_list();
    int* count = l_get_nr_recs_1(nullptr, client);
    if (count == nullptr) {
        Honor(error_text(client, "l_get_nr_recs_1").c_str());
        last_count = 0;
    } else if (*count > 0) {
        last_count = *count;
        // The result can be -1 after a failed read, which skips loading, or count + 1 when all
        // records are too old, which makes load_range read nothing. Either way an empty browser is
        // created.
        long start = CreateBrowser_search_start(*count, days, client);
        if (start >= 1) {
            long step = progress_step(*count - start);
            load_range(client, start, *count, list, [&](long i) {
                if (i == start || i % step == 0) loading.show(percent(i - start, *count - start));
            });
        }
    } else {
        last_count = 0;
    }
    Browser* b = BrowserCreate(list, 0, 4, 1, 14, 78, 0, 0, "", apl("lambdaitem.txt").c_str(),
                               BrowserDefVerify, nullptr, str_l_log_rec, nullptr);
    // The list is released as soon as the browser exists, so nothing below this point may use it.
    asc_list::ListDelete(list);
    return b;
}

// Reads what was written since the last load and appends it. With last_count 200 and a new count
// of 260, records 201 to 260 are read, and record 230 shows 50 percent.
void UpdateBrowser(Browser* b, CLIENT* client) {
    Loading loading;
    int* reply = l_get_nr_recs_1(nullptr, client);
    if (reply == nullptr) {
        Honor(error_text(client, "l_get_nr_recs_1").c_str());
        return;
    }
    long count = *reply;
    // An equal or smaller count means nothing to append, so the list and last_count stay as they
    // are.
    if (count <= last_count) return;
    long from = last_count + 1, step = progress_step(count - last_count);
    // New records are gathered in a list of their own; the browser receives copies, because this
    // list is deleted with its items right after.
    List* fresh = log_list();
    bool complete = load_range(client, from, count, fresh, [&](long i) {
        if (i == 1 || i % step == 0) loading.show(percent(i - last_count, count - last_count));
    });
    for (asc_list::Node* n = fresh->first; n != nullptr; n = n->next)
        BrowserAppendItem(b, copy_l_log_rec(fresh, n->item, nullptr));
    asc_list::ListDelete(fresh);
    if (!complete) return;
    BrowserGotoLast(b);
    last_count = count;
}

void BrowseLambda_display_item(const l_log_rec* r) {
    int w;
    Rel_Create_W(&w, 3, 1, 12, 78, 0);
    Active_W(w);
    const char* labels[5] = {"monitor.origin_id.labelString", "monitor.origin_class.labelString",
                             "monitor.message_class.labelString", "monitor.severity.labelString",
                             "monitor.time_stamp.labelString"};
    char time_text[32];
    // The str_ functions return pointers into static strings, so the values are copied into
    // std::string here.
    std::string values[5] = {r->origin_id, str_oclass(r->ogigin_class),
                             str_mclass(r->message_class), str_severity(r->severity),
                             ZeitString(r->time_stamp, time_text)};
    for (int i = 0; i < 5; ++i) {
        asc_util::print_apl_col(w, i + 2, 1, 17, labels[i]);
        PrintStr(w, i + 2, 20, values[i].c_str());
    }
    asc_util::print_apl_col(w, 7, 1, 10, "monitor.data.labelString");
    char data[512];
    utMetastrTranslate(data, r->data, sizeof data);
    size_t n = strlen(data);
    // Cuts the data into pieces of 57 characters on rows 7 to 11, so at most 285 characters
    // appear. A text of 130 characters fills rows 7 and 8 and puts 16 on row 9.
    for (size_t at = 0, row = 7; at < n && row <= 11; at += 57, ++row) {
        std::string piece(data + at, std::min<size_t>(57, n - at));
        PrintStr(w, static_cast<int>(row), 20, piece.c_str());
    }
    Refresh_W();
    Fehler("", "noerr");
    Destroy_W(w);
}

// ---- filters -------------------------------------------------------------

void filter_dialog(int count, int rows, bool single, const char* title, const char* help,
                   const std::function<std::string(int)>& text,
                   const std::function<bool(int)>& checked,
                   const std::function<void(const int32_t*, int)>& take) {
    // Tog is a shared global, so it is cleared to keep entries of an earlier filter out of this
    // dialog.
    memset(&Tog, 0, sizeof Tog);
    for (int i = 0; i < count; ++i) {
        std::string t = text(i);
        // An entry without a name gets a blank instead of an empty text. This happens for origin
        // class 19, which the dialog offers but oct_keys does not name.
        snprintf(Tog.texts[i], sizeof Tog.texts[i], "%s", t.empty() ? " " : t.c_str());
        Tog.states[i] = checked(i) ? 1 : 0;
    }
    Tog.single_select = single ? 1 : 0;
    Tog.marking_key = single ? KeyReturn : 0;
    // Menu items count from 1 while severities count from 0, so severity 2 starts the dialog on
    // item 3.
    Tog.start_item = single ? lowest_severity + 1 : 1;
    ToggleRecord* t = nullptr;
    MCreateToggle(&t, -1, -1, rows, 0, apl(title).c_str(), "0110", &Tog, help);
    InputRecord r;
    asc_util::init_acc(&r);
    memcpy(r.modes, "110000000", 10);
    int32_t states[MENU_ITEMS] = {};
    int item = Toggle3(&t, &r, single ? KeyReturn : 0, states);
    KillToggle(&t);
    // The filter is handed over only when the dialog ended with 1; any other end leaves the old
    // setting in force.
    if (r.ended == 1) take(states, item);
}

void select_filter_oct() {
    filter_dialog(
        20, 10, false, "monitor.filter_oct.dialogTitle", "seloct",
        [](int i) { return std::string(str_oclass(i)); },
        [](int i) { return ((oct_mask >> i) & 1u) != 0; },
        [](const int32_t* states, int) {
            // The mask is built anew from the 20 entries shown, so only bits 0 to 19 can be set
            // afterwards.
            oct_mask = 0;
            for (int i = 0; i < 20; ++i)
                if (states[i]) oct_mask |= 1u << i;
        });
}

void select_filter_mc() {
    filter_dialog(
        10, 5, false, "monitor.filter_mc.dialogTitle", "selmc",
        [](int i) { return std::string(mc_words[i]); },
        [](int i) { return ((mc_mask >> i) & 1u) != 0; },
        [](const int32_t* states, int) {
            mc_mask = 0;
            for (int i = 0; i < 10; ++i)
                if (states[i]) mc_mask |= 1u << i;
        });
}

void select_filter_svt() {
    filter_dialog(
        6, 6, true, "monitor.filter_svt.dialogTitle", "selsvt",
        [](int i) { return std::string(str_severity(i)); },
        [](int i) { return i == lowest_severity; },
        [](const int32_t*, int item) {
            // Undoes the offset of the start item: item 3 means severity 2. An item below 1 keeps
            // the former limit.
            if (item >= 1) lowest_severity = item - 1;
        });
}

// F3 to F5 of both fields: the filters; true when one was opened.
bool filter_key(int k) {
    if (k == adm::K_SAVE) select_filter_oct();
    if (k == adm::K_DELETE) select_filter_mc();
    if (k == adm::K_SELECT) select_filter_svt();
    return k == adm::K_SAVE || k == adm::K_DELETE || k == adm::K_SELECT;
}

} // namespace

// Whole percent, rounded down: 30 of 60 gives 50, 1 of 3 gives 33.
long percent(long done, long total) {
    return total > 0 ? done * 100 / total : 100;
}

// A record must pass all three filters. For the message class one common bit is enough: class 6
// passes a mask of 3 because bit 1 is in both, while class 0 never passes.
bool passes(const l_log_rec& r) {
    if (r.severity < lowest_severity) return false;
    if ((static_cast<unsigned int>(r.message_class) & mc_mask) == 0) return false;
    // The range test comes first because shifting a 32-bit value by a negative count or by 32 and
    // more is undefined.
    return r.ogigin_class >= 0 && r.ogigin_class < 32 &&
           ((oct_mask >> r.ogigin_class) & 1u) != 0;
}

List* log_list() {
    return asc_list::ListCreate(copy_l_log_rec, nullptr, delete_l_log_rec, nullptr);
}

// Finds the start by halving and then by single steps, so it relies on time stamps that do not
// fall as record numbers rise. With 100 records and the first match at 60, it probes 50, 75, 62,
// 55 and 59, arrives at 61, steps down to 60 and finds 59 too old.
long CreateBrowser_search_start(long count, int days, CLIENT* client) {
    // Integer division cuts to a multiple of 86400 seconds, so the period starts at a day boundary
    // and not at the present time of day. For 1000000 and 1 day: 11 - 1 = 10, which gives 864000.
    long T = (jetzt() / 86400 - days) * 86400;
    auto stamp = [&](long i, long* ts) {
        int n = static_cast<int>(i);
        l_log_rec* r = l_get_rec_1(&n, client);
        if (r == nullptr) {
            Honor(error_text(client, "l_get_rec_1").c_str());
            return false;
        }
        *ts = r->time_stamp;
        return true;
    };
    long r = (count + 1) / 2, step = (r + 1) / 2, ts = 0;
    while (step > 1) {
        if (!stamp(r, &ts)) return -1;
        r = ts < T ? r + step : r - step;
        // Keeps the position within 1 to count, since a step from near either end could ask for a
        // record that does not exist.
        if (r < 1) r = 1;
        if (r > count) r = count;
        // Rounding up cannot stall the loop: 25 goes to 13, 7, 4, 2 and then 1, which ends it.
        step = (step + 1) / 2;
    }
    // The halving leaves the last steps undecided: settle on the first
    // record of the period.
    while (r > 1) {
        if (!stamp(r - 1, &ts)) return -1;
        if (ts < T) break;
        --r;
    }
    // Moves up when the halving stopped below the period. If no record is young enough, r ends at
    // count + 1.
    while (r <= count) {
        if (!stamp(r, &ts)) return -1;
        if (ts >= T) break;
        ++r;
    }
    return r;
}

// When from is greater than to, nothing is read and the result is true.
bool load_range(CLIENT* client, long from, long to, List* list,
                const std::function<void(long)>& progress) {
    for (long i = from; i <= to; ++i) {
        progress(i);
        int n = static_cast<int>(i);
        l_log_rec* r = l_get_rec_1(&n, client);
        if (r == nullptr) {
            Honor(error_text(client, "l_get_rec_1").c_str());
            return false;
        }
        if (passes(*r)) asc_list::ListAppend(list, copy_l_log_rec(list, r, nullptr));
    }
    return true;
}

// The buffer must have room for 256 characters, the size passed on for the translation.
char* str_l_log_rec(char* buffer, void* item, void*) {
    utMetastrTranslate(buffer, asc_items::lambdaitem_str(item), 256);
    return buffer;
}

// The text sits in a static string that the next call overwrites, so a caller that keeps it must
// copy it. Numbers outside 0 to 18 give an empty text.
const char* str_oclass(int n) {
    static std::string text;
    text = n >= 0 && n < 19 ? adm::aplf(oct_keys[n], adm::logostr) : "";
    return text.c_str();
}

// Joins the words of all bits set: 5 gives \"unix net \". Bits above 9 have no word and are passed
// over.
const char* str_mclass(int bits) {
    static std::string text;
    text.clear();
    for (int i = 0; i < 10; ++i)
        if ((static_cast<unsigned int>(bits) >> i) & 1u) text += mc_words[i];
    return text.c_str();
}

const char* str_severity(int n) {
    static std::string text;
    text = n >= 0 && n < 6 ? apl(svt_keys[n]) : "";
    return text.c_str();
}

// The client belongs to this function and serves both the first load and each update, so it is
// destroyed only after the key loop has ended.
void BrowseLambda(const char* host, int days) {
    std::string error;
    CLIENT* client = adm::lambda_client(host, &error);
    if (client == nullptr) {
        Honor(error.c_str());
        return;
    }
    Browser* b = CreateBrowser(days, client);
    BrowserSetLabel(b, 4, apl("fkey.update.labelString").c_str(), '1');
    BrowserGotoLast(b);
    for (;;) {
        int k = BrowserSelect(b);
        if (k == BR_F1) break;
        if (k == BR_ENTER) {
            void* item = BrowserGetSelected(b);
            // The placeholder of an empty list can be selected too and must not be read as a log
            // record.
            if (item != nullptr && !BrowserIsNoItem(b, item))
                BrowseLambda_display_item(static_cast<l_log_rec*>(item));
        } else if (k == BR_F3) {
            UpdateBrowser(b, client);
            BrowserDisplay(b);
        }
    }
    BrowserDelete(b);
    DestroyClient(client);
}

void MonitorMask() {
    adm::MaskWindow mw("monitor.dialogTitle", false);
    int w = mw.window;
    char host[36];
    put(host, localhostname());
    int period = 10, field = 1;
    // Field 1 is the host, 2 the period, 3 opens the browser and 0 leaves the mask. Opening a
    // filter does not change the field, so the same one is asked again.
    while (field != 0) {
        adm::draw_host_period(w, "monitor", host, period);
        if (field == 1) {
            adm::Field f(w, 1, 34, 35, host, "111111000", "ADMMO01");
            f.length_bounds(2, 35)
                .label(adm::K_SAVE, apl("filter.oct").c_str())
                .label(adm::K_DELETE, apl("filter.mc").c_str())
                .label(adm::K_SELECT, apl("filter.svt").c_str());
            int k = f.run();
            put(host, f.text());
            if (k == adm::K_NEXT) field = 2;
            if (k == adm::K_BACK || k == adm::K_CANCEL) field = 0;
            filter_key(k);
        } else if (field == 2) {
            char value[8];
            snprintf(value, sizeof value, "%d", period);
            adm::Field f(w, 2, 34, 2, value, "111111000", "ADMMO02");
            f.number_bounds(1, 99, "12")
                .label(adm::K_SAVE, apl("filter.oct").c_str())
                .label(adm::K_DELETE, apl("filter.mc").c_str())
                .label(adm::K_SELECT, apl("filter.svt").c_str());
            int k = f.run();
            if (k == adm::K_NEXT || k == adm::K_BACK) {
                // The field delivers a floating value, so it is rounded to the nearest whole day:
                // 9.9999 becomes 10. Going back takes the period over as well, so it is kept while
                // the host is changed.
                period = static_cast<int>(std::floor(f.r.number + 0.5));
                field = k == adm::K_NEXT ? 3 : 1;
            }
            if (k == adm::K_CANCEL) field = 0;
            filter_key(k);
        } else {
            BrowseLambda(host, period);
            field = 0;
        }
    }
}

void monitor_menue(MenuRecord** parent) {
    static const char* const keys[] = {"monitormenu.events.labelString",
                                       "monitormenu.processes.labelString"};
    // The two keys arrive as choices 2 and 3, not 1 and 2.
    adm_menu::submenu(parent, "monitormenu.dialogTitle", "ADM0002", keys, 2,
                      [](MenuRecord**, int choice) {
                          if (choice == 2) MonitorMask();
                          if (choice == 3) adm_procmon::ProcessMask();
                      });
}

} // namespace adm_logmon
