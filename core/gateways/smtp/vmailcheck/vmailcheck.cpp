// vmailcheck: the voice-mail set-up of one extension, step by step: the
// omega route to a system user, that user's IMAP, SMTP and LDAP entries on
// alpha, the person and account of the extension in the directory, and an
// IMAP login of that account.  Stops at the first step that fails.
#include <curl/curl.h>
#include <ldap.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/rpcsettings.h"
#include "base/utf8iso.h"
#include "proto/alpha.h"
#include "proto/omega.h"
#include "stdenv/envfile.h"

namespace {

// Walks one extension through omega, alpha, the directory and the IMAP server, each step using
// what the one before it found. The route gives a host and user, read_entries fills the global
// table with that user's settings, account_of turns the extension into an account name, and
// imap_login tries that account with the typed password. The later steps take their settings from
// the table through value(), so read_entries must have run first. A failing step prints its reason
// and ends the process with status 1, mostly through fail(), so the helpers seldom return errors.
struct Entry {
    const char* label;
    const char* name;
    // Null means there is no default: an empty value then stays empty and is printed as such.
    const char* def;
    // Up to 80 characters and the terminating null; read_entries cuts to that length.
    char value[81];
};

// The order is the order of reading and printing. GD_IMU must stay first, because an empty flag
// ends the run before anything else of the user is shown.
Entry entries[] = {
    {"IMAP flag:\n", "GD_IMU", nullptr, ""},
    {"IMAP server:\n", "GD_IMH", "localhost", ""},
    {"Sent items folder:\n", "GD_IMS", nullptr, ""},
    {"Deleted items folder (unused):\n", "GD_IMD", nullptr, ""},
    {"IMAP server type (for Exchange 2000 only):\n", "GD_IMT", nullptr, ""},
    {"SMTP server:\n", "GD_SMH", "localhost", ""},
    {"LDAP server:\n", "GD_LDH", "localhost", ""},
    {"LDAP user:\n", "GD_LDU", nullptr, ""},
    {"LDAP password:\n", "GD_LDP", nullptr, ""},
    {"LDAP port:\n", "GD_LDPRT", "389", ""},
    {"LDAP searchfilter:\n", "GD_LDFIL", "facsimileTelephoneNumber=%s", ""},
    {"LDAP searchbase:\n", "GD_LDBAS", nullptr, ""},
    {"LDAP givenName attribute:\n", "GD_LDAGN", "givenName", ""},
    {"LDAP surName attribute:\n", "GD_LDASN", "sn", ""},
    {"LDAP account attribute:\n", "GD_LDAIU", "uid", ""},
    {"Recording time (ms):\n", "GD_VRREC", nullptr, ""},
    {"Silence timeout (ms):\n", "GD_VRSIL", nullptr, ""},
};

// The pointer leads into the global table, so it stays valid for the whole run. A name that is not
// in the table gives an empty string, just like an entry without a value.
const char* value(const char* name) {
    for (const Entry& e : entries)
        if (strcmp(e.name, name) == 0) return e.value;
    return "";
}

// Being noreturn, it lets callers go on after a check without a return of their own, as route does
// with a null reply.
[[noreturn]] void fail(const char* text = nullptr) {
    if (text) fputs(text, stderr);
    exit(1);
}

// Copies at most n characters and always terminates, so the target needs n + 1 bytes. The
// precision also keeps snprintf from reading more than n characters of from.
void cut(char* to, const char* from, size_t n) {
    snprintf(to, n + 1, "%.*s", static_cast<int>(n), from);
}

// The route of the extension; the alpha host and user of its end.
void route(CLIENT* omega, const char* ext, char* host, char* user) {
    // The newer request form with line ids of up to 20 characters is tried first.
    o_apply_route_new_i rq{};
    rq.vers = 1;
    cut(rq.o_apply_route_new_i_u.v1.lineid, ext, 20);
    o_apply_route_new_o* r = o_apply_route_new_1(&rq, omega);
    if (!r) {
        rpc_err err;
        clnt_geterr(omega, &err);
        // Only a server that could not decode the arguments is taken for an older one; any other
        // RPC error ends the run.
        if (err.re_status != RPC_CANTDECODEARGS) {
            clnt_perror(omega, "o_apply_route_new");
            fail();
        }
        // An older omega knows line ids of 10 characters only.
        if (strlen(ext) > 10) fail("unsupported long lineid (old server version)\n");
        // The request is cleared before the switch to version 0, so nothing of the longer line id
        // stays in the union. With 4711 the second call carries the same number, whereas
        // 123456789012 has already been refused above.
        rq = {};
        rq.vers = 0;
        cut(rq.o_apply_route_new_i_u.v0.lineid, ext, 10);
        r = o_apply_route_new_1(&rq, omega);
        if (!r) {
            clnt_perror(omega, "o_apply_route_new");
            fail();
        }
    }
    // Replies to both request forms are read through the v0 member.
    const o_apply_route_new_o_v0& o = r->o_apply_route_new_o_u.v0;
    if (o.retcode != 0) fail("korvalis route not found!\n");
    // A route can exist and still have no alpha host at its end; there would be no user whose
    // entries could be read.
    if (!o.alphaid[0]) fail("korvalis route does not resolve to korvalis user!\n");
    // The sizes are those of main's host[36] and user[11] and must be changed together with them.
    snprintf(host, 36, "%s", o.alphaid);
    snprintf(user, 11, "%s", o.userid);
}

void read_entries(CLIENT* alpha, const char* host, const char* user) {
    for (Entry& e : entries) {
        fputs(e.label, stdout);
        a_usrconf_i rq{};
        cut(rq.userid, user, 10);
        cut(rq.name, e.name, 10);
        char* r = a_get_usrconf_1(&rq, alpha);
        if (!r) {
            clnt_perror(alpha, "a_get_usrconf_1");
            fail();
        }
        cut(e.value, r, 80);
        bool secret = strcmp(e.name, "GD_LDP") == 0;
        // An empty answer is replaced by the default in the table itself, so later steps need not
        // tell a default from a stored value.
        if (!e.value[0] && e.def) {
            cut(e.value, e.def, 80);
            printf("%s defaulted to \"%s\".\n", e.name, e.value);
        } else {
            // The directory password is never shown.
            printf("%s is           \"%s\".\n", e.name, secret && e.value[0] ? "****" : e.value);
        }
        // Any value at all counts as the flag being set; only an empty one stops the run.
        if (strcmp(e.name, "GD_IMU") == 0 && !e.value[0]) {
            fflush(stdout);
            fprintf(stderr, "korvalis user %s@%s is not a IMAP user!\n", user, host);
            fail();
        }
    }
}

// The search filter: the entry's one "%s" becomes the extension, escaped
// as a filter value; every other character is copied as it stands.
std::string make_filter(const char* format, const char* ext) {
    std::string f;
    bool done = false;
    for (const char* p = format; *p; p++) {
        // Only the first %s is replaced. With 4712, (telephoneNumber=%s)(!(cn=%d)) becomes
        // (telephoneNumber=4712)(!(cn=%d)). The format never goes to a printf function, so other
        // percent signs do no harm.
        if (!done && p[0] == '%' && p[1] == 's') {
            for (const char* e = ext; *e; e++) {
                // These characters have a meaning in a filter and are written as a backslash and
                // two hex digits: 47* becomes 47\2a and matches a literal star only. The loop ends
                // before the null, which strchr would otherwise find as well.
                if (strchr("*()\\", *e)) {
                    char hex[4];
                    snprintf(hex, sizeof hex, "\\%02x", static_cast<unsigned char>(*e));
                    f += hex;
                } else {
                    f += *e;
                }
            }
            done = true;
            p++;
        } else {
            f += *p;
        }
    }
    return f;
}

void first_value(LDAP* ld, LDAPMessage* e, const char* attr, char* out, size_t size) {
    // This text stays in place when the attribute is missing, and account_of compares against it
    // to notice a missing account.
    snprintf(out, size, "%s", "<empty>");
    berval** v = ldap_get_values_len(ld, e, attr);
    if (!v) return;
    if (v[0]) {
        // A berval carries a length and need not end in a null, so the bytes are copied into a
        // string before the conversion. Further values of the attribute are ignored.
        std::string raw(v[0]->bv_val, v[0]->bv_len);
        utf8_to_iso_string(raw.c_str(), out, size, "?");
    }
    ldap_value_free_len(v);
}

// The account of the extension from the directory.
std::string account_of(const char* ext) {
    printf("\n\nopen LDAP server (%s) ... ", value("GD_LDH"));
    fflush(stdout);
    char uri[300];
    int port = atoi(value("GD_LDPRT"));
    snprintf(uri, sizeof uri, "ldap://%s:%d/", value("GD_LDH"), port);
    LDAP* ld = nullptr;
    timeval tv{10, 0};
    // ldap_initialize only prepares the handle. ldap_connect opens the connection, so an
    // unreachable server is reported at this step and not at the bind. The timeouts are set before
    // it so that they cover the connecting too.
    if (ldap_initialize(&ld, uri) != LDAP_SUCCESS || !ld ||
        ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld, LDAP_OPT_TIMEOUT, &tv) != LDAP_OPT_SUCCESS ||
        ldap_connect(ld) != LDAP_SUCCESS) {
        printf("failed!\n");
        fail("ldap_open failed.\n");
    }
    printf("ok.\n");
    // The version has to be set before the bind; it is then read back so that the printed number
    // is the one the library really uses.
    int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    version = 0;
    ldap_get_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    printf("Ldap-version is %d\n", version);
    printf("authenticating LDAP user %s ... ", value("GD_LDU"));
    fflush(stdout);
    berval cred;
    cred.bv_val = const_cast<char*>(value("GD_LDP"));
    cred.bv_len = strlen(cred.bv_val);
    // An empty GD_LDU is passed as a null name, which the library sends as an empty one.
    int rc = ldap_sasl_bind_s(ld, value("GD_LDU")[0] ? value("GD_LDU") : nullptr, LDAP_SASL_SIMPLE,
                              &cred, nullptr, nullptr, nullptr);
    if (rc != LDAP_SUCCESS) {
        printf("failed! (0x%x)\n", rc);
        fprintf(stderr, "ldap_simple_bind_s: %s\n", ldap_err2string(rc));
        fail();
    }
    printf("ok.\n");
    // Referrals are not followed, so the answer comes from the configured server alone.
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);

    std::string filter = make_filter(value("GD_LDFIL"), ext);
    printf("searching for %s ... ", filter.c_str());
    fflush(stdout);
    // The three names point into the global table; the results are fetched below by the same
    // indexes: given name, surname, account.
    char* attrs[] = {const_cast<char*>(value("GD_LDAGN")), const_cast<char*>(value("GD_LDASN")),
                     const_cast<char*>(value("GD_LDAIU")), nullptr};
    LDAPMessage* res = nullptr;
    rc = ldap_search_ext_s(ld, value("GD_LDBAS"), LDAP_SCOPE_SUBTREE, filter.c_str(), attrs, 0,
                           nullptr, nullptr, &tv, 0, &res);
    // An error that still brought a result is not final here; the entries are counted first, and
    // the code is printed only if there are none.
    if (!res && rc != LDAP_SUCCESS) {
        printf("failed! (0x%x)\n", rc);
        fprintf(stderr, "ldap_search_st: %s\n", ldap_err2string(rc));
        fail();
    }
    if (!res || ldap_count_entries(ld, res) <= 0) {
        printf("failed!\n");
        fprintf(stderr, "not found!\n");
        if (rc != LDAP_SUCCESS)
            fprintf(stderr, "ldap_search_st(): res = 0x%x\n%s\n", rc, ldap_err2string(rc));
        fail();
    }
    printf("ok.\ngetting fields ... ");
    // When several people match, only the first entry returned is used.
    LDAPMessage* e = ldap_first_entry(ld, res);
    if (!e) {
        printf("failed!\n");
        fprintf(stderr, "ldap_first_entry: %s\n", ldap_err2string(rc));
        fail();
    }
    char given[256], sn[256], account[256];
    first_value(ld, e, attrs[0], given, sizeof given);
    first_value(ld, e, attrs[1], sn, sizeof sn);
    first_value(ld, e, attrs[2], account, sizeof account);
    printf("\ngivenname: %s\nsurname : %s\naccount  : %s\nok.\n\n", given, sn, account);
    // The values were copied into local buffers, so result and connection can be released before
    // the account is judged.
    ldap_msgfree(res);
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    if (strcmp(account, "<empty>") == 0) {
        printf("failed!\n");
        fail("LDAP account name attribute not found!\n");
    }
    return account;
}

