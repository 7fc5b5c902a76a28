/*
 * Builds the accounting line of a send job from a configurable format, finds its error text, and
 * copies its journal into dated directories that expire. The two gw_account functions read the
 * section's settings, fetch the job's data over the RPC client and pass it to an expand_report
 * variant; both variants share expand_with. The older path scans the journal through scan_log,
 * while the newer one reads a single send record. The alpha log works in two steps:
 * check_alphalog_entry parses and checks the setting, and write_alog_file takes the name, format
 * and days it yields.
 */
#include "account.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include "datlib/rectext/rec_str.h"
#include "gwtools.h"
#include "proto/logclient.h"
#include "sendparm.h"

namespace {

// Sizes the buffer in cell and also caps the width that expand_with reads, so the two limits stay
// equal.
constexpr int kMaxWidth = 90;
constexpr size_t kMaxText = 1024;

// Without a width the value comes back uncut. With one it passes through a buffer of 90
// characters, which cuts longer values, while the width itself only pads: width 5 makes "AB" into
// three blanks and "AB", or "AB" and three blanks with left set, and leaves "ABCDEFG" whole.
std::string cell(const std::string& value, bool left, int width) {
    if (width <= 0) return value;
    char out[kMaxWidth + 1];
    snprintf(out, sizeof out, left ? "%-*s" : "%*s", width, value.c_str());
    return out;
}

} // namespace

namespace {

// REPORT with the gateway's three conversions taken from values; every
// other piece goes through the record formatter.
template <class Formatter>
std::string expand_with(const char* fn, const char* format, const std::string& user,
                        const std::string& subject, const std::string& tics, Formatter record) {
    // Plain text and the formatter's own conversions gather in segment until a U, b or t ends the
    // run; out holds finished text only.
    std::string out, segment;
    auto flush = [&] {
        if (!segment.empty()) out += record(segment.c_str());
        segment.clear();
    };
    for (const char* p = format; *p;) {
        if (*p != '%') {
            segment += *p++;
            continue;
        }
        const char* q = p + 1;
        bool left = *q == '-';
        if (left) ++q;
        int width = 0;
        while (*q >= '0' && *q <= '9') {
            // Digits stop counting once the width passes 90, so a long run of them cannot overflow
            // the int. "%123U" reaches 123 and is then set to 90.
            if (width <= kMaxWidth) width = width * 10 + (*q - '0');
            ++q;
        }
        if (width > kMaxWidth) width = kMaxWidth;
        std::string value;
        if (*q == 'U') {
            value = user;
            GwLogf(4, "%s: sap_original_user %s\n", fn, value.c_str());
        } else if (*q == 'b') {
            value = subject;
            GwLogf(4, "%s: sap_subject %s\n", fn, value.c_str());
        } else if (*q == 't') {
            value = tics;
            GwLogf(4, "%s: str_tics %s\n", fn, value.c_str());
        } else {
            // The record formatter's own conversion, or text as it stands.
            segment.append(p, static_cast<size_t>(q - p) + (*q ? 1 : 0));
            // A lone "%" at the end leaves q on the terminator, and p must stop there too. In
            // "%5.2f" the scan halts at the dot, so "%5." goes to segment and "2f" follows as
            // ordinary characters, giving the formatter the whole conversion.
            p = *q ? q + 1 : q;
            continue;
        }
        // The text gathered before this conversion has to go out first, or the value would land
        // ahead of it.
        flush();
        out += cell(value, left, width);
        p = q + 1;
    }
    flush();
    if (out.size() > kMaxText) out.resize(kMaxText);
    return out;
}

} // namespace

// The charge is stored in ten-thousandths when a unit is present: 12345 with unit EUR becomes
// "1.2345 EUR", and without a unit plain "12345". Mail address and comment are read with strnlen,
// so a field filled to its last byte needs no terminator.
std::string expand_report(const char* format, const a_s_rec_new& rec) {
    const a_s_rec_v1& s = rec.a_s_rec_new_u.v1;
    char t[64];
    if (s.charge_unit[0])
        snprintf(t, sizeof t, "%.4f %.10s", s.charge_value / 10000.0, s.charge_unit);
    else
        snprintf(t, sizeof t, "%lu", static_cast<unsigned long>(s.charge_value));
    return expand_with("gw_account_new", format,
                       std::string(s.mailaddr, strnlen(s.mailaddr, sizeof s.mailaddr)),
                       std::string(s.comment, strnlen(s.comment, sizeof s.comment)), t,
                       [&](const char* f) { return std::string(a_s_rec_new_str(&rec, f)); });
}

