// The serializer of the send queue.  It lives in memory only: a restart
// empties it, and a job that was on a line then is caught by its deadline.
#include <cstdarg>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/qxutil.h"
#include "numbers.h"
#include "sendjob.h"
#include "sendqueue.h"
#include "server.h"
#include "stdenv/nettype.h"

namespace {

enum { READY = 0, ONLINE = 1, OCCUPIED = 2 };

struct Waiting {
    long faxid;
    int prio;
    long sollzeit;
    int seiten;
    int nettype;
};

struct NumberEntry {
    std::string number;
    int status = READY;
    long current = 0;
    int repcount = 0;
    long nexttry = 0;
    Waiting holding{};
    std::vector<Waiting> waiting;
};

std::list<NumberEntry> entries;
std::unordered_map<std::string, std::list<NumberEntry>::iterator> by_number;
std::unordered_map<long, std::list<NumberEntry>::iterator> by_current;
// Sorted by time; an alarm equal to others goes behind them.
std::multimap<long, std::string> alarms;

std::vector<int> busy_seq = {1, 2, 4, 8, 16, 30};
int queue_limit = 5;
int queue_wait = 5;
int page_time[7] = {30, 30, 30, 30, 30, 30, 30};

// Queue order: higher priority, then earlier wanted time, then lower
// document number.
bool before(const Waiting& a, const Waiting& b) {
    if (a.prio != b.prio) return a.prio > b.prio;
    if (a.sollzeit != b.sollzeit) return a.sollzeit < b.sollzeit;
    return a.faxid < b.faxid;
}

// Adds the element at its place (found when it is there already);
// answers its index.
size_t add_waiting(NumberEntry& e, const Waiting& w) {
    size_t i = 0;
    for (; i < e.waiting.size(); i++) {
        if (e.waiting[i].faxid == w.faxid) return i;
        if (before(w, e.waiting[i])) break;
    }
    for (size_t j = i; j < e.waiting.size(); j++)
        if (e.waiting[j].faxid == w.faxid) {
            e.waiting.erase(e.waiting.begin() + static_cast<long>(j));
            break;
        }
    e.waiting.insert(e.waiting.begin() + static_cast<long>(i), w);
    return i;
}

void remove_waiting(NumberEntry& e, long faxid) {
    for (size_t i = 0; i < e.waiting.size(); i++)
        if (e.waiting[i].faxid == faxid) {
            e.waiting.erase(e.waiting.begin() + static_cast<long>(i));
            return;
        }
}

void set_current(std::list<NumberEntry>::iterator it, long faxid) {
    if (it->current != 0) by_current.erase(it->current);
    it->current = faxid;
    if (faxid != 0) by_current[faxid] = it;
}

void drop_entry(std::list<NumberEntry>::iterator it) {
    if (it->current != 0) by_current.erase(it->current);
    by_number.erase(it->number);
    entries.erase(it);
}

Waiting element_of(const a_s_rec_v1& r) {
    int prio = r.prio < 0 ? -r.prio : r.prio;
    return Waiting{r.faxid, prio, r.sollzeit, r.seiten, r.nettype};
}

// Sets a waiting job's row so that the dispatch cycle releases it at once.
bool reset_s_rec_new(long faxid, char* text, size_t size) {
    a_s_rec_new rec{};
    char msg[256] = "";
    if (db_attach_s_rec(faxid, "FAXADM", &rec, msg, sizeof msg) != 0) {
        logcat(text, size, "%s", msg);
        return false;
    }
    a_s_rec_v1& r = rec.a_s_rec_new_u.v1;
    int e = r.errstat;
    if (!(e == 0 || e == 1 || e == 13 || e == 14 || e == 16 || e == 17)) {
        logcat(text, size, "errstat $ES_%d:, ", e);
        return false;
    }
    long now = jetzt();
    if (r.nachtkz) {
        long t = GetNightTimeWithMappingNew(r.userid, r.empfnr, r.nettype, now);
        if (t > now && t != NEVER) {
            char when[ZEIT_LEN];
            logcat(text, size, "nighttime : delayed until %s, ", ZeitString(t, when));
            return false;
        }
    }
    r.nextzeit = r.sollzeit;
    job_journal(faxid, r.userid, "$time %ld: serializer reset nextzeit : $time %ld:", now,
                static_cast<long>(r.nextzeit));
    return db_put_a_s_rec_new(&rec) == 0;
}

void activate_next(NumberEntry& e) {
    while (!e.waiting.empty()) {
        long faxid = e.waiting.front().faxid;
        char text[512] = "";
        if (reset_s_rec_new(faxid, text, sizeof text)) {
            writelogf("activate_next: %s (S,%ld) ok", e.number.c_str(), faxid);
            return;
        }
        writelogf("activate_next: %s %s(S,%ld) not ok", e.number.c_str(), text, faxid);
        e.waiting.erase(e.waiting.begin());
    }
    writelogf("activate_next: %s (nothing)", e.number.c_str());
}

int pages_ahead(const NumberEntry& e, size_t place) {
    int pages = e.holding.seiten;
    for (size_t i = 0; i < place && i < e.waiting.size(); i++)
        pages += e.waiting[i].seiten;
    return pages;
}

long queue_delay(int pages, int nettype) {
    long d = static_cast<long>(pages) * pagetime(nettype);
    return d < 10800 ? d : 10800;
}

// The FAXADM entry's content; empty when it is not set.
std::string adm_setting(const char* name) {
    char content[81] = "";
    if (get_usrconf("FAXADM", name, content) != 0) return "";
    return content;
}

std::vector<long> numbers_in(const std::string& text) {
    std::vector<long> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ','))
            i++;
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != ',')
            j++;
        std::string token = text.substr(i, j - i);
        bool digits = !token.empty();
        for (char c : token)
            if (c < '0' || c > '9') digits = false;
        if (digits && token.size() < 9) out.push_back(std::stol(token));
        i = j;
    }
    return out;
}

