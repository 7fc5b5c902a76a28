/*
 * Existence checks and shared helpers for command-line programs that talk to an RPC server. Each
 * exist function picks a client, copies its key into a zeroed request, calls the server, tests the
 * reply and releases it. A missing record is an ordinary reply with an empty id, while a failed
 * call is a null result that ends the process with a message. The octl helpers connect, check the
 * caller's identity, parse arguments and print records, and several of them also exit with fixed
 * status codes.
 */
#include <cstdlib>

#include "base/rpcsettings.h"
#include "o_ctl.h"
#include "proto/initapp.h"

// A non-null result passes straight through; otherwise this does not return. Without a client the
// zeroed error stays at status 0, so the exit code is 22; only an unavailable procedure or
// undecodable arguments give 76.
void* o_ok_any(CLIENT* clnt, void* result) {
    if (result) return result;
    rpc_err e{};
    if (clnt) clnt_geterr(clnt, &e);
    int status = e.re_status;
    fprintf(stderr, "%s (%d)\n", clnt_sperrno(static_cast<clnt_stat>(status)), status);
    exit(status == RPC_PROCUNAVAIL || status == RPC_CANTDECODEARGS ? 76 : 22);
}

namespace {


// Null selects the default connection, so callers may omit the client.
CLIENT* handle(CLIENT* clnt) {
    return clnt ? clnt : octl::omega();
}

} // namespace

bool exist_alpha(const char* key, CLIENT* clnt) {
    clnt = handle(clnt);
    str35 k{};
    octl::put(k, key);
    o_alpha* r = o_ok(clnt, o_get_alpha_1(k, clnt));
    // Must be read before xdr_free, which releases the memory the decoded reply points to.
    bool found = r->alphaid[0] != '\0';
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_alpha), reinterpret_cast<char*>(r));
    return found;
}
bool exist_faxg(const char* key, CLIENT* clnt) {
    clnt = handle(clnt);
    str10 k{};
    octl::put(k, key);
    o_faxg* r = o_ok(clnt, o_get_faxg_1(k, clnt));
    bool found = r->typeid_[0] != '\0';
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_faxg), reinterpret_cast<char*>(r));
    return found;
}
bool exist_faxl(const char* key, CLIENT* clnt) {
    clnt = handle(clnt);
    // Asked in the versioned form: omega no longer serves the older line
    // record, whose read answers every line as missing.
    o_get_faxl_new_i rq{};
    rq.vers = 1;
    octl::put(rq.o_get_faxl_new_i_u.v1.lineid, key);
    rq.o_get_faxl_new_i_u.v1.outversion = 1;
    o_get_faxl_new_o* r = o_ok(clnt, o_get_faxl_new_1(&rq, clnt));
    // The reply is a versioned union, so the id has to come from the arm that vers selects, even
    // though version 1 was requested.
    const char* id = r->rec.vers == 1 ? r->rec.o_faxl_new_u.v1.lineid : r->rec.o_faxl_new_u.v0.lineid;
    bool found = r->retcode == 0 && id[0] != '\0';
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_get_faxl_new_o), reinterpret_cast<char*>(r));
    return found;
}
bool exist_pi(const char* key, CLIENT* clnt) {
    clnt = handle(clnt);
    str35 k{};
    octl::put(k, key);
    o_pi* r = o_ok(clnt, o_get_pi_1(k, clnt));
    bool found = r->piid[0] != '\0';
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_pi), reinterpret_cast<char*>(r));
    return found;
}
bool exist_group(const char* key, CLIENT* clnt) {
    clnt = handle(clnt);
    str10 k{};
    octl::put(k, key);
    o_group* r = o_ok(clnt, o_get_group_1(k, clnt));
    bool found = r->groupid[0] != '\0';
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_group), reinterpret_cast<char*>(r));
    return found;
}
bool exist_theta(const char* key, CLIENT* clnt) {
    clnt = handle(clnt);
    str35 k{};
    octl::put(k, key);
    o_theta* r = o_ok(clnt, o_get_theta_1(k, clnt));
    bool found = r->thetaid[0] != '\0';
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_theta), reinterpret_cast<char*>(r));
    return found;
}
bool exist_user(const char* alphaid, const char* userid, CLIENT* clnt) {
    clnt = handle(clnt);
    o_get_user_i rq{};
    octl::put(rq.alphaid, alphaid);
    octl::put(rq.userid, userid);
    o_user* r = o_ok(clnt, o_get_user_1(&rq, clnt));
    // Only the user id in the reply decides; the alpha id just narrows the request.
    bool found = r->userid[0] != '\0';
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_user), reinterpret_cast<char*>(r));
    return found;
}

