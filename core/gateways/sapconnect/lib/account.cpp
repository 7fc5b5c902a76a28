#include "account.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "datlib/rectext/rec_str.h"
#include "gwtools.h"

namespace {

constexpr int kMaxWidth = 90;
constexpr size_t kMaxText = 1024;

std::string cell(const std::string& value, bool left, int width) {
    if (width <= 0) return value;
    char out[kMaxWidth + 1];
    snprintf(out, sizeof out, left ? "%-*s" : "%*s", width, value.c_str());
    return out;
}

} // namespace

std::string expand_report(const char* format, const a_s_rec_new& rec) {
    const a_s_rec_v1& s = rec.a_s_rec_new_u.v1;
    std::string out, segment;
    auto flush = [&] {
        if (!segment.empty()) out += a_s_rec_new_str(&rec, segment.c_str());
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
            if (width <= kMaxWidth) width = width * 10 + (*q - '0');
            ++q;
        }
        if (width > kMaxWidth) width = kMaxWidth;
        std::string value;
        if (*q == 'U') {
            value.assign(s.mailaddr, strnlen(s.mailaddr, sizeof s.mailaddr));
            GwLogf(4, "gw_account_new: sap_original_user %s\n", value.c_str());
        } else if (*q == 'b') {
            value.assign(s.comment, strnlen(s.comment, sizeof s.comment));
            GwLogf(4, "gw_account_new: sap_subject %s\n", value.c_str());
        } else if (*q == 't') {
            char t[64];
            if (s.charge_unit[0])
                snprintf(t, sizeof t, "%.4f %.10s", s.charge_value / 10000.0, s.charge_unit);
            else
                snprintf(t, sizeof t, "%lu", static_cast<unsigned long>(s.charge_value));
            value = t;
            GwLogf(4, "gw_account_new: str_tics %s\n", t);
        } else {
            // The record formatter's own conversion, or text as it stands.
            segment.append(p, static_cast<size_t>(q - p) + (*q ? 1 : 0));
            p = *q ? q + 1 : q;
            continue;
        }
        flush();
        out += cell(value, left, width);
        p = q + 1;
    }
    flush();
    if (out.size() > kMaxText) out.resize(kMaxText);
    return out;
}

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
    rq.vers = 1;
    gw_copy(rq.a_get_s_rec_new_i_u.v1.userid, gw_user, 10);
    rq.a_get_s_rec_new_i_u.v1.faxid = static_cast<int>(number);
    a_get_s_rec_new_o* r = c ? gw_a_ok(a_get_s_rec_new_1(&rq, c)) : nullptr;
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

bool append_account(const std::string& record) {
    if (record.empty()) return true;
    char today[16], before[16];
    get_akttime(today, before, 0, nullptr);
    std::string path = gw_workdir() + "/account.inf." + today;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0640);
    std::string line = record + "\n";
    bool ok = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ok = close(fd) == 0 && ok;
    GwLog(ok ? 4 : 1, ok ? "gw_account_new: append_to_account_info_file ok \n"
                         : "gw_account_new: append_to_account_info_file not_ok \n");
    return ok;
}
