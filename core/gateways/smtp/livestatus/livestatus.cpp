// livestatus: the live status of one send job as a page that reloads
// itself, for the links in the gateway's mails.  A CGI program for any web
// server: ?p=0&a=<alpha host>&u=<user>&r=<job>&n=<recipient number>&k=<ref>.
#include <limits.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/rpcsettings.h"
#include "cgi.h"
#include "docfiles.h"
#include "gwlib/gwerror.h"
#include "gwlib/livekey.h"
#include "gwlib/utils.h"
#include "proto/alpha.h"
#include "proto/alpha_clnt.h"
#include "stdenv/envfile.h"

namespace {

// The installation's environment: FAXROOT from the web server, else the
// installation this program lies in (FAXROOT/gateway/smtp/livestatus),
// then its etc/config.
void load_environment() {
    const char* root = getenv("FAXROOT");
    if (!root || !*root) {
        char self[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = '\0';
            std::string dir(self);
            for (int up = 0; up < 3 && dir.rfind('/') != std::string::npos; up++)
                dir.erase(dir.rfind('/'));
            setenv("FAXROOT", dir.c_str(), 1);
        }
    }
    root = getenv("FAXROOT");
    if (root && *root) MergeEnvFile((std::string(root) + "/etc/config").c_str());
}

std::string ctime_text(time_t t) {
    char buf[64];
    if (!ctime_r(&t, buf)) return "";
    return buf;
}

void row(const char* label, const std::string& html) {
    printf("<tr><td><b>%s</b></td><td>%s</td></tr>", label, html.c_str());
}

// The log of the job after its table; the file is the caller's.
void show_log(CLIENT* clnt, const std::string& user, long faxid, const std::string& path) {
    if (!export_logbuch(clnt, user.c_str(), faxid, 0, "english_us.8859", path.c_str())) {
        char text[1024];
        GetErrorString(GW_FAILED, text, sizeof text);
        ReportError(std::string("can not export logfile: ") + text);
        return;
    }
    FILE* f = fopen(path.c_str(), "r");
    if (!f) {
        ReportError(std::string("can not open logfile: ") + strerror(errno));
        return;
    }
    fputs("<hr><h4>Transmission Log:</h4>", stdout);
    char buf[4096];
    while (fgets(buf, sizeof buf, f)) {
        std::string line(buf);
        bool end = !line.empty() && line.back() == '\n';
        if (end) line.pop_back();
        fputs(Html(line).c_str(), stdout);
        if (end) fputs("<br>", stdout);
    }
    fclose(f);
    fputs("</p>", stdout);
}

void ShowJobReport(const std::vector<CgiEntry>& list) {
    WriteContentType();
    fputs("<head><meta http-equiv=\"refresh\" content=10>"
          "<title>Unified Messaging Gateway Report</title></head><body>",
          stdout);
    const std::string* a = GetCgiValue(list, "a");
    const std::string* u = GetCgiValue(list, "u");
    const std::string* r = GetCgiValue(list, "r");
    const std::string* n = GetCgiValue(list, "n");
    const std::string* k = GetCgiValue(list, "k");
    if (!a) return ReportError("Missing a parameter");
    if (!u) return ReportError("Missing u parameter");
    if (!r) return ReportError("Missing r parameter");
    if (!n) return ReportError("Missing n parameter");
    // Only the alpha of this installation is asked, and only for a job
    // whose link the gateway made.
    if (strcasecmp(a->c_str(), alphahost()) != 0) return ReportError("unknown host " + *a);
    std::string user = u->substr(0, 10);
    char* stop = nullptr;
    errno = 0;
    long job = strtol(r->c_str(), &stop, 10);
    if (r->empty() || *stop || errno || job <= 0 || job > INT_MAX || !k ||
        !LiveStatusRefOk(LiveStatusKey(false), *a, user, job, *n, *k))
        return ReportError("illegal reference");

    CLIENT* clnt = OpenAlpha(a->c_str());
    if (!clnt) return ReportError(myclnt_spcreateerror(a->c_str()));
    a_get_s_rec_new_i in{};
    in.vers = 1;
    snprintf(in.a_get_s_rec_new_i_u.v1.userid, sizeof in.a_get_s_rec_new_i_u.v1.userid, "%s",
             user.c_str());
    in.a_get_s_rec_new_i_u.v1.faxid = static_cast<int>(job);
    a_get_s_rec_new_o* out = a_get_s_rec_new_1(&in, clnt);
    if (!out) {
        ReportError(myclnt_sperror(clnt, "a_get_s_rec_new_1"));
        myclnt_destroy(clnt);
        return;
    }
    const a_s_rec_v1& s = out->rec.a_s_rec_new_u.v1;
    if (out->retcode != 0 || out->rec.vers != 1) {
        fputs("<p align=center><b>"
              "The message you are requesting has reached its final state.<br>"
              "If you have requested a report it has been sent to you.<br>"
              "Please do not use this reference any longer.<br></b>",
              stdout);
    } else if (*n != s.empfnr) {
        ReportError("illegal reference");
    } else {
        fputs("<table border=0 cols=2>", stdout);
        row("From:", Html(s.mailaddr));
        row("To:", Html(std::string(s.empfnr) + "/" + Net2Str(Status2Net(s.status))));
        row("Subject:", Html(s.comment));
        row("Date:", Html(ctime_text(s.crezeit)));
        std::string status = Errstat2Str(s.errstat);
        if (s.error_string[0]) status += std::string(" (") + s.error_string + ")";
        row("Status:", Html(status));
        row("Last Attempt:", s.istzeit ? Html(ctime_text(s.istzeit)) : "--");
        row("Retries:", std::to_string(s.istrepc));
        fputs("</table>", stdout);
        const char* tmp = getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/LOGXXXXXX";
        int fd = mkstemp(path.data());
        if (fd < 0) {
            ReportError(std::string("can not open logfile: ") + strerror(errno));
        } else {
            close(fd);
            show_log(clnt, user, s.faxid, path);
            unlink(path.c_str());
        }
    }
    fputs("</p>", stdout);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_s_rec_new_o), reinterpret_cast<char*>(out));
    myclnt_destroy(clnt);
    EndPage();
}

} // namespace

int main() {
    load_environment();
    std::vector<CgiEntry> list;
    ParseCgiInput(&list);
    const std::string* p = GetCgiValue(list, "p");
    if (!p || *p != "0") {
        WriteContentType();
        BeginPage("");
        ReportError(p ? "Unknown program " + *p : std::string("Illegal calling mode"));
        return 0;
    }
    ShowJobReport(list);
    fflush(stdout);
    return 0;
}