// Differs from expand_report in where the values come from: the caller supplies user, subject and
// ticks, and the record serves only the formatter's conversions.
std::string expand_report_old(const char* format, const a_s_rec& rec, const std::string& user,
                              const std::string& subject, short tics) {
    return expand_with("gw_account", format, user, subject, std::to_string(tics),
                       [&](const char* f) { return std::string(a_s_rec_str(&rec, f)); });
}

// Fetches the journal piece by piece, handing the position from each reply back in the next
// request, until a reply brings no lines. A failed call ends the scan as well, and the result is
// still 1, so callers see only what was found up to then.
int scan_log(int kind, long number, char* user, short* tics, long* found_number,
             char* error_code, const char* match) {
    // The outputs are cleared first, so a journal without the wanted lines yields empty strings
    // and zeros.
    user[0] = error_code[0] = '\0';
    *tics = 0;
    *found_number = 0;
    std::string user_part;
    bool debug = getenv("GW_DEBUG") != nullptr;
    for (int pos = 0;;) {
        CLIENT* c = gw_a_clnt();
        a_get_logl_i rq{};
        gw_copy(rq.userid, "FAXADM", 10);
        rq.topf = static_cast<short>(kind);
        rq.faxid = static_cast<int>(number);
        rq.pos = pos;
        rq.lng = 10;
        a_get_logl_o* r = c ? gw_a_ok(a_get_logl_1(&rq, c)) : nullptr;
        if (!r) break;
        // Noted before the reply is freed, because the loop's end test comes after that.
        bool any = r->ok && r->lines;
        for (text_ll* l = r->ok ? r->lines : nullptr; l; l = l->next) {
            std::string line(l->text, strnlen(l->text, sizeof l->text));
            // A prefix test: the text must start the line, and the offset 10 below is its length.
            // "SEND_CP : 4711 MEIER@host" gives number 4711 and user "MEIER".
            if (line.rfind("SEND_CP : ", 0) == 0) {
                // "SEND_CP : <number> <user>@<host>"
                const char* rest = line.c_str() + 10;
                char* end = nullptr;
                long n = strtol(rest, &end, 10);
                if (end != rest && (*end == ' ' || *end == '\0')) {
                    *found_number = n;
                    std::string who = end;
                    // With nothing but blanks after the number, the search returns npos and the
                    // erase empties the string. Without an "@" the substr below likewise keeps all
                    // of it.
                    who.erase(0, who.find_first_not_of(' '));
                    size_t at = who.find('@');
                    user_part = who.substr(0, at);
                }
            }
            size_t colon = line.rfind(':');
            if (line.find("$cdr_tics") != std::string::npos && colon != std::string::npos) {
                short t = 0;
                // A line whose text after the colon is no number leaves the earlier ticks in
                // place.
                if (sscanf(line.c_str() + colon + 1, "%hd", &t) == 1) *tics = t;
                if (debug) GwLogf(4, "scan_log: tics -> %hd\n", *tics);
            }
            if (line.find(match) != std::string::npos && colon != std::string::npos) {
                gw_copy(error_code, line.c_str() + colon + 1, 4);
                if (debug) GwLogf(4, "scan_log: errorcode -> %s\n", error_code);
            }
        }
        // The position is taken out of the reply before clnt_freeres releases its memory.
        pos = r->pos;
        clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_a_get_logl_o), reinterpret_cast<char*>(r));
        if (!any) break;
    }
    if (!user_part.empty()) gw_copy(user, user_part.c_str(), 10);
    return 1;
}

