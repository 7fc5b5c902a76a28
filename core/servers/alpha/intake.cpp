// The intake of transfer sets (a_gamma_1): the gamma server hands over the
// names of a set that arrived in the incoming spool; the control file's
// fourth line says what the set becomes here.  Received faxes ("empfang",
// "poll") go to the bar code's or the route's recipients, scans to the
// pool; what other alpha servers send is handled in intake_weiter.cpp.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/qxutil.h"
#include "completion.h"
#include "intake.h"
#include "procs.h"
#include "proto/alpha_text.h"
#include "server.h"

void IntakeSet::logf(const char* format, ...) {
    size_t used = strlen(log);
    if (used + 1 >= sizeof log) return;
    va_list args;
    va_start(args, format);
    vsnprintf(log + used, sizeof log - used, format, args);
    va_end(args);
}

void intake_reading_error(IntakeSet* set) {
    if (feof(set->file) || set->reader->at_end) {
        set->logf("unexpected end of .mok file, ");
        return;
    }
    set->logf("error in .mok file, ");
    std::string next;
    set->reader->line(&next, 80);
    writelogf("next line in .mok :%s", next.c_str());
}

namespace {

// One move, the target removed and the move tried again when the first
// attempt fails.
bool move_one(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    if (unlink(to.c_str()) != 0 && errno != ENOENT) {
        writelogf("a_gamma : %s", strerror(errno));
        writelogf("a_gamma : cannot remove file : %s", to.c_str());
    } else {
        writelogf("a_gamma : file purged : %s", to.c_str());
    }
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    writelogf("a_gamma : %s", strerror(errno));
    writelogf("a_gamma : error moving %s to %s", from.c_str(), to.c_str());
    return false;
}

} // namespace

bool intake_move_files(IntakeSet* set, int topf, long nr) {
    char dir[64], stem[64];
    topf_pfad(dir, topf);
    a_long2fn(topf, nr, stem);
    bool ok = true;
    for (const std::string& name : set->files) {
        std::string ext = name.substr(set->id.size() + 1, 10);
        if (!move_one(SPOOL_IN + name, std::string(dir) + stem + "." + ext)) ok = false;
    }
    return ok;
}

bool intake_read_send(IntakeSet* set, a_s_rec_new* rec) {
    memset(rec, 0, sizeof *rec);
    int rc = frd_a_s_rec_new(set->file, A_TEXT_SECONDS, rec);
    if (rc == 23 || (rc == 0 && rec->vers != 1)) {
        set->logf("s_rec_new: unsupported version, ");
        return false;
    }
    if (rc != 0) {
        intake_reading_error(set);
        return false;
    }
    return true;
}

bool intake_user(IntakeSet* set, const char* user, a_user_rec* row, bool say_unknown) {
    memset(row, 0, sizeof *row);
    char msg[128] = "";
    if (user[0] && get_a_user(user, row, msg, sizeof msg)) return true;
    if (say_unknown) set->logf("%s", msg);
    row->userid[0] = '\0';
    return false;
}

