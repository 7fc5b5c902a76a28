// Control info and routing info of send jobs, the route replies that carry
// a routed job's result back hop by hop, and the send parameters in force.
#include "routeinfo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/qxutil.h"
#include "proto/logclient.h"
#include "server.h"

namespace {

constexpr size_t CONTROL_LINE_MAX = 91;

std::string blank_controls(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return out;
}

bool read_lines(const char* path, std::vector<std::string>* lines) {
    FILE* f = fopen(path, "r");
    if (!f) return false;
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&buf, &cap, f)) >= 0) {
        std::string line(buf, static_cast<size_t>(n));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines->push_back(line);
    }
    free(buf);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool parse_long(const std::string& text, long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

std::string cut(const std::string& s, size_t n) {
    return s.size() > n ? s.substr(0, n) : s;
}

// The list of a document, for changing page 1's bits.
struct List {
    char path[256] = "";
    uint32_t words[INF_MAX_PAGES] = {};
    int count = 0;
};

bool load(int topf, long faxid, const char* user, List* l) {
    l->count = read_doc_list(topf, faxid, user, l->path, l->words);
    return l->count > 0;
}

bool save(List* l) {
    int ok = 0;
    write_inf(l->path, l->words, l->count, &ok);
    return ok != 0;
}

char* kom_name(long number, const char* ext, char* out) {
    char dir[64], stem[64];
    topf_pfad(dir, 3);
    a_long2fn(3, number, stem);
    snprintf(out, 256, "%s%s%s", dir, stem, ext);
    return out;
}

// The send-parameter cache of one user's configuration entries.
struct ParCache {
    std::string user;
    SendPar par;
    long expiry = 0;
} par_cache;

} // namespace

const char* pin_shown(const std::string& pin) {
    return pin.empty() ? "" : "****";
}

// ---- control info -----------------------------------------------------------

std::string control_value(const ControlList& list, const char* name) {
    for (const auto& e : list)
        if (e.first == name) return e.second;
    return "";
}

ControlList GetControlInfo(int topf, long faxid, const char* user) {
    ControlList list;
    List l;
    if (!load(topf, faxid, user, &l) || !(l.words[0] & BIT_CONTROL)) return list;
    char path[256];
    make_topf_page_name(topf, faxid, user, 1, CODE_CONTROL, path);
    std::vector<std::string> lines;
    if (!read_lines(path, &lines)) {
        writelogf("GetControlInfo : %s", strerror(errno));
        writelogf("GetControlInfo : error reading \"%s\"", path);
        return list;
    }
    for (const std::string& line : lines) {
        size_t eq = line.find('=');
        if (line.size() > CONTROL_LINE_MAX || eq == std::string::npos || eq == 0 || eq > 10) {
            // The PIN stays in the file; the log shows only that there is one.
            std::string shown = line.compare(0, 7, "PINCODE") == 0 ? "PINCODE=****" : cut(line, 30);
            writelogf("syntax error in \"%s\" : %s", path, shown.c_str());
            continue;
        }
        list.emplace_back(line.substr(0, eq), cut(line.substr(eq + 1), 80));
    }
    return list;
}

bool InsertControlEntry(ControlList* list, const char* name, const char* value, bool replace) {
    for (auto& e : *list)
        if (e.first == name) {
            if (!replace) return false;
            e.second = value;
            return true;
        }
    list->insert(list->begin(), {name, value});
    return true;
}

bool WriteControlInfo(int topf, long faxid, const char* user, const ControlList& list) {
    char line[512];
    snprintf(line, sizeof line, "WriteControlInfo(%c,%ld) : ", topf_char(topf), faxid);
    List l;
    bool ok = load(topf, faxid, user, &l);
    if (!ok) logcat(line, sizeof line, "no page list, ");
    char path[256];
    make_topf_page_name(topf, faxid, user, 1, CODE_CONTROL, path);
    if (ok) {
        bool create = !(l.words[0] & BIT_CONTROL);
        logcat(line, sizeof line, create ? "create, " : "overwrite, ");
        std::string text;
        for (const auto& e : list)
            text += blank_controls(e.first) + "=" + blank_controls(e.second) + "\n";
        // The file first, then the mark: a list never announces a file that
        // is not there, and a reader never sees half of one.
        if (!put_file_whole(path, text.data(), text.size())) {
            logcat(line, sizeof line, "cannot write \"%s\", ", path);
            writelogf("GetControlInfo : %s", strerror(errno));
            ok = false;
        } else if (create) {
            l.words[0] |= BIT_CONTROL;
            if (!save(&l)) {
                logcat(line, sizeof line, "error writing .inf file : %s", l.path);
                ok = false;
            }
        }
    }
    writelogf("%s%s", line, ok_string(ok));
    return ok;
}