// Each configured setting causes its own scan of the journal. status_text is written only when
// ERROR_MATCH is set, so the caller must give it a value beforehand.
int gw_account(const a_s_rec& rec, char* status_text, std::string* record) {
    record->clear();
    if (gw_env.log_expiration == 0) gw_env.log_expiration = 20;
    if (!gw_env.faxroot[0]) return 0;
    bool has_report = false, has_match = false;
    std::string report = gw_value("REPORT", &has_report);
    std::string match = gw_value("ERROR_MATCH", &has_match);
    char user[16], code[8];
    short tics = 0;
    long found = 0;
    if (has_report) {
        // The empty match is found in every line, so code picks up arbitrary text here; only the
        // ticks from this scan go into the line. User and subject come from SendParmOut, which
        // must still hold this job's data.
        scan_log(0, rec.faxid, user, &tics, &found, code, "");
        *record = expand_report_old(report.substr(0, 80).c_str(), rec, SendParmOut.sender,
                                    SendParmOut.comm_id, tics);
        GwLogf(4, "gw_account: copied_accounting_string %s\n", record->c_str());
    }
    if (has_match) {
        GwLogf(4, "gw_account: errorcode_to_match -> %s\n", match.c_str());
        // Scans again with the real match, which clears and refills all the outputs, including the
        // code left from a scan for REPORT.
        scan_log(0, rec.faxid, user, &tics, &found, code, match.substr(0, 256).c_str());
        gw_copy(status_text, code, 4);
        GwLogf(4, "gw_account: isdn_errorcode %s\n", status_text);
    } else {
        GwLog(3, "gw_account: error_code_match_not_defined_in_cfgfile \n");
    }
    return 1;
}

// Asks the server for the record only if REPORT or DRVERROR is present. Of DRVERROR just the
// presence counts, its value is not used. As in gw_account, status_text stays untouched unless its
// setting exists.
int gw_account_new(long number, char* status_text, std::string* record) {
    record->clear();
    if (gw_env.log_expiration == 0) gw_env.log_expiration = 20;
    if (!gw_env.faxroot[0]) {
        GwLog(2, "gw_account_new: error -> faxroot_not_set !!\n");
        return 0;
    }
    bool has_report = false, has_drverror = false;
    std::string report = gw_value("REPORT", &has_report);
    gw_value("DRVERROR", &has_drverror);
    if (!has_report && !has_drverror) {
        GwLog(4, "gw_account_new: no_accounting_entries_found\n");
        return 1;
    }
    CLIENT* c = gw_a_clnt();
    a_get_s_rec_new_i rq{};
    // The version selects the v1 member of the request union, which is the one filled below;
    // expand_report reads the v1 member of the answer.
    rq.vers = 1;
    gw_copy(rq.a_get_s_rec_new_i_u.v1.userid, gw_user, 10);
    rq.a_get_s_rec_new_i_u.v1.faxid = static_cast<int>(number);
    a_get_s_rec_new_o* r = c ? gw_a_ok(a_get_s_rec_new_1(&rq, c)) : nullptr;
    // No client, a failed call and a non-zero return code all end here; the first two are logged
    // as -1.
    if (!r || r->retcode != 0) {
        GwLogf(1, "gw_account_new: a_get_s_rec_new_p -> error code %d\n", r ? r->retcode : -1);
        return 0;
    }
    GwLog(4, "gw_account_new: a_get_s_rec_new_p ok\n");
    a_s_rec_new rec = r->rec;
    if (has_report) {
        *record = expand_report(report.substr(0, 80).c_str(), rec);
        GwLogf(4, "gw_account_new: copied_accounting_string %s\n", record->c_str());
    } else {
        GwLog(4, "gw_account_new: report_not_defined_in_cfgfile \n");
    }
    if (has_drverror) {
        const char* e = rec.a_s_rec_new_u.v1.error_string;
        gw_copy(status_text, e, 80);
        GwLogf(4, "gw_account_new: isdn_errorcode %s\n", status_text);
    } else {
        GwLog(4, "gw_account_new: driver_error_code_not_defined_in_cfgfile \n");
    }
    return 1;
}

// An empty record counts as success and creates no file, which fits a section without REPORT.
bool append_account(const std::string& record) {
    if (record.empty()) return true;
    char today[16], before[16];
    get_akttime(today, before, 0, nullptr);
    std::string path = gw_workdir() + "/account.inf." + today;
    // O_APPEND puts the write at the current end of the file even when other processes add lines,
    // and O_NOFOLLOW makes the open fail if the name is a symbolic link.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0640);
    std::string line = record + "\n";
    // Record and line end go out in one write, and a short write counts as failure.
    bool ok = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // close stands before "&& ok" so that it runs even after a failed write; its own error also
    // makes the result false.
    if (fd >= 0) ok = close(fd) == 0 && ok;
    GwLog(ok ? 4 : 1, ok ? "gw_account_new: append_to_account_info_file ok \n"
                         : "gw_account_new: append_to_account_info_file not_ok \n");
    return ok;
}

