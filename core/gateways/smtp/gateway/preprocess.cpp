// Preprocessing rules of attachments: the gateway user's "SG_ATT" entries
// turn a part of one extension into a file of another by a command before
// the target's converter sees it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"
#include "outmail.h"
#include "proto/alpha.h"
#include "tempfile.h"

extern char** environ;

namespace {

std::vector<AttRule> rules;
bool rulesRead = false;

void skip_blanks(const std::string& t, size_t* at) {
    while (*at < t.size() && (t[*at] == ' ' || t[*at] == '\t'))
        ++*at;
}

// A letter followed by letters and digits, at most 80.
bool word(const std::string& t, size_t* at, std::string* out) {
    skip_blanks(t, at);
    if (*at >= t.size() || !isalpha(static_cast<unsigned char>(t[*at]))) return false;
    size_t start = *at;
    while (*at < t.size() && isalnum(static_cast<unsigned char>(t[*at])) && *at - start < 80)
        ++*at;
    *out = t.substr(start, *at - start);
    return true;
}

bool special(const std::string& t, size_t* at, char* out) {
    skip_blanks(t, at);
    if (*at >= t.size() || isalnum(static_cast<unsigned char>(t[*at]))) return false;
    *out = t[(*at)++];
    return true;
}

void read_rules() {
    rulesRead = true;
    struct Entry {
        std::string name, content;
    };
    std::vector<Entry> entries;
    a_usrconf_ll_i in{};
    snprintf(in.userid, sizeof in.userid, "%s", conf.GwUser);
    snprintf(in.name, sizeof in.name, "SG_ATT");
    in.count = 100;
    in.useronly = TRUE;
    short status = 0;
    uint32_t rc = AlphaCall("a_get_usrconf_ll_1", [&](CLIENT* c) {
        a_usrconf_ll_o* r = a_get_usrconf_ll_1(&in, c);
        if (!r) return false;
        status = r->retcode;
        for (a_usrconf_ll* e = r->list; e && status == 0; e = e->next)
            entries.push_back({e->name, e->content});
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_usrconf_ll_o), reinterpret_cast<char*>(r));
        return true;
    });
    if (rc || status) {
        TRACE(1, "no attachment rules read: %s\n", ErrObj(rc ? rc : AlphaStatus(status)).GetStr());
        return;
    }
    for (const Entry& e : entries) {
        if (e.name.compare(0, 6, "SG_ATT") != 0) break;
        AttRule r;
        std::string bad;
        if (ParseAttRule(e.content, &r, &bad))
            AddAttRule(rules, r);
        else if (!bad.empty())
            TRACE(1, "unknown nettype %s, ignored\n", bad.c_str());
    }
}

// The command with its two "%s" as the shell's "$1" and "$2"; empty when
// the format holds more than two.
std::string shell_command(const std::string& format) {
    std::string out;
    int n = 0;
    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (++n > 2) return "";
            out += n == 1 ? "\"$1\"" : "\"$2\"";
            i++;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i++;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The administrator's command through the shell, the two files as its
// arguments; its exit status, -1 when it could not be started.  Started
// with posix_spawn: a fork of this threaded program could take a lock
// another thread holds into the child.
int run_shell(const std::string& cmd, const std::string& file, const std::string& target) {
    const char* argv[] = {"sh", "-c", cmd.c_str(), "sh", file.c_str(), target.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool ParseAttRule(const std::string& text, AttRule* rule, std::string* badtype) {
    size_t at = 0;
    std::string first, to;
    char sep = 0;
    badtype->clear();
    if (!word(text, &at, &first) || !special(text, &at, &sep)) return false;
    rule->net = NT_FAX;
    if (sep == ':') {
        static const struct {
            const char* name;
            int net;
        } types[] = {{"FAX", NT_FAX}, {"TELEX", NT_TELEX}, {"VOICE", NT_VOICE}, {"PAGER", NT_SMS}};
        int net = 0;
        for (const auto& t : types)
            if (first.size() <= strlen(t.name) && strncasecmp(first.c_str(), t.name, first.size()) == 0) {
                net = t.net;
                break;
            }
        if (!net) {
            *badtype = first;
            return false;
        }
        rule->net = net;
        char any = 0;
        if (!word(text, &at, &rule->from) || !special(text, &at, &any)) return false;
    } else if (sep == ',') {
        rule->from = first;
    } else {
        return false;
    }
    if (!word(text, &at, &to)) return false;
    skip_blanks(text, &at);
    rule->to = to;
    rule->command = text.substr(at);
    return !rule->command.empty();
}

void AddAttRule(std::vector<AttRule>& list, const AttRule& rule) {
    for (AttRule& r : list)
        if (r.net == rule.net && r.from == rule.from && r.to == rule.to) {
            r = rule;
            return;
        }
    list.push_back(rule);
}

void ResetAttRules() {
    rules.clear();
    rulesRead = false;
}

uint32_t Preprocess(int net, const std::vector<std::string>& exts, const std::string& ext,
                    const std::string& file, std::string* outExt, std::string* outFile,
                    std::string* reason) {
    *outExt = ext;
    *outFile = file;
    if (!rulesRead) read_rules();
    for (const AttRule& r : rules) {
        if (r.net != net || r.from != ext) continue;
        bool accepted = false;
        for (const std::string& e : exts)
            accepted = accepted || e == r.to;
        if (!accepted) continue;
        // The target file: a fresh name of its own that the command fills.
        TempFile t(r.to.c_str());
        if (!t.ok()) return SysError(errno);
        std::string target = t.release();
        std::string cmd = shell_command(r.command);
        TRACE(2, "convert:'%s' with $1=%s $2=%s\n", cmd.c_str(), file.c_str(), target.c_str());
        int status = cmd.empty() ? -1 : run_shell(cmd, file, target);
        if (status == 0) {
            *outExt = r.to;
            *outFile = target;
            return 0;
        }
        unlink(target.c_str());
        TRACE(0, "%s failed\n", cmd.c_str());
        *reason += "conversion " + r.from + " to " + r.to + " failed";
        return GW_FAILED;
    }
    return 0;
}