// ---- routing info ---------------------------------------------------------------

char* route_info_name(int topf, long faxid, const char* user, char* path) {
    return make_topf_page_name(topf, faxid, user, 1, CODE_ROUTE, path);
}

bool read_route_info(const char* path, RouteInfo* info) {
    std::vector<std::string> lines;
    if (!read_lines(path, &lines) || lines.size() < 4) return false;
    info->origin = cut(lines[0], 35);
    info->user = cut(lines[1], 10);
    if (!parse_long(cut(lines[2], 20), &info->source)) return false;
    if (!parse_long(cut(lines[3], 20), &info->timeout)) return false;
    size_t i = 4;
    info->middle.clear();
    info->hosts.clear();
    for (; i < lines.size() && cut(lines[i], 20) != ROUTE_MARKER; i++)
        info->middle.push_back(lines[i]);
    if (i == lines.size()) return false;
    for (i++; i < lines.size(); i++)
        if (!lines[i].empty()) info->hosts.push_back(cut(lines[i], 35));
    return true;
}

bool write_route_info(const char* path, const RouteInfo& info) {
    std::string text = info.origin + "\n" + info.user + "\n" + std::to_string(info.source) + "\n" +
                       std::to_string(info.timeout) + "\n";
    for (const std::string& m : info.middle)
        text += blank_controls(m) + "\n";
    text += std::string(ROUTE_MARKER) + "\n";
    for (const std::string& h : info.hosts)
        text += h + "\n";
    return put_file_whole(path, text.data(), text.size());
}

bool CheckRouteCycle(const char* file, const char* host) {
    RouteInfo info;
    if (!read_route_info(file, &info)) return false;
    if (info.origin == host) return false;
    for (const std::string& h : info.hosts)
        if (h == host) return false;
    return true;
}

void WriteRouteInfo(long newjob, long srcjob, const char* srcuser, const char* host, int* ok) {
    char line[1024];
    snprintf(line, sizeof line, "WriteRouteInfo (%ld) : ", newjob);
    const char* local = localhostname();
    char path[256];
    route_info_name(0, newjob, "", path);
    bool cycle = strcmp(host, local) == 0 && strcmp(srcuser, ".routing") == 0;
    bool done = false;
    List l;
    bool listed = load(0, newjob, "", &l);
    if (!cycle && listed && (l.words[0] & BIT_ROUTE)) {
        RouteInfo info;
        if (!CheckRouteCycle(path, host) || !read_route_info(path, &info)) {
            cycle = true;
        } else {
            info.hosts.push_back(local);
            logcat(line, sizeof line, "append %s, ", local);
            done = write_route_info(path, info);
            if (!done) {
                writelogf("WriteRouteInfo : %s", strerror(errno));
                writelogf("WriteRouteInfo : cannot append \"%s\"", path);
            }
        }
    } else if (!cycle && listed) {
        SendPar par = get_send_par(srcjob, srcuser);
        RouteInfo info;
        info.origin = local;
        info.user = srcuser;
        info.source = srcjob;
        info.timeout = GetRouteTimeout(srcjob);
        info.middle = {par.tsi, par.headline, par.cpi, par.pincode};
        ControlList control = GetControlInfo(0, srcjob, srcuser);
        InsertControlEntry(&control, "TSI", par.tsi.c_str(), true);
        InsertControlEntry(&control, "HEADLINE", par.headline.c_str(), true);
        InsertControlEntry(&control, "CPI", par.cpi.c_str(), true);
        InsertControlEntry(&control, "PINCODE", par.pincode.c_str(), true);
        done = write_route_info(path, info);
        if (done) {
            l.words[0] |= BIT_ROUTE;
            done = save(&l) && WriteControlInfo(0, newjob, "", control);
            logcat(line, sizeof line, "created, ");
            char log[256];
            make_topf_log_name(0, newjob, "", log);
            unlink(log);
            logcat(line, sizeof line, "clear logfile %s, ", log);
        } else {
            writelogf("WriteRouteInfo : %s", strerror(errno));
            writelogf("WriteRouteInfo : cannot write \"%s\"", path);
        }
    } else if (!cycle) {
        logcat(line, sizeof line, "no page list, ");
    }
    if (cycle) {
        logcat(line, sizeof line, "cycle detected, host=%s, ", host);
        writef_log(2, 8, "$a_route_cycle:: %s", host);
    }
    *ok = done ? 1 : 0;
    writelogf("%s%s", line, ok_string(done));
}

