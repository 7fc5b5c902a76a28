// The internal procedures for the system's own programs: a log line from
// a client, the clock, time texts, the two boards, numbers from nue and
// the run level.  Every one of them is served to trusted callers only.
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "base/timetext.h"
#include "datlib/metastr.h"
#include "logins.h"
#include "procs.h"
#include "server.h"

namespace {

template <class R> void free_previous(bool_t (*xdr)(XDR*, R*), R* result) {
    xdr_free(reinterpret_cast<xdrproc_t>(xdr), reinterpret_cast<char*>(result));
}

a_board_entry* board_list(int color, const char* lang, bool translate) {
    const BoardLine* lines = nullptr;
    int n = board_lines(color, &lines);
    a_board_entry* head = nullptr;
    a_board_entry** tail = &head;
    for (int i = 0; i < n; i++) {
        auto* e = static_cast<a_board_entry*>(calloc(1, sizeof(a_board_entry)));
        my_strncpy(e->id, lines[i].user, (sizeof e->id) - 1);
        if (translate && lang && *lang) {
            char buf[1024];
            utMetastrLangTranslate(buf, lines[i].text, lang, sizeof buf);
            my_strncpy(e->msg, buf, (sizeof e->msg) - 1);
        } else {
            my_strncpy(e->msg, lines[i].text, (sizeof e->msg) - 1);
        }
        e->time = static_cast<int>(lines[i].time);
        *tail = e;
        tail = &e->next;
    }
    return head;
}

const char* const runlevel_texts[5] = {"$a_init_exit:: ", "$a_init_shutdown:: ",
                                       "$a_init_maintenance:: ", "$a_init_single_user:: ", ""};

} // namespace

namespace alpha {

void* a_a_log_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    if (!trusted(request, "a_a_log")) return &result;
    auto* z = static_cast<zeile*>(argument);
    std::string line(z->zeile_val ? z->zeile_val : "", z->zeile_len);
    writelog(line.c_str());
    result = true;
    return &result;
}

void* a_get_jetzt_1_svc(void*, struct svc_req* request) {
    static int result;
    result = 0;
    if (!trusted(request, "a_get_jetzt")) return &result;
    result = static_cast<int>(jetzt());
    return &result;
}

void* a_zeitstring_1_svc(void* argument, struct svc_req* request) {
    static char result[21];
    // A refused call must not carry the rest of an earlier answer.
    memset(result, 0, sizeof result);
    if (!trusted(request, "a_zeitstring")) return result;
    long t = *static_cast<int*>(argument);
    if (t < 0) {
        strcpy(result, "illegal time");
    } else {
        char buf[ZEIT_LEN + 8];
        ZeitString(t, buf);
        my_strncpy(result, buf, (sizeof result) - 1);
    }
    return result;
}

void* a_put_board_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    if (!trusted(request, "a_put_board")) return &result;
    auto* in = static_cast<a_put_board_i*>(argument);
    char log[512];
    snprintf(log, sizeof log, "a_put_board (%d,%s,%s) : ", in->color, in->id, in->msg);
    if (check_b_color(in->color, log, sizeof log)) {
        put_board(in->color, in->id, in->msg);
        CreateBoardEvents(in->color);
        result = true;
    }
    writelogf("%s%s", log, ok_string(result));
    return &result;
}

void* a_get_board_1_svc(void* argument, struct svc_req* request) {
    static a_get_board_o result;
    free_previous(xdr_a_get_board_o, &result);
    memset(&result, 0, sizeof result);
    if (!trusted(request, "a_get_board")) return &result;
    int color = *static_cast<short*>(argument);
    char log[256];
    snprintf(log, sizeof log, "a_get_board (%d) : ", color);
    if (check_b_color(color, log, sizeof log)) {
        result.list = board_list(color, nullptr, false);
        result.lastchange = static_cast<int>(board_change(color));
    } else {
        result.lastchange = static_cast<int>(jetzt());
    }
    writelog(log);
    return &result;
}