void write_line(FILE* out, const char* text) {
    if (out)
        fprintf(out, "%s\n", text);
    else
        writelog(text);
}

} // namespace

void job_journal(long faxid, const char* user, const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    Topf_Log(text, 0, user, faxid);
}

void init_job_list() {
    drop_job_list();
}

void drop_job_list() {
    entries.clear();
    by_number.clear();
    by_current.clear();
    alarms.clear();
}

size_t job_list_size() {
    return entries.size();
}

void init_nexttime() {
    std::vector<long> seq = numbers_in(adm_setting("BUSY_SEQ"));
    if (seq.size() > 100) seq.resize(100);
    busy_seq.clear();
    for (long v : seq)
        busy_seq.push_back(static_cast<int>(v));
    if (busy_seq.empty()) busy_seq = {1, 2, 4, 8, 16, 30};
    std::string shown;
    for (int v : busy_seq)
        shown += std::to_string(v) + " ";
    writelogf("%sbusy sequence= %s", "init_nexttime : ", shown.c_str());
    std::vector<long> que = numbers_in(adm_setting("DIAL_QUE"));
    queue_limit = que.size() > 0 ? static_cast<int>(que[0]) : 5;
    queue_wait = que.size() > 1 ? static_cast<int>(que[1]) : 5;
    writelogf("%squeue limit=%d, queue wait=%d(min)", "init_nexttime : ", queue_limit, queue_wait);
}

void init_pagetime() {
    for (int& t : page_time)
        t = 30;
    std::string fax = adm_setting("PERIOD_FAX");
    int v;
    if (!fax.empty() && str2int(&v, fax.c_str()) && v >= 0) page_time[1] = v;
    writelogf("%spagetime fax=%d(sec)", "init_pagetime : ", page_time[1]);
}

int pagetime(int nettype) {
    if (nettype < 0 || nettype > 6) nettype = 1;
    return page_time[nettype];
}

long nexttime(int attempts, int waiting) {
    size_t index = attempts > 0 ? static_cast<size_t>(attempts - 1) : 0;
    if (index >= busy_seq.size()) index = busy_seq.size() - 1;
    long now = jetzt();
    int entry = busy_seq[index];
    if (waiting > queue_limit && queue_wait < entry) {
        writelogf("%d docs waiting, nexttime %d min", waiting, queue_wait);
        return now + queue_wait * 60L;
    }
    return now + entry * 60L;
}

bool insert_job_new(a_s_rec_v1* rec, const char* mapped) {
    long now = jetzt();
    std::string number = mapped;
    auto found = by_number.find(number);
    std::list<NumberEntry>::iterator it;
    if (found == by_number.end()) {
        entries.push_back(NumberEntry{});
        it = std::prev(entries.end());
        it->number = number;
        by_number[number] = it;
    } else {
        it = found->second;
    }
    NumberEntry& e = *it;
    Waiting w = element_of(*rec);
    bool take = false;
    int ahead = 0;
    if (e.status == READY) {
        take = true;
    } else if (e.status == ONLINE) {
        size_t place = add_waiting(e, w);
        ahead = pages_ahead(e, place);
        rec->nextzeit = static_cast<int>(now + queue_delay(ahead, rec->nettype));
    } else {
        size_t place = add_waiting(e, w);
        if (place == 0) {
            if (rec->nextzeit < e.nexttry) {
                rec->nextzeit = static_cast<int>(e.nexttry);
                rec->errstat = 1;
                char prefix[300];
                snprintf(prefix, sizeof prefix,
                         "insert_job (S,%ld,%s): ", static_cast<long>(rec->faxid), mapped);
                job_journal(rec->faxid, rec->userid, "%sbusy, nexttime $time %ld: (got from  %ld)",
                            prefix, e.nexttry, e.current);
                return false;
            }
            take = true;
        } else {
            ahead = pages_ahead(e, place);
            long from = now > e.nexttry ? now : e.nexttry;
            rec->nextzeit = static_cast<int>(from + queue_delay(ahead, rec->nettype));
        }
    }
    if (take) {
        remove_waiting(e, w.faxid);
        e.status = ONLINE;
        set_current(it, w.faxid);
        e.holding = w;
        e.nexttry = now + static_cast<long>(w.seiten) * 5 * pagetime(rec->nettype);
        alarms.emplace(e.nexttry, e.number);
        return true;
    }
    job_journal(rec->faxid, rec->userid,
                "$time %ld: deferred until $time %ld: (duplicate recipient, %d pages ahead)", now,
                static_cast<long>(rec->nextzeit), ahead);
    return false;
}