// The three parameters are set only on success; *ok then carries the same 1 as the return value.
int check_alphalog_entry(int* ok, std::string* name, std::string* format, short* expiration) {
    *ok = 0;
    bool has = false;
    std::string v = gw_value("ALPHALOG", &has);
    if (!has) {
        GwLog(4, "check_alphalog_entry: alphalog_entry_not_specified \n");
        return 0;
    }
    GwLogf(4, "check_alphalog_entry: alphalog_entry_specified %s\n", v.c_str());
    char n[81] = "", f[81] = "";
    short days = 0;
    // The count of fields read decides which defaults apply. "alog '%Y%m' 30" gives 3 and uses all
    // of them, while "alog" alone gives 1 and takes the default format and 0 days. The limit of 80
    // leaves room for the terminator in the 81-byte buffers.
    int got = sscanf(v.c_str(), "%80s '%80[^']' %hd", n, f, &days);
    GwLogf(4, "check_alphalog_entry: alog_name %s, alog_extension %s, alog_expiration %hd\n", n,
           f, days);
    // The directory name names a directory below ours: nothing else.
    if (got < 1 || strchr(n, '/') || !strcmp(n, ".") || !strcmp(n, "..") || strchr(f, '/')) {
        GwLog(1, "check_alphalog_entry: retrieve_alphalog_parameters_failed\n");
        return 0;
    }
    *name = n;
    *format = got >= 2 ? f : "%d.%m.%Y";
    *expiration = got >= 3 ? days : 0;
    GwLogf(4, "check_alphalog_entry: alpha_log_parameters_used -> %s %s %d\n", name->c_str(),
           format->c_str(), *expiration);
    *ok = 1;
    return 1;
}

namespace {

// A directory that is already gone is no error. rmdir removes only empty directories, so a
// subdirectory or a file whose name starts with a dot, both left by the loop, makes it fail with a
// logged errno.
void remove_dir(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) {
        GwLogf(4, "write_alog_file: old_alphalog_directory_already_deleted %s\n", dir.c_str());
        return;
    }
    GwLog(4, "write_alog_file: removing_files_in_old_alphalog_directory \n");
    // Names starting with a dot are skipped, which covers "." and "..". With flag 0 unlinkat does
    // not remove directories.
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') unlinkat(dirfd(d), e->d_name, 0);
    closedir(d);
    if (rmdir(dir.c_str()) == 0)
        GwLogf(4, "write_alog_file: old_alphalog_directory_deleted %s\n", dir.c_str());
    else
        GwLogf(1, "write_alog_file: old_alphalog_directory_delete_failed, ERRNO %d \n", errno);
}

} // namespace