namespace {

template <size_t N> void put(char (&to)[N], const std::string& from) {
    my_strncpy(to, from.c_str(), N - 1);
}

// Receive lines into a received-document record under a new number.
bool read_receive(IntakeSet* set, a_e_rec_new* rec, CtlReceive* lines) {
    if (!ctl_read_receive(set->reader, lines)) {
        intake_reading_error(set);
        return false;
    }
    memset(rec, 0, sizeof *rec);
    rec->vers = 1;
    a_e_rec_v1& e = rec->a_e_rec_new_u.v1;
    put(e.userid, lines->userid);
    e.status = static_cast<int>(lines->status | INTAKE_NEW_ITEM | INTAKE_COMPLETE);
    e.errstat = lines->errstat;
    e.seiten = lines->pages;
    put(e.comment, lines->comment);
    put(e.absender, lines->sender);
    e.dauer = lines->duration;
    put(e.lineid, lines->route);
    e.empfzeit = static_cast<int>(lines->time);
    e.faxid = static_cast<int>(get_next_Enr());
    set->logf("temporary: E,%ld, ", static_cast<long>(e.faxid));
    return true;
}

// The steps after a received document was given to its recipients: the
// pages into the receive area, the notes, the automatic copy.
int file_received(IntakeSet* set, a_e_rec_new* rec, a_vert* job, const std::string& note) {
    a_e_rec_v1& e = rec->a_e_rec_new_u.v1;
    int result = intake_move_files(set, 1, e.faxid) ? INTAKE_TAKEN : INTAKE_ERROR;
    if (!note.empty()) Topf_Log(note.c_str(), 1, "", e.faxid);
    write_log_vert(job, "$a_gamma.routed_to: : ", 1, "", e.faxid);
    a_user_rec row{};
    bool known = e.userid[0] && intake_user(set, e.userid, &row, false);
    rec_cp(rec, known ? &row : nullptr);
    return result;
}

int ag_receive(IntakeSet* set) {
    a_e_rec_new rec;
    CtlReceive lines;
    if (!read_receive(set, &rec, &lines)) return INTAKE_ERROR;
    a_e_rec_v1& e = rec.a_e_rec_new_u.v1;
    std::string note;
    a_vert* job = nullptr;
    bool distributed = false;
    if (lines.has_barcode && !lines.barcode.empty()) {
        o_user owner{};
        bool answered = false;
        if (search_barcode(lines.barcode.c_str(), &owner, set->log, sizeof set->log, &answered)) {
            lookup_originator(e.abscomm, e.absender, owner.alphaid, owner.userid);
            if (!distribute_doc(owner.alphaid, owner.userid, "", 1, nullptr, &rec, nullptr, &job,
                                set->log, sizeof set->log)) {
                set->logf("omega connection failed, ");
                return INTAKE_NO_OMEGA;
            }
            distributed = true;
        } else if (answered) {
            note = "$a_barcode_not_registered: : " + lines.barcode;
        }
    }
    if (!distributed) {
        o_apply_route_new_o_v0 route{};
        if (apply_route(e.lineid, e.absender, &route, set->log, sizeof set->log)) {
            lookup_originator(e.abscomm, e.absender, route.alphaid, route.userid);
            distributed = distribute_doc(route.alphaid, route.userid, route.groupid, 1, nullptr,
                                         &rec, nullptr, &job, set->log, sizeof set->log) != 0;
        }
        if (!distributed) {
            // No route yet, or omega away: nothing moves, the set waits.
            set->logf("omega connection failed, ");
            return INTAKE_NO_OMEGA;
        }
    }
    int result = file_received(set, &rec, job, note);
    a_user_rec row{};
    if (result == INTAKE_TAKEN && intake_user(set, e.userid, &row, false)) e_aktion(&rec, &row, "");
    return result;
}

int ag_poll(IntakeSet* set) {
    a_e_rec_new rec;
    CtlReceive lines;
    if (!read_receive(set, &rec, &lines)) return INTAKE_ERROR;
    a_e_rec_v1& e = rec.a_e_rec_new_u.v1;
    std::string note = "POLLING : ";
    if (!e.userid[0]) {
        note += std::string("no userid, -->") + emergency_user;
        put(e.userid, emergency_user);
    } else if (!user_exists(e.userid)) {
        note += std::string("-->") + emergency_user;
        put(e.userid, emergency_user);
    }
    lookup_originator(e.abscomm, e.absender, localhostname(), e.userid);
    a_vert* job = nullptr;
    if (!distribute_doc(localhostname(), e.userid, "", 1, nullptr, &rec, nullptr, &job, set->log,
                        sizeof set->log)) {
        set->logf("omega connection failed, ");
        return INTAKE_NO_OMEGA;
    }
    return file_received(set, &rec, job, note);
}

int ag_scan(IntakeSet* set) {
    CtlScan lines;
    if (!ctl_read_scan(set->reader, &lines)) {
        intake_reading_error(set);
        return INTAKE_ERROR;
    }
    a_p_rec p{};
    put(p.userid, lines.userid);
    p.status = static_cast<int>(lines.status);
    p.seiten = lines.pages;
    put(p.comment, lines.comment);
    p.crezeit = static_cast<int>(lines.time);
    std::string note;
    if (lines.has_barcode && !lines.barcode.empty()) {
        o_user owner{};
        bool answered = false;
        if (search_barcode(lines.barcode.c_str(), &owner, set->log, sizeof set->log, &answered))
            put(p.userid, owner.userid);
        else if (answered)
            note = "$a_barcode_not_registered: : " + lines.barcode;
    }
    p.public_ = p.userid[0] ? FALSE : TRUE;
    p.status =
        static_cast<int>(static_cast<unsigned long>(p.status) | INTAKE_NEW_ITEM | INTAKE_COMPLETE);
    p.faxid = static_cast<int>(get_next_Pnr());
    set->logf("P,%ld, ", static_cast<long>(p.faxid));
    if (db_put_a_p_rec(&p) != 0) {
        set->logf("error writing (P,%ld), ", static_cast<long>(p.faxid));
        return INTAKE_ERROR;
    }
    CreateDocTopfEvents(p.userid, p.public_ != 0, 2, p.faxid, OT_ADD);
    int result = intake_move_files(set, 2, p.faxid) ? INTAKE_TAKEN : INTAKE_ERROR;
    if (!note.empty()) Topf_Log(note.c_str(), 2, p.userid, p.faxid);
    return result;
}

struct Kind {
    const char* name;
    const char* prefix;
    int (*handler)(IntakeSet*);
};

int ag_routing_set(IntakeSet* set) {
    return ag_routing(set, nullptr);
}

const Kind kinds[] = {
    {"empfang", "ag_Receive (%s) : ", ag_receive},
    {"weiter", "ag_Forward (%s) : ", ag_forward},
    {"poll", "ag_Poll (%s) : ", ag_poll},
    {"scan", "ag_Scan (%s) : ", ag_scan},
    {"reply_pass", "ag_Transit (%s) : ", ag_transit},
    {"reply_dest", "ag_Reply (%s) : ", ag_reply},
    {"routing", "ag_Routing (%s) : ", ag_routing_set},
};

// The names of the set: "<id>.kom" first, then files "<id>.<ext>" of the
// same id only.  Anything else ("../", another set's file) moves nothing.
bool names_ok(const a_g_dok_ll* list, IntakeSet* set, char* text, size_t size) {
    set->kom = std::string(list->ctlfile, strnlen(list->ctlfile, sizeof list->ctlfile));
    set->id = ctl_kom_id(set->kom.c_str());
    if (!ctl_valid_id(set->id.c_str())) {
        logcat(text, size, "illegal control file name, ");
        return false;
    }
    set->number = strtol(set->id.c_str(), nullptr, 16);
    for (const a_g_dok_ll* n = list->next; n; n = n->next) {
        std::string name(n->ctlfile, strnlen(n->ctlfile, sizeof n->ctlfile));
        if (!ctl_valid_set_name(name.c_str(), set->id.c_str()) || name == set->kom) {
            logcat(text, size, "illegal file name (%.20s), ", ctl_text(name).c_str());
            return false;
        }
        set->files.push_back(name);
    }
    return true;
}

// Runs the handler of line 4 and writes its line; answers its result.
int run_kind(IntakeSet* set, const std::string& kind, char* text, size_t size) {
    for (const Kind& k : kinds) {
        if (kind != k.name) continue;
        int result = k.handler(set);
        char prefix[64];
        snprintf(prefix, sizeof prefix, k.prefix, set->kom.c_str());
        writelogf("%s%s%s", prefix, set->log, ok_string(result == INTAKE_TAKEN));
        return result;
    }
    logcat(text, size, "error in line 4 : %s, ", kind.c_str());
    return INTAKE_ERROR;
}

} // namespace