bool CheckRouteTimeout(long faxid) {
    char path[256];
    route_info_name(0, faxid, "", path);
    RouteInfo info;
    if (!read_route_info(path, &info)) {
        writelogf("CheckRouteTimeout: error occurred reading \"%s\"", path);
        return false;
    }
    return info.timeout < jetzt();
}

bool CheckRouteIncoming(int topf, long faxid, const char* user, char* log, size_t logsize) {
    char path[256];
    route_info_name(topf, faxid, user, path);
    List l;
    if (!load(topf, faxid, user, &l) || !(l.words[0] & BIT_ROUTE)) {
        logcat(log, logsize, "missing route file \"%s\"", path);
        return false;
    }
    RouteInfo info;
    if (!read_route_info(path, &info)) {
        writelogf("CheckRouteIncoming : %s", strerror(errno));
        writelogf("CheckRouteIncoming : error reading \"%s\"", path);
        return false;
    }
    std::string back = info.hosts.empty() ? info.origin : info.hosts.back();
    o_user u{};
    char msg[256] = "";
    if (!get_o_user(back.c_str(), ".routing", &u, msg, sizeof msg)) {
        logcat(log, logsize, ", return route undefined, ");
        writef_log(3, 8, "$a_return_route_undefined:: %s", back.c_str());
        char text[512];
        snprintf(text, sizeof text, "  $h:=%s, $u:=%s, $f:=%ld", info.origin.c_str(),
                 info.user.c_str(), info.source);
        Topf_Log(text, topf, user, faxid);
        Topf_Log("  $a_return_route_undefined:", topf, user, faxid);
        return false;
    }
    return true;
}

int write_reply_kom(const a_s_rec_new* rec, const char* dest, const char* file, bool to_origin) {
    FILE* f = fopen(file, "w");
    if (!f) return 9;
    fprintf(f, "%s\nalpha\n\n%s\n", dest, to_origin ? "reply_dest" : "reply_pass");
    if (rec->vers == 1) {
        const a_s_rec_v1& s = rec->a_s_rec_new_u.v1;
        auto t = [](int v) { return static_cast<unsigned long>(static_cast<unsigned int>(v)); };
        fprintf(f, "%5hu\n", static_cast<unsigned short>(rec->vers));
        fprintf(f, "%10lu\n%-10s\n%6hd\n%8lx\n%5hu\n%-30s\n%lu\n%lu\n%c\n%lu\n%5hu\n%5hu\n%lu\n",
                t(s.faxid), s.userid, s.prio, t(s.status), static_cast<unsigned short>(s.seiten),
                s.comment, t(s.crezeit), t(s.sollzeit), s.nachtkz ? 'J' : 'N', t(s.istzeit),
                static_cast<unsigned short>(s.dauer), static_cast<unsigned short>(s.seitenok),
                t(s.nextzeit));
        fprintf(f, "%5hu\n%5hu\n%5hu\n%-20s\n%-30s\n%5hu\n%8lx\n",
                static_cast<unsigned short>(s.errstat), static_cast<unsigned short>(s.sollrepc),
                static_cast<unsigned short>(s.istrepc), s.empftsi, s.empfnr,
                static_cast<unsigned short>(s.nettype), t(s.res));
        fprintf(f,
                "%lu\n%c\n%-10s\n%10ld\n%-10s\n%-80s\n%-10s\n%-80s\n%-35s\n%-10s\n%-10s\n%-35s\n%-"
                "10s\n",
                t(s.timeout), s.ready ? 'J' : 'N', s.charge_unit, static_cast<long>(s.charge_value),
                s.gw_type, s.mailaddr, s.lineid_xmt, s.error_string, s.alphaid_src, s.userid_src,
                s.costunit_src, s.alphaid_xmt, s.costunit_xmt);
    }
    bool ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    return ok ? 0 : 9;
}