// One word from the console, not echoed.
std::string read_password() {
    termios saved{};
    // With input from a pipe or file there is no echo to switch off, and the word is simply read.
    bool tty = isatty(0) && tcgetattr(0, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also throws away input typed before this point.
        tcsetattr(0, TCSAFLUSH, &quiet);
    }
    char word[256] = "";
    // 255 characters leave room for the null. Reading stops at white space, so a password with a
    // blank is cut there; at end of input the word is empty.
    if (scanf("%255s", word) != 1) word[0] = '\0';
    if (tty) {
        tcsetattr(0, TCSAFLUSH, &saved);
        // The user's Enter was not echoed either, so the line is ended here.
        printf("\n");
    }
    return word;
}

// curl takes any other count than the one offered as a write error. Without a callback it would
// write the server's answer to stdout.
size_t discard(char*, size_t size, size_t n, void*) {
    return size * n;
}

// The IMAP server as the entry writes it: a host, or {host[:port][/ssl]...}.
std::string imap_url(const char* entry, bool* novalidate) {
    std::string spec = entry;
    *novalidate = false;
    bool ssl = false;
    if (!spec.empty() && spec[0] == '{') {
        size_t close = spec.find('}');
        spec = spec.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        size_t slash = spec.find('/');
        std::string flags = slash == std::string::npos ? "" : spec.substr(slash);
        spec = spec.substr(0, slash);
        ssl = flags.find("/ssl") != std::string::npos;
        *novalidate = flags.find("/novalidate-cert") != std::string::npos;
    }
    return std::string(ssl ? "imaps://" : "imap://") + spec + "/";
}