namespace alpha {

void* a_gamma_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = FALSE;
    auto* list = static_cast<a_g_dok_ll*>(argument);
    if (list == nullptr || list->ctlfile[0] == '\0') {
        writelog("a_gamma (NULL) : not ok");
        return &result;
    }
    IntakeSet set;
    char text[1024];
    snprintf(text, sizeof text, "a_gamma (%.20s) : ",
             ctl_text(std::string(list->ctlfile, strnlen(list->ctlfile, 20))).c_str());
    WriteEntryPointLog(text);
    if (request != nullptr && !trusted(request, "a_gamma")) {
        writelogf("%s%s", text, ok_string(0));
        return &result;
    }
    bool ready = names_ok(list, &set, text, sizeof text);
    if (ready && !provide_omega(text, sizeof text)) {
        logcat(text, sizeof text, "omega connection failed, ");
        ready = false;
    }
    if (!ready) {
        writelogf("%s%s", text, ok_string(0));
        return &result;
    }
    std::string path = SPOOL_IN + set.kom;
    set.file = fopen(path.c_str(), "r");
    if (set.file == nullptr) {
        writelogf("a_gamma : %s", strerror(errno));
        logcat(text, sizeof text, "%s not found", path.c_str());
        writelogf("%s%s", text, ok_string(0));
        return &result;
    }
    CtlReader reader(set.file);
    set.reader = &reader;
    std::string skip, kind;
    int handled = INTAKE_ERROR;
    if (!reader.line(&skip) || !reader.line(&skip) || !reader.line(&skip) ||
        !reader.line(&kind, 10)) {
        intake_reading_error(&set);
        logcat(text, sizeof text, "%s", set.log);
    } else {
        handled = run_kind(&set, kind, text, sizeof text);
    }
    fclose(set.file);
    if (handled == INTAKE_TAKEN || set.consumed) unlink(path.c_str());
    result = handled == INTAKE_TAKEN ? TRUE : FALSE;
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

} // namespace alpha
