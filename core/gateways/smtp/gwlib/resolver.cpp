// The LDAP back end of the recipient resolver and the dispatch between it
// and alpha's tables.  One connection per process, shared by the
// receiver's session threads under the resolver lock.
#include "base/qxutil.h"
#include "gwlib/resolver.h"

#include <ldap.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "gwlib/cs.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"

namespace {

// Guards ld, delay and nextconn. The entry points take it and hold it until the last value is
// copied out, because reading a result needs ld as well as the message. ldap_connect does not take
// it itself, so it relies on its caller: search runs with the lock held.
cs ResolverLock;
LDAP* ld = nullptr;
int delay = 0;       // seconds between attempts; 0 while connected
time_t nextconn = 0; // no attempt before this time
bool use_ldap = false;

// The null handle addresses the library-wide level, so this works before a connection exists.
int debug_level() {
    int level = 0;
    ldap_get_option(nullptr, LDAP_OPT_DEBUG_LEVEL, &level);
    return level;
}

// Unbinding also frees the handle, so ld must be cleared at once; a null ld is what makes the next
// ldap_connect open a new one.
void drop() {
    if (ld) ldap_unbind_ext_s(ld, nullptr, nullptr);
    ld = nullptr;
}

// Opens, sets the version, binds and switches referrals off.  A refused
// bind is a failed connection: searching on anonymously would answer for
// another identity.
bool open_connection() {
    char uri[600];
    const char* host = conf.SG_LDH;
    if (strchr(host, ':'))
        snprintf(uri, sizeof uri, "ldap://[%s]:%d/", host, conf.SG_LDP);
    else
        snprintf(uri, sizeof uri, "ldap://%s:%d/", host, conf.SG_LDP);
    // The new handle stays local until the bind has succeeded, so a failure on the way leaves ld
    // null.
    LDAP* l = nullptr;
    // This only prepares the handle; the server is first contacted by the bind, which is why the
    // time limits are set before it.
    if (ldap_initialize(&l, uri) != LDAP_SUCCESS || !l) {
        TRACE(0, "ldap_open(%s:%d) failed\n", host, conf.SG_LDP);
        return false;
    }
    int version = LDAP_VERSION3;
    ldap_set_option(l, LDAP_OPT_PROTOCOL_VERSION, &version);
    // Read back so that the trace and the referral switch below go by the version the library
    // really holds, not the one asked for.
    version = 0;
    ldap_get_option(l, LDAP_OPT_PROTOCOL_VERSION, &version);
    if (conf.SG_LDTO > 0) {
        // No connect, bind or answer waits longer than the search limit.
        timeval tv{conf.SG_LDTO, 0};
        ldap_set_option(l, LDAP_OPT_NETWORK_TIMEOUT, &tv);
        ldap_set_option(l, LDAP_OPT_TIMEOUT, &tv);
    }
    if (debug_level() != 0) {
        fprintf(stderr, "resolver: ldap_version = %d\n", version);
        fprintf(stderr, "resolver: bind as \"%s\"\n", conf.SG_LDBNAM);
    }
    berval cred;
    cred.bv_val = conf.SG_LDBPWD;
    cred.bv_len = strlen(conf.SG_LDBPWD);
    int rc = ldap_sasl_bind_s(l, conf.SG_LDBNAM[0] ? conf.SG_LDBNAM : nullptr, LDAP_SASL_SIMPLE,
                              &cred, nullptr, nullptr, nullptr);
    if (rc != LDAP_SUCCESS) {
        TRACE(0, "ldap bind as \"%s\" failed: %s\n", conf.SG_LDBNAM, ldap_err2string(rc));
        TRACE(0, "ldap_open(%s:%d) failed\n", host, conf.SG_LDP);
        // The handle has to be released even though the bind failed; nothing else refers to it.
        ldap_unbind_ext_s(l, nullptr, nullptr);
        return false;
    }
    // Left on, the library would follow referrals to other servers on its own.
    if (version == LDAP_VERSION3) ldap_set_option(l, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ld = l;
    return true;
}

// A search with the connection rules: a lost server is reconnected once;
// 32 (no such object) comes back as itself for the caller to count as
// nothing found.
uint32_t search(const char* base, int scope, const char* filter, char** attrs, LDAPMessage** res,
                int* rc_out) {
    *res = nullptr;
    *rc_out = 0;
    // While the delay between attempts runs, this fails at once without touching the network, so
    // callers are not held up by a dead server.
    if (!ldap_connect(0)) return GW_NETERROR;
    for (int attempt = 0;; attempt++) {
        timeval tv{conf.SG_LDTO, 0};
        int rc = ldap_search_ext_s(ld, base, scope, filter, attrs, 0, nullptr, nullptr,
                                   conf.SG_LDTO > 0 ? &tv : nullptr, 0, res);
        *rc_out = rc;
        // A result cut by the server's size limit still counts: the entries that did arrive are in
        // *res, and the callers need just the first one and whether there are more.
        if (rc == LDAP_SUCCESS || rc == LDAP_SIZELIMIT_EXCEEDED) return 0;
        // A failed search can still hand back a message; it must be freed before the retry
        // overwrites the pointer.
        if (*res) ldap_msgfree(*res);
        *res = nullptr;
        // A connection that was idle too long shows up here as a lost server. ldap_connect leaves
        // nextconn at 0 when it succeeds, so the forced attempt is made without waiting. A second
        // loss gives up, which limits one call to two searches.
        if ((rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR) && attempt == 0) {
            if (ldap_connect(1)) continue;
            return GW_NETERROR;
        }
        if (rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR) return GW_NETERROR;
        if (rc == LDAP_TIMEOUT || rc == LDAP_TIMELIMIT_EXCEEDED) {
            TRACE(0, "ldap_search_st() failed: %s\n", ldap_err2string(rc));
            return GW_TIMEOUT;
        }
        if (rc == LDAP_NO_SUCH_OBJECT || rc == LDAP_NO_SUCH_ATTRIBUTE) return 0;
        TRACE(0, "ldap_search_st() failed: %s\n", ldap_err2string(rc));
        return LdapError(rc);
    }
}

// The first value of the attribute, cut to size - 1; false when absent.
bool first_value(LDAPMessage* entry, const char* attr, char* out, size_t size) {
    // Emptied first, so a caller may ignore the result and use out as an empty string, as
    // user_data does for the two name parts.
    out[0] = '\0';
    berval** vals = ldap_get_values_len(ld, entry, attr);
    if (!vals) return false;
    bool found = vals[0] != nullptr;
    if (found) {
        // Values carry a length and need no terminating zero. With size 21, a value of 30 bytes
        // gives 20 bytes and the zero.
        size_t n = vals[0]->bv_len < size - 1 ? vals[0]->bv_len : size - 1;
        memcpy(out, vals[0]->bv_val, n);
        out[n] = '\0';
    }
    ldap_value_free_len(vals);
    return found;
}

void cook_into(const char* what, int on, int skip, const char* prefix, const char* value,
               char* out) {
    // Switched off, out keeps what it held. The callers clear it beforehand, so the id then stays
    // empty.
    if (!on) return;
    TRACE(2, "raw %s: %s\n", what, value);
    Cook(skip, prefix, value, out);
    TRACE(2, "cooked %s: %s\n", what, out);
}

// width is the whole size of the field, terminating zero included; a null from counts as an empty
// text.
void cut(char* to, const char* from, size_t width) {
    if (width) my_strncpy(to, from ? from : "", width - 1);
}

// Reads the attributes by their position in SG_LDUDA, not by name: 0 and 1 the name parts, 2 the
// TSI, 3 the line id, 4 the headline, 5 the cover id, 6 the pincode, 7 the CPI, and 8 the add-on
// data if nine are configured. Reordering the setting therefore changes the meaning of the values.
// The caller holds the lock and has zeroed *u.
uint32_t user_data(const char* mailbox, const char* prefix, tagRESUSERDATA* u) {
    char filter[2048];
    if (uint32_t rc = SubstArgs(filter, sizeof filter, SUBST_FILTER, 1, conf.SG_LDUDF, mailbox)) {
        TRACE(0, "SubstArgs() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    char** attrs = nullptr;
    int count = 0;
    if (uint32_t rc = ParseAttrList(conf.SG_LDUDA, &attrs, &count)) return rc;
    int configured = count;
    // The code below indexes attrs[0] to attrs[7] without further checks.
    if (configured < 8) {
        TRACE(0, "\nUserDataAttributes: wrong number of attributes!\n");
        FreeAttrList(attrs);
        return GW_FAILED;
    }
    if (uint32_t rc = AddAttrList(conf.SG_LDOUTP, &attrs, &count)) {
        FreeAttrList(attrs);
        return rc;
    }
    // The attribute from SG_LDOUTP comes behind the configured ones: with 8 configured it is at
    // index 8 and there is no add-on; with 9 the add-on is at 8 and it moves to 9.
    int addon = configured == 9 ? 8 : -1;
    int outp = configured == 9 ? 9 : 8;
    LDAPMessage* res = nullptr;
    int ldrc = 0;
    uint32_t rc = search(conf.SG_LDUDB, conf.SG_LDUDS, filter, attrs, &res, &ldrc);
    // search reports these two as success with no message; here they become GW_NOTFOUND.
    if (rc == 0 && (ldrc == LDAP_NO_SUCH_OBJECT || ldrc == LDAP_NO_SUCH_ATTRIBUTE)) {
        TRACE(1,
              ldrc == LDAP_NO_SUCH_OBJECT ? "ldap:no such object\n" : "ldap:no such attribute\n");
        rc = GW_NOTFOUND;
    }
    LDAPMessage* e = res ? ldap_first_entry(ld, res) : nullptr;
    if (rc == 0 && !e) rc = GW_NOTFOUND;
    if (rc == 0) {
        // Several matches are only traced and the first entry is used, unlike in mailbox_of, which
        // refuses them.
        if (ldap_count_entries(ld, res) > 1) TRACE(1, "%s is ambigous!\n", mailbox);
        char given[256], sn[256], v[1024];
        first_value(e, attrs[0], given, sizeof given);
        first_value(e, attrs[1], sn, sizeof sn);
        rc = SubstArgs(u->DisplayName, sizeof u->DisplayName, SUBST_TEXT, 2, conf.SG_LDUDD, given,
                       sn);
        if (rc) TRACE(0, "SubstArgs() failed: %s\n", ErrObj(rc).GetStr());
        if (first_value(e, attrs[2], v, sizeof v))
            cook_into("TSI", conf.SG_TSI_CE, conf.SG_TSI_CSK, conf.SG_TSI_CPR, v, u->FaxTsi);
        // The line id has three sources, tried in order: its own attribute, less the prefix; the
        // cooked TSI, less the prefix; the part of the TSI after its last dash. With prefix 4930 a
        // TSI of 4930123 gives 123; with no prefix, 4930-55 gives 55. The TSI must be cooked
        // before this point.
        size_t plen = strlen(prefix ? prefix : "");
        if (first_value(e, attrs[3], v, sizeof v)) {
            cut(u->FaxLineId, plen && strncmp(v, prefix, plen) == 0 ? v + plen : v,
                sizeof u->FaxLineId);
        } else if (plen && strncmp(u->FaxTsi, prefix, plen) == 0) {
            cut(u->FaxLineId, u->FaxTsi + plen, sizeof u->FaxLineId);
        } else if (const char* dash = strrchr(u->FaxTsi, '-')) {
            cut(u->FaxLineId, dash + 1, sizeof u->FaxLineId);
        }
        if (first_value(e, attrs[4], v, sizeof v)) cut(u->FaxHeadline, v, sizeof u->FaxHeadline);
        if (first_value(e, attrs[5], v, sizeof v))
            u->CoverId = static_cast<int32_t>(strtol(v, nullptr, 10));
        if (first_value(e, attrs[6], v, sizeof v)) cut(u->Pincode, v, sizeof u->Pincode);
        if (first_value(e, attrs[7], v, sizeof v))
            cook_into("CPI", conf.SG_CPI_CE, conf.SG_CPI_CSK, conf.SG_CPI_CPR, v, u->FaxCpi);
        // Comes after the plain attributes because its values take precedence. An empty text or a
        // cover id of 0 means not given and leaves the earlier value. The line id is not derived
        // again from an add-on TSI.
        if (addon >= 0 && first_value(e, attrs[addon], v, sizeof v)) {
            tagADDONDATA a;
            ParseUserAddonData(v, &a);
            if (a.CoverId) u->CoverId = a.CoverId;
            if (a.Headline[0]) cut(u->FaxHeadline, a.Headline, sizeof u->FaxHeadline);
            if (a.Pincode[0]) cut(u->Pincode, a.Pincode, sizeof u->Pincode);
            if (a.Tsi[0])
                cook_into("TSI", conf.SG_TSI_CE, conf.SG_TSI_CSK, conf.SG_TSI_CPR, a.Tsi,
                          u->FaxTsi);
            if (a.Cpi[0])
                cook_into("CPI", conf.SG_CPI_CE, conf.SG_CPI_CSK, conf.SG_CPI_CPR, a.Cpi,
                          u->FaxCpi);
        }
        // When AddAttrList has added nothing, outp equals count and the prefix stays empty.
        if (outp < count && first_value(e, attrs[outp], v, sizeof v)) cut(u->OutPrefix, v, 31);
    }
    // The entry e lies inside res, so this must follow the last first_value.
    if (res) ldap_msgfree(res);
    FreeAttrList(attrs);
    return rc;
}

uint32_t mailbox_of(const char* lineid, const char* prefix, char* mailbox, int size) {
    char filter[2048];
    if (uint32_t rc = SubstArgs(filter, sizeof filter, SUBST_FILTER, 2, conf.SG_LDMBF, lineid,
                                prefix ? prefix : "")) {
        TRACE(0, "SubstArgs() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // Points straight into the configuration, so this list must not go to FreeAttrList.
    char* attrs[] = {conf.SG_LDMBA, nullptr};
    if (debug_level() != 0) fprintf(stderr, "resolver: ldap-attributes=%s\n", conf.SG_LDMBA);
    LDAPMessage* res = nullptr;
    int ldrc = 0;
    uint32_t rc = search(conf.SG_LDMBB, conf.SG_LDMBS, filter, attrs, &res, &ldrc);
    LDAPMessage* e = res ? ldap_first_entry(ld, res) : nullptr;
    if (rc == 0 && !e) rc = GW_NOTFOUND;
    if (rc == 0 && ldap_count_entries(ld, res) > 1) {
        // Two people with one line: a document must not reach either by
        // chance; it goes to the default address instead.
        TRACE(1, "%s is ambigous!\n", lineid);
        rc = GW_NOTFOUND;
    }
    if (rc == 0) {
        // The only attribute asked for; the server names it by its own
        // name, which may be another name of the same attribute (mail for
        // rfc822Mailbox).
        char v[1024];
        BerElement* ber = nullptr;
        char* name = ldap_first_attribute(ld, e, &ber);
        bool found = name && first_value(e, name, v, sizeof v);
        if (name) ldap_memfree(name);
        // The 0 keeps the buffer, which belongs to the message and goes with ldap_msgfree.
        if (ber) ber_free(ber, 0);
        if (!found) {
            TRACE(0, "attribute %s not found!\n", conf.SG_LDMBA);
            rc = GW_NOTFOUND;
        } else {
            snprintf(mailbox, static_cast<size_t>(size), "%s", v);
        }
    }
    if (res) ldap_msgfree(res);
    return rc;
}

} // namespace

// Even a forced call drops the old connection first and then still respects nextconn, so it can
// return 0 without an attempt.
int ldap_connect(int force) {
    if (force) {
        TRACE(2, "force reconnect, ldap %s\n", ld ? "exists" : "is null");
        drop();
    }
    if (ld) return 1;
    time_t now = time(nullptr);
    if (now < nextconn) return 0;
    if (open_connection()) {
        delay = 0;
        nextconn = 0;
        return 1;
    }
    // The steps run 5, 65, and so on to 845, then stay at 900. They count from now, taken before
    // the attempt, so time spent in a slow failure is part of the delay.
    delay = delay == 0 ? 5 : (delay + 60 < 900 ? delay + 60 : 900);
    nextconn = now + delay;
    return 0;
}

uint32_t ResInit() {
    if (uint32_t rc = GetGWConfig()) {
        TRACE(0, "GetGWConfig() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    use_ldap = false;
    // With SG_SAP above 0 neither back end is opened here.
    if (conf.SG_SAP > 0) return 0;
    if (conf.SG_LDE == 0) return ResInitMU();
    use_ldap = true;
    TRACE(2, "using LDAP\n");
    // A level that is already set wins over SG_LDDL.
    if (debug_level() == 0) {
        int level = conf.SG_LDDL;
        ldap_set_option(nullptr, LDAP_OPT_DEBUG_LEVEL, &level);
    }
    csLock lock(ResolverLock);
    // On failure use_ldap stays true and no delay is set, so the first search tries to connect
    // again at once.
    if (!open_connection()) return GW_NETERROR;
    return 0;
}

uint32_t ResDeInit() {
    csLock lock(ResolverLock);
    drop();
    // Mirrors the choice in ResInit: the tables are closed only under the settings that opened
    // them.
    if (!use_ldap && conf.SG_LDE == 0 && conf.SG_SAP <= 0) ResDeInitMU();
    return 0;
}

uint32_t LibCommonInit() {
    uint32_t rc = ResInit();
    if (rc) TRACE(0, "ResInit() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

uint32_t LibCommonDeInit() {
    return ResDeInit();
}

// One matching entry is enough. *allowed is 0 both for a refusal and for an error, so the caller
// must look at the return code to tell them apart.
uint32_t ResIsMailboxAllowed(const char* mailbox, const char* gateway, int* allowed) {
    *allowed = 0;
    if (!use_ldap) return ResIsMailboxAllowedMU(mailbox, gateway, allowed);
    csLock lock(ResolverLock);
    char filter[2048];
    if (uint32_t rc = SubstArgs(filter, sizeof filter, SUBST_FILTER, 1, conf.SG_LDALF, mailbox)) {
        TRACE(0, "SubstArgs() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    char attr[] = "rfc822MailBox";
    char* attrs[] = {attr, nullptr};
    LDAPMessage* res = nullptr;
    int ldrc = 0;
    uint32_t rc = search(conf.SG_LDALB, conf.SG_LDALS, filter, attrs, &res, &ldrc);
    if (rc == 0 && res) *allowed = ldap_count_entries(ld, res) > 0;
    if (res) ldap_msgfree(res);
    return rc;
}

uint32_t ResGetUserDataFromMailbox(const char* gateway, const char* mailbox, const char* prefix,
                                   tagRESUSERDATA* userdata) {
    memset(userdata, 0, sizeof *userdata);
    if (!use_ldap) {
        uint32_t rc = ResGetUserDataFromMailboxMU(gateway, mailbox, prefix, userdata);
        if (rc) return rc;
        char raw[21];
        snprintf(raw, sizeof raw, "%s", userdata->FaxTsi);
        // The copy in raw lets the field be emptied before cooking; with cooking switched off the
        // id ends up empty, just as with LDAP.
        userdata->FaxTsi[0] = '\0';
        cook_into("TSI", conf.SG_TSI_CE, conf.SG_TSI_CSK, conf.SG_TSI_CPR, raw, userdata->FaxTsi);
        snprintf(raw, sizeof raw, "%s", userdata->FaxCpi);
        userdata->FaxCpi[0] = '\0';
        cook_into("CPI", conf.SG_CPI_CE, conf.SG_CPI_CSK, conf.SG_CPI_CPR, raw, userdata->FaxCpi);
        return 0;
    }
    csLock lock(ResolverLock);
    return user_data(mailbox, prefix, userdata);
}

uint32_t ResGetMailboxFromLineid(const char* lineid, const char* prefix, const char* gateway,
                                 char* mailbox, int size) {
    // Emptied first, so after a failed LDAP lookup the caller finds an empty string.
    if (size > 0) mailbox[0] = '\0';
    if (!use_ldap) return ResGetMailboxFromLineidMU(lineid, prefix, gateway, mailbox, size);
    csLock lock(ResolverLock);
    return mailbox_of(lineid, prefix, mailbox, size);
}