namespace octl {

CLIENT* omega() {
    InitApp(IAR_OMEGACLNT, IA_EXIT | IA_REPORT, 0);
    return iaOmegaClnt();
}

// Requests the user name and logo as well, which omega leaves out.
CLIENT* caller() {
    InitApp(IAR_OMEGACLNT | IAR_USERNAME | IAR_LOGO, IA_EXIT | IA_REPORT, 0);
    return iaOmegaClnt();
}

void identity(char (&host)[36], char (&user)[11]) {
    put(host, alphahost());
    put(user, iaUserName());
}

// Both sides pass through put into buffers of equal size, so they are compared in the same form.
// FAXADM may name anyone; everybody else must match on host and user together, or the process
// exits with 4.
void check_identity(const char* host, const char* user) {
    char own_host[36], own_user[11], h[36], u[11];
    identity(own_host, own_user);
    put(h, host);
    put(u, user);
    if (strcmp(own_user, "FAXADM") == 0) return;
    if (strcmp(h, own_host) == 0 && strcmp(u, own_user) == 0) return;
    fail(4, "identity of another user only for FAXADM");
}

void usage(const char* program, std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
        // Each line is itself a printf format with the program name as its argument, so a literal
        // percent sign must be doubled.
        fprintf(stderr, line, program);
        fputc('\n', stderr);
    }
    exit(35);
}

bool is_help(int argc, char** argv) {
    return argc > 1 && strcmp(argv[1], "-?") == 0;
}

void fail(int status, const char* message, const char* arg) {
    fprintf(stderr, message, arg);
    fputc('\n', stderr);
    exit(status);
}

// Parses a leading decimal number: "12abc" yields 12. On null or non-numeric text it returns false
// and leaves *v unchanged.
bool to_ld(const char* text, long* v) {
    return text && sscanf(text, "%ld", v) == 1;
}

bool to_lx(const char* text, unsigned long* v) {
    return text && sscanf(text, "%lx", v) == 1;
}

const char* one_delim(int argc, char** argv, int at) {
    return argc > at ? argv[at] : "\n";
}

const char* list_delim(int argc, char** argv, int at) {
    if (argc <= at) return " ";
    // A shell passes \n as two characters, backslash and n, which become one real newline here;
    // other delimiters are used as given.
    return strcmp(argv[at], "\\n") == 0 ? "\n" : argv[at];
}

long journal_block(CLIENT* clnt) {
    char key[11] = "JOURNALBLK";
    char* value = o_get_config_1(key, clnt);
    long size = 0;
    // A failed call falls back to 17 instead of ending the process, as do empty, non-numeric, zero
    // and negative values: "250" gives 250, "0" gives 17.
    if (!value || !value[0] || sscanf(value, "%ld", &size) != 1 || size <= 0) return 17;
    return size;
}

void print_o_faxg(const o_faxg* r, const char* d) {
    printf("%-10s%s%-30s%s%5hu%s%5hu%s%8lx%s%8lx\n", r->typeid_, d, r->comment, d,
           static_cast<unsigned short>(r->linesmin), d, static_cast<unsigned short>(r->linesmax),
           d, static_cast<unsigned long>(static_cast<unsigned>(r->hwfeat)), d,
           static_cast<unsigned long>(static_cast<unsigned>(r->postfeat)));
}

void print_o_group(const o_group* r, const char* d) {
    printf("%-10s%s%-30s\n", r->groupid, d, r->comment);
}

void print_o_group_member(const o_group_member* r, const char* d) {
    // Widths are minimums, so short values are padded and longer ones are printed whole.
    printf("%-35s%s%-10s%s%-30s\n", r->alphaid, d, r->userid, d, r->name);
}

void print_o_pi(const o_pi* r, const char* d) {
    printf("%-35s%s%-10s\n", r->piid, d, r->net);
}

} // namespace octl