void* a_get_boardl_1_svc(void* argument, struct svc_req* request) {
    static a_get_boardl_o result;
    free_previous(xdr_a_get_boardl_o, &result);
    memset(&result, 0, sizeof result);
    if (!trusted(request, "a_get_boardl")) return &result;
    auto* in = static_cast<a_get_boardl_i*>(argument);
    char log[256];
    snprintf(log, sizeof log, "a_get_boardl (%d) : ", in->color);
    if (!check_b_color(in->color, log, sizeof log)) {
        result.lastchange = static_cast<int>(jetzt());
        writelogf("%snot ok", log);
        return &result;
    }
    long change = board_change(in->color);
    int count = 0;
    if (in->oldchange < change) {
        result.list = board_list(in->color, in->lang, true);
        for (a_board_entry* e = result.list; e; e = e->next)
            count++;
    }
    result.lastchange = static_cast<int>(change);
    writelogf("%s%d entries", log, count);
    return &result;
}

void* a_get_nue_nr_1_svc(void*, struct svc_req* request) {
    static a_get_nue_nr_o result;
    memset(&result, 0, sizeof result);
    if (!trusted(request, "a_get_nue_nr")) {
        result.nr = -1;
        result.retcode = 30;
        return &result;
    }
    long nr = Nue_Nr();
    result.nr = static_cast<int>(nr);
    result.retcode = nr < 0 ? 20 : 0;
    writelogf("a_get_nue_nr : %ld, %s", nr, ok_string(nr >= 0));
    return &result;
}

void* a_init_1_svc(void* argument, struct svc_req* request) {
    static short result;
    auto* in = static_cast<a_init_i*>(argument);
    if (!trusted(request, "a_init")) {
        result = 30;
        return &result;
    }
    char log[512];
    int level = in->vers == 0 ? in->a_init_i_u.v0.runlevel : 0;
    long delay = in->vers == 0 ? in->a_init_i_u.v0.graceperiod : 0;
    snprintf(log, sizeof log, "a_init (%d,%d,%ld) : ", in->vers, level, delay);
    if (in->vers != 0) {
        result = 23;
    } else if (level == runlevel && pendingrunlevel == 0) {
        logcat(log, sizeof log, "runlevel already reached, ");
        result = 0;
    } else if (level < 1 || level > 5) {
        logcat(log, sizeof log, "illegal runlevel, ");
        result = 24;
    } else {
        long now = jetzt();
        logcat(log, sizeof log, "previous runlevel %d, ", runlevel);
        pendingrunlevel = level;
        pendingtime = now + delay;
        if (minNextZeit > pendingtime) minNextZeit = pendingtime;
        if (level <= 4) {
            char when[ZEIT_LEN + 8];
            ZeitString(pendingtime, when);
            char text[128];
            snprintf(text, sizeof text, "%s%s", runlevel_texts[level - 1], when);
            put_board(0, "FAXADM", text);
            CreateBoardEvents(0);
            if (runlevel == 5 && delay > 1)
                CreateLogoutMsgEventsAll(static_cast<int>(delay / 60), 28);
        }
        result = 0;
    }
    writelogf("%s%s", log, ok_string(result == 0));
    return &result;
}

} // namespace alpha

char* lookup_originator(char* out, const char* tsi, const char* host, const char* user) {
    char log[512];
    snprintf(log, sizeof log, "lookup_orig (%s,%s@%s) : ", tsi, user, host);
    if (strlen(tsi) <= 5) {
        my_strncpy(out, tsi, (31) - 1);
    } else {
        char selection[11] = "";
        if (strcmp(host, localhostname()) == 0) {
            char dir[81];
            if (get_usrconf(user, "PHONEDIR", dir) == 0) my_strncpy(selection, dir, (5) - 1);
        }
        o_tebul hit;
        memset(&hit, 0, sizeof hit);
        if (lookup_tsi(tsi, selection, 0, &hit, log, sizeof log)) {
            logcat(log, sizeof log, "(%s:%s) -> ", hit.tbuchid, hit.telid);
            if (hit.comment[0])
                my_strncpy(out, hit.comment, (31) - 1);
            else
                snprintf(out, 31, "%s:%s", hit.tbuchid, hit.telid);
        } else {
            my_strncpy(out, tsi, (31) - 1);
        }
    }
    writelogf("%s%s", log, out);
    return out;
}