void WriteRouteReply(const a_s_rec_new* rec, int topf, long faxid, int* ok) {
    *ok = 0;
    char line[1024];
    snprintf(line, sizeof line, "WriteRouteReply (%c,%lu)", topf_char(topf),
             static_cast<unsigned long>(faxid));
    const char* user = rec->vers == 1 ? rec->a_s_rec_new_u.v1.userid : "";
    long number = Nue_Nr();
    bool done = false;
    bool copied = false;
    char path[256] = "";
    if (number < 0) {
        logcat(line, sizeof line, " : no number from nue, ");
    } else {
        char inf[256];
        static uint32_t words[INF_MAX_PAGES];
        int count = read_doc_list(topf, faxid, user, inf, words);
        copied = count > 0 && cp_dok(topf, faxid, user, &count, 3, number);
        RouteInfo info;
        route_info_name(3, number, user, path);
        if (!copied) {
            logcat(line, sizeof line, " : cannot read file \"%s\", ", inf);
        } else if (!read_route_info(path, &info)) {
            logcat(line, sizeof line, " : error occurred reading \"%s\", ", path);
        } else {
            bool to_origin = info.hosts.empty();
            std::string dest = to_origin ? info.origin : info.hosts.back();
            if (!to_origin) info.hosts.pop_back();
            char text[512];
            snprintf(text, sizeof text, "$time %ld: $a_route_return:: %s --> %s", jetzt(),
                     localhostname(), dest.c_str());
            Topf_Log(text, 3, user, number);
            logcat(line, sizeof line, " --> %s", dest.c_str());
            char tmp[256], kom[256];
            kom_name(number, ".tmp", tmp);
            kom_name(number, ".kom", kom);
            if (!write_route_info(path, info)) {
                writelogf("WriteRouteReply : %s", strerror(errno));
                writelogf("WriteRouteReply : cannot write file \"%s\"", path);
            } else if (write_reply_kom(rec, dest.c_str(), tmp, to_origin) != 0) {
                writelogf("WriteRouteReply : %s", strerror(errno));
                writelogf("WriteRouteReply : cannot write file \"%s\"", tmp);
                unlink(tmp);
            } else if (rename(tmp, kom) != 0) {
                writelogf("WriteRouteReply : %s", strerror(errno));
                writelogf("WriteRouteReply : cannot rename file \"%s\" to \"%s\"", tmp, kom);
                unlink(tmp);
            } else {
                done = true;
            }
        }
        // A set without its control file would lie in the spool for ever.
        if (!done && number >= 0) del_dok(3, number, user);
    }
    *ok = done ? 1 : 0;
    writelogf("%s : %s", line, ok_string(done));
}

