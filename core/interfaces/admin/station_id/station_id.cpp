// station_id: gives every user reached through a routing rule with an
// extension the station identifier (the fax TSI) base + extension, stored
// as the user's configuration entry "TSI" on the user's document server.
//   station_id <TSI base> | test
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "proto/alpha.h"
#include "proto/omega.h"

namespace {

// Limits the entries written in a test run, not the rules looked at.
constexpr int test_limit = 10;

int usage(const char* program) {
    std::fprintf(stderr, "usage : %s <TSI base>\n", program);
    std::fprintf(stderr, "        e.g. %s \"+49 89 1234-\"\n", program);
    std::fprintf(stderr, "   or : %s test   (for test run with %d entries)\n", program, test_limit);
    std::fprintf(stderr, "set the user specific TSI for all users (not groups) configured\n");
    std::fprintf(stderr, "in the routing rules (see administrator programme)\n");
    std::fprintf(stderr, "a user with the extension 777 gets the TSI base followed by 777,\n");
    std::fprintf(stderr, "e.g. \"+49 89 1234-777\"\n");
    return 1;
}

// Selects rules whose line id begins with a digit, taken as the extension, and that name a user.
bool counts(const o_route& r) {
    return r.lineid[0] >= '0' && r.lineid[0] <= '9' && r.userid[0] != '\0';
}

} // namespace

// Exit status: 0 done, 1 usage, 2 no connection to a document server, 3 none to omega, 4 an entry
// refused, 98 or 99 a failed call to alpha or omega.
int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "-?") == 0) return usage(argv[0]);
    // The test run is no dry run: it stores real entries, with the base "+49 TEST-".
    bool trial = std::strcmp(argv[1], "test") == 0;
    std::string base = trial ? "+49 TEST-" : argv[1];
    // With 20 characters here and at most 11 of the extension below, a TSI has at most 31
    // characters.
    base = base.substr(0, 20);
    CLIENT* omega = qx_clnt_create(omegahost(), OMEGA_PROG_BASE, 1);
    if (omega == nullptr) {
        std::fprintf(stderr, "Cannot contact omega host '%s'\n", omegahost());
        return 3;
    }
    o_get_route_ll_o* got = o_get_route_ll_1(nullptr, omega);
    if (got == nullptr) {
        std::fprintf(stderr, "error in omega RPC call\n");
        qx_clnt_destroy(omega);
        return 99;
    }
    std::vector<o_route> rules;
    for (o_route_ll* n = got->list; n != nullptr; n = n->next)
        rules.push_back(n->rec);
    // Stable by document server, so that each is connected once.
    std::stable_sort(rules.begin(), rules.end(), [](const o_route& a, const o_route& b) {
        // Rules of one server keep the order in which omega sent them.
        return std::strncmp(a.alphaid, b.alphaid, 35) < 0;
    });
    CLIENT* alpha = nullptr;
    std::string connected;
    int rc = 0, written = 0;
    bool last_ok = true;
    for (const o_route& r : rules) {
        // Checked before each rule, so a refused entry stops the walk across the remaining servers
        // too.
        if (!last_ok || (trial && written >= test_limit)) break;
        // Skipped before connecting, so a server that has only such rules is not contacted.
        if (!counts(r)) continue;
        // Relies on the sorting above: a change of name means the former server is finished and
        // its connection can be closed.
        if (alpha == nullptr || connected != r.alphaid) {
            if (alpha != nullptr) {
                qx_clnt_destroy(alpha);
                std::fprintf(stderr, "-----------------------------------------------------\n");
                std::fprintf(stderr, "Next alpha host '%s'\n", r.alphaid);
            }
            connected = r.alphaid;
            alpha = qx_clnt_create(r.alphaid, ALPHA_PROG_BASE, 1);
            // The former client is already destroyed and alpha is null here, which is why the
            // cleanup below tests it.
            if (alpha == nullptr) {
                std::fprintf(stderr, "Cannot contact alpha host '%s'\n", r.alphaid);
                rc = 2;
                break;
            }
        }
        // The base "+49 89 1234-" and the line id 777 give "+49 89 1234-777".
        std::string tsi = base + std::string(r.lineid).substr(0, 11);
        std::fprintf(stderr, " user %s, TSI %s : ", r.userid, tsi.c_str());
        a_put_usrconf_i entry{};
        std::snprintf(entry.userid, sizeof entry.userid, "%s", r.userid);
        std::snprintf(entry.name, sizeof entry.name, "TSI");
        std::snprintf(entry.content, sizeof entry.content, "%s", tsi.c_str());
        bool_t* ok = a_put_usrconf_1(&entry, alpha);
        // A null result means the call itself failed; a false value means the server answered and
        // refused the entry.
        if (ok == nullptr) {
            std::fprintf(stderr, "\nerror in alpha RPC call\n");
            rc = 98;
            break;
        }
        last_ok = *ok != 0;
        std::fprintf(stderr, last_ok ? "ok\n" : "not ok\n");
        // A refused entry ends the walk and the run says so.
        if (!last_ok) rc = 4;
        ++written;
    }
    if (alpha != nullptr) qx_clnt_destroy(alpha);
    // Frees the list decoded from omega's reply. Each break out of the loop leads here, so the
    // cleanup is done once for all outcomes.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_get_route_ll_o), reinterpret_cast<char*>(got));
    qx_clnt_destroy(omega);
    return rc;
}