bool imap_login(const std::string& account, const std::string& password) {
    // The static makes the global set-up run once, before the first handle is created, and
    // remembers whether it worked.
    static bool once = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!once) return false;
    CURL* c = curl_easy_init();
    if (!c) return false;
    bool novalidate;
    std::string url = imap_url(value("GD_IMH"), &novalidate);
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, account.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    // The login comes before the request, so NOOP is enough to prove the account. Without it curl
    // would list the mailboxes.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    // Certificate and host name checks are switched off only when the entry itself asks for it
    // with /novalidate-cert.
    if (novalidate) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    CURLcode rc = curl_easy_perform(c);
    // The buffer starts empty and may stay so; curl's general text for the code is used then.
    if (rc != CURLE_OK) fprintf(stderr, "IMAP: %s\n", error[0] ? error : curl_easy_strerror(rc));
    curl_easy_cleanup(c);
    return rc == CURLE_OK;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) fail("usage: vmailcheck <extension>\n");
    // Unbuffered output keeps the progress lines in step with the messages on stderr and shows
    // prompts that do not end in a newline.
    setvbuf(stdout, nullptr, _IONBF, 0);
    const char* ext = argv[1];
    printf("resolving %s\n\n", ext);
    // An OMEGAHOST already in the environment takes precedence, and SetStdEnv is not called.
    if (!getenv("OMEGAHOST")) SetStdEnv(argc, argv);
    rpc_init();
    printf("connecting to omegahost %s ...", omegahost());
    CLIENT* omega = qx_clnt_create(omegahost(), OMEGA_PROG_BASE, 1);
    if (!omega) {
        printf("failed!\n");
        fprintf(stderr, "%s\n", clnt_spcreateerror(omegahost()));
        fail();
    }
    printf("ok.\n");
    // Checked before route, whose cut to 20 characters would otherwise ask for a different,
    // shorter number without notice.
    if (strlen(ext) > 20) fail("unsupported long lineid\n");
    char host[36], user[11];
    route(omega, ext, host, user);
    printf("korvalis user is %s@%s.\n", user, host);
    printf("connecting to alphahost %s ... ", host);
    CLIENT* alpha = qx_clnt_create(host, ALPHA_PROG_BASE, 1);
    if (!alpha) {
        printf("failed!\n");
        fprintf(stderr, "%s\n", clnt_spcreateerror(host));
        fail();
    }
    printf("ok.\n\n");
    read_entries(alpha, host, user);
    // The password is asked for only once the directory has named an account, so a fault in the
    // earlier steps shows up without any typing.
    std::string account = account_of(ext);
    printf("\nenter password for user %s: ", account.c_str());
    std::string password = read_password();
    printf("checking IMAP login ... \n");
    if (!imap_login(account, password)) {
        printf("failed!\n");
        return 1;
    }
    printf("ok.\n\n\nThe LDAP/IMAP4 configuration seems to be OK.\n");
    return 0;
}