bool AppendRouteReply(int topf, long faxid, long* srcjob, char* srcuser, bool* late) {
    *late = false;
    *srcjob = 0;
    srcuser[0] = '\0';
    char line[1024];
    snprintf(line, sizeof line, "AppendRouteReply (%c,%ld)", topf_char(topf), faxid);
    char text[512];
    snprintf(text, sizeof text, "$time %ld: $a_gamma.route_reply_rcv:: %s", jetzt(),
             localhostname());
    Topf_Log(text, topf, "", faxid);
    char path[256];
    route_info_name(topf, faxid, "", path);
    RouteInfo info;
    if (!read_route_info(path, &info)) {
        writelogf("%s : cannot read \"%s\", not ok", line, path);
        return false;
    }
    logcat(line, sizeof line, " --> (%s@%s,S,%ld) ", info.user.c_str(), info.origin.c_str(),
           info.source);
    *srcjob = info.source;
    my_strncpy(srcuser, info.user.c_str(), 10);
    if (info.origin != localhostname()) {
        writelogf("%sillegal destination host (%s), not ok", line, info.origin.c_str());
        return false;
    }
    a_s_rec_new src{};
    char msg[256] = "";
    if (get_s_doc_new(info.user.c_str(), info.source, &src, msg, sizeof msg) != 0) {
        writelogf("%s%snot ok", line, msg);
        return false;
    }
    if (info.timeout + 3600 < jetzt()) {
        *late = true;
        logcat(line, sizeof line, "timeout, ");
        snprintf(text, sizeof text, "$time %ld: $a_reply_too_late:", jetzt());
        Topf_Log(text, 0, info.user.c_str(), info.source);
    }
    char log[256];
    make_topf_log_name(topf, faxid, "", log);
    std::vector<std::string> lines;
    read_lines(log, &lines);
    Topf_Log("$a_quote_reply.begin:", 0, info.user.c_str(), info.source);
    for (const std::string& l : lines)
        Topf_Log(cut(l, 250).c_str(), 0, info.user.c_str(), info.source);
    Topf_Log("$a_quote_reply.end:", 0, info.user.c_str(), info.source);
    writelogf("%sok", line);
    return true;
}

void ClearPage(int topf, long faxid, const char* user, int page, uint32_t* word) {
    uint32_t w = *word & ~BIT_ROUTE;
    clear_page(topf, faxid, user, page, &w);
    *word = 0;
}

void ClearPagesExceptRouteInfo(int topf, long faxid) {
    List l;
    if (!load(topf, faxid, "", &l)) return;
    for (int i = 0; i < l.count; i++)
        ClearPage(topf, faxid, "", i + 1, &l.words[i]);
    l.words[0] = BIT_ROUTE;
    l.count = 1;
    if (!save(&l)) writelogf("ClearPagesExceptRouteInfo : error writing .inf file : %s", l.path);
}

// ---- send parameters ----------------------------------------------------------------

void clear_send_par_cache() {
    par_cache = ParCache{};
}

SendPar get_send_par(long faxid, const char* user) {
    ControlList list = GetControlInfo(0, faxid, user);
    if (!list.empty()) {
        clear_send_par_cache();
        return {control_value(list, "TSI"), control_value(list, "HEADLINE"),
                control_value(list, "CPI"), control_value(list, "PINCODE")};
    }
    if (par_cache.user == user && par_cache.expiry > jetzt()) return par_cache.par;
    auto entry = [&](const char* name, size_t width) {
        char content[81] = "";
        get_usrconf(user, name, content);
        return cut(content, width);
    };
    par_cache.user = user;
    // The headline is the user's own line of up to 80 characters.
    par_cache.par = {entry("TSI", 30), entry("HEADLINE", 80), entry("CPI", 20),
                     entry("PINCODE", 20)};
    par_cache.expiry = jetzt() + 600;
    return par_cache.par;
}

int add_send_par(const a_send_new_i* request, long faxid, const char* user) {
    const char *headline, *tsi, *cpi, *pincode;
    if (request->vers == 0) {
        const a_send_new_i_v0& r = request->a_send_new_i_u.v0;
        headline = r.headline, tsi = r.tsi, cpi = r.cpi, pincode = r.pincode;
    } else if (request->vers == 1) {
        const a_send_new_i_v1& r = request->a_send_new_i_u.v1;
        headline = r.headline, tsi = r.tsi, cpi = r.cpi, pincode = r.pincode;
    } else {
        return 23;
    }
    ControlList list = GetControlInfo(0, faxid, user);
    bool changed = false;
    struct Par {
        const char* name;
        const char* value;
        size_t width;
    };
    const Par pars[] = {
        {"HEADLINE", headline, 80}, {"TSI", tsi, 30}, {"CPI", cpi, 20}, {"PINCODE", pincode, 20}};
    for (const Par& p : pars) {
        const char* name = p.name;
        std::string v(p.value, strnlen(p.value, p.width));
        if (v.empty()) continue;
        InsertControlEntry(&list, name, blank_controls(v).c_str(), true);
        changed = true;
    }
    if (!changed && list.empty()) return 0;
    return WriteControlInfo(0, faxid, user, list) ? 0 : 10;
}