void check_job_list() {
    long now = jetzt();
    while (!alarms.empty() && alarms.begin()->first <= now) {
        auto alarm = alarms.begin();
        std::string number = alarm->second;
        alarms.erase(alarm);
        auto found = by_number.find(number);
        if (found == by_number.end()) continue;
        auto it = found->second;
        // An alarm whose entry has a later next try is outdated.
        if (it->nexttry > now) continue;
        activate_next(*it);
        if (!it->waiting.empty()) {
            it->status = READY;
            set_current(it, 0);
            it->nexttry = now + 3600;
            alarms.emplace(it->nexttry, it->number);
        } else {
            writelogf("%s job for %s cleared", "check_job_list :", number.c_str());
            drop_entry(it);
        }
    }
}

void update_job(long faxid, long* next, bool counted) {
    auto found = by_current.find(faxid);
    if (found == by_current.end()) {
        writelogf("update_job : (S,%ld) not found", faxid);
        return;
    }
    NumberEntry& e = *found->second;
    e.status = OCCUPIED;
    if (counted) {
        e.repcount++;
        e.nexttry = nexttime(e.repcount, static_cast<int>(e.waiting.size()));
    }
    *next = e.nexttry;
    add_waiting(e, e.holding);
    alarms.emplace(e.nexttry, e.number);
}

void delete_job(long faxid) {
    auto found = by_current.find(faxid);
    if (found == by_current.end()) {
        writelogf("delete_job : (S,%ld) not ok", faxid);
        return;
    }
    auto it = found->second;
    if (!it->waiting.empty()) {
        remove_waiting(*it, faxid);
        activate_next(*it);
    }
    if (!it->waiting.empty()) {
        it->status = READY;
        set_current(it, 0);
        it->repcount = 0;
        it->nexttry = jetzt() + 3600;
        alarms.emplace(it->nexttry, it->number);
    } else {
        writelogf("delete_job : job_list %s cleared", it->number.c_str());
        drop_entry(it);
    }
}

void dump_job_list(FILE* out) {
    static const char* const names[] = {"READY", "ONLINE", "OCCUPIED"};
    long limit = dump_count < 1000 ? dump_count : 1000;
    long lines = 0;
    char now[ZEIT_LEN], line[600];
    ZeitString(jetzt(), now);
    snprintf(line, sizeof line, "dump_job_list: (%s)", now);
    write_line(out, line);
    snprintf(line, sizeof line, "%-20s %-10s %-14s repcount nexttry", "dialed number", "status",
             "current faxid");
    write_line(out, line);
    snprintf(line, sizeof line, "  %-14s %5s %-17s pgs nettype", "faxid", "prio", "sollzeit");
    write_line(out, line);
    bool cut = false;
    for (const NumberEntry& e : entries) {
        if (lines >= limit) {
            cut = true;
            break;
        }
        char id[24], when[ZEIT_LEN];
        snprintf(id, sizeof id, "(S,%ld)", e.current);
        snprintf(line, sizeof line, "%-20s %-10s %-14s %2d  %s", e.number.c_str(), names[e.status],
                 id, e.repcount, ZeitString(e.nexttry, when));
        write_line(out, line);
        lines++;
        for (const Waiting& w : e.waiting) {
            if (lines >= limit) {
                cut = true;
                break;
            }
            snprintf(id, sizeof id, "(S,%ld)", w.faxid);
            snprintf(line, sizeof line, "  %-14s %5d %s %3d %s ", id, w.prio,
                     ZeitString(w.sollzeit, when), w.seiten, utNtGetNtStr(w.nettype));
            write_line(out, line);
            lines++;
        }
        if (cut) break;
    }
    snprintf(line, sizeof line,
             cut ? "dump_job_list: (%s) truncated" : "dump_job_list: (%s) finished", now);
    write_line(out, line);
}