// Returns 0 if the directory cannot be made or the journal cannot be read to its end; expiry is
// then not reached. Lines already copied stay in the file.
int write_alog_file(long number, const std::string& name, const std::string& format,
                    short expiration) {
    // The directories are dated and expired on the gateway's clock, as its
    // logs and accounting files are.
    time_t now = static_cast<time_t>(gw_now());
    // The days are widened to time_t before the multiplication. With 30 days the limit lies
    // 2592000 seconds before now.
    time_t expired = now - static_cast<time_t>(expiration) * 86400;
    GwLogf(4, "write_alog_file: getting_actual_unix_time %lu\n", static_cast<unsigned long>(now));
    GwLogf(4, "write_alog_file: getting_expiration_unix_time %lu\n",
           static_cast<unsigned long>(expired));
    char date[81] = "";
    tm t{};
    localtime_r(&now, &t);
    if (strftime(date, sizeof date, format.c_str(), &t) == 0)
        GwLog(1, "write_alog_file: error_getting_string_from_strftime \n");
    else
        GwLogf(4, "write_alog_file: getting_time_string %s\n", date);
    std::string work = gw_workdir();
    std::string dirname = name + date;
    // check_alphalog_entry refuses a slash in the format, but strftime can still produce one: "%D"
    // expands to month/day/year. Such a name would no longer be a single directory below the work
    // directory.
    if (dirname.find('/') != std::string::npos) return 0;
    std::string dir = work + "/" + dirname;
    std::string save = work + "/.alphadirnames";
    if (mkdir(dir.c_str(), 0750) == 0) {
        // The entry is written only when mkdir created the directory, so its time is that of the
        // creation; later jobs with the same date take the EEXIST branch and add no second entry.
        std::ofstream out(save, std::ios::app);
        out << dirname << " " << static_cast<unsigned long>(now) << "\n";
        GwLogf(4, out ? "write_alog_file: alphalog_directory_inserted_to_savefile %s"
                      : "write_alog_file: alphalog_directory_insert_failed %s",
               dirname.c_str());
        GwLogf(4, "write_alog_file: new_alphalog_directory_created %s\n", dir.c_str());
    } else if (errno == EEXIST) {
        GwLogf(3, "write_alog_file: new_alphalog_directory_already_exists %s\n", dir.c_str());
    } else {
        GwLogf(1, "write_alog_file: new_alphalog_directory_create_failed %s\n", dir.c_str());
        GwLogf(1, "write_alog_file: ERRNO %d \n", errno);
        return 0;
    }
    GwLogf(4, "write_alog_file: alphalog_directory_savefile %s\n", save.c_str());
    std::string file = dir + "/" + std::to_string(number) + ".log";
    // Opened for appending, so copying the same job twice puts its journal into the file twice.
    std::ofstream log(file, std::ios::app);
    for (int pos = 0;;) {
        CLIENT* c = gw_a_clnt();
        a_get_logl_i rq{};
        gw_copy(rq.userid, gw_user, 10);
        rq.topf = 0;
        rq.faxid = static_cast<int>(number);
        rq.pos = pos;
        rq.lng = 10;
        gw_copy(rq.lang, "german", 30);
        a_get_logl_o* r = c ? gw_a_ok(a_get_logl_1(&rq, c)) : nullptr;
        // Unlike scan_log, a failed or refused reply makes the whole call fail. A reply that did
        // arrive is still freed.
        if (!r || !r->ok) {
            GwLog(1, "write_alog_file: error_getting_alpha_logfile \n");
            if (r)
                clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_a_get_logl_o),
                             reinterpret_cast<char*>(r));
            return 0;
        }
        bool any = r->lines != nullptr;
        for (text_ll* l = r->lines; l; l = l->next)
            log << std::string(l->text, strnlen(l->text, sizeof l->text)) << "\n";
        pos = r->pos;
        clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_a_get_logl_o), reinterpret_cast<char*>(r));
        if (!any) break;
    }
    log.close();
    // With 0 days the list of directories is neither read nor rewritten.
    if (expiration == 0) return 1;
    std::ifstream in(save);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        char d[1024], when[1024];
        // A line without two fields is logged and left out of kept, so it vanishes from the list.
        if (sscanf(line.c_str(), " %1023s %1023s", d, when) != 2) {
            GwLogf(3, "write_alog_file: file_entry_format_error, return_value %d \n", 0);
            write_log(2, 1, "write_alog_file: file_entry_format_error");
            continue;
        }
        // With 2 days, an entry stamped 1700000000 is kept as long as now is no later than
        // 1700172800. Older entries leave the list here, whatever happens to their directory
        // below.
        if (strtoll(when, nullptr, 10) >= static_cast<long long>(expired)) {
            kept += line + "\n";
            continue;
        }
        std::string old = work + "/" + d;
        writef_log(1, 1, "write_alog_file: removing_old_alphalog_directory %s\n", old.c_str());
        GwLog(4, "write_alog_file: removing_old_alphalog_directory \n");
        GwLogf(4, "write_alog_file: old_alphalog_directory_to_be_deleted %s\n", old.c_str());
        // Only a directory of our own name below ours is removed.
        if (strchr(d, '/') || !strcmp(d, ".") || !strcmp(d, "..")) continue;
        remove_dir(old);
    }
    in.close();
    std::string tmp = save + ".sav";
    // The temporary stream is closed at the end of this statement, so the text has been written
    // out before rename replaces the old list in one step.
    std::ofstream(tmp) << kept;
    rename(tmp.c_str(), save.c_str());
    return 1;
}
