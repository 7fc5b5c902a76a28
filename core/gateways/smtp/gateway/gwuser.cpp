// The gateway-user table: which mailbox a line id belongs to.
#include <strings.h>

#include <cstring>
#include <string>

#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"
#include "incoming.h"
#include "outmail.h"
#include "proto/alpha.h"
#include "utils.h"

namespace {

// Chooses the request layout by the server's compatibility level: 12 still gets the old one, 13
// the new one.
bool newer() {
    return GwCompat > 12;
}

// The entry holding the line id: 0 and its address (empty when none), or
// an error.
uint32_t lookup(const char* type, const char* lineid, std::string* addr) {
    // Cleared first, so the address is empty after an error as well, and callers must check the
    // result before they read it as "no entry".
    addr->clear();
    o_get_gwuser_i in{};
    if (newer()) {
        in.vers = 2;
        put(in.o_get_gwuser_i_u.v2.gw_type, type);
        put(in.o_get_gwuser_i_u.v2.lineid, lineid);
    } else {
        in.vers = 1;
        put(in.o_get_gwuser_i_u.v1.gw_type, type);
        put(in.o_get_gwuser_i_u.v1.lineid, lineid);
    }
    short status = 0;
    uint32_t rc = AlphaCall("a_get_gwuser_1", [&](CLIENT* c) {
        o_get_gwuser_o* r = a_get_gwuser_1(&in, c);
        if (!r) return false;
        status = r->retcode;
        // The version in the reply, not the one asked for, says which arm of the union holds the
        // address.
        if (status == 0)
            *addr = r->rec.vers == 1 ? r->rec.o_gwuser_u.v1.mailaddr : r->rec.o_gwuser_u.v0.mailaddr;
        return true;
    });
    if (rc) return rc;
    // Status 25 is taken as "no such entry": success with an empty address.
    if (status == 25) return 0;
    if (status) {
        // The exact status goes to the trace only; callers see the general network error.
        TRACE(0, "a_get_gwuser returned %s\n", ErrObj(AlphaStatus(status)).GetStr());
        return GW_NETERROR;
    }
    return 0;
}

// Entries are deleted by type and address, the address cut to 80 characters as PutGwUserLineId
// cuts it when storing. The reply's content is not read, so the result tells only whether the call
// went through.
uint32_t del_entry(const char* type, const std::string& addr) {
    o_del_gwuser_i in{};
    in.vers = 0;
    put(in.o_del_gwuser_i_u.v0.gw_type, type);
    put(in.o_del_gwuser_i_u.v0.mailaddr, addr.substr(0, 80).c_str());
    return AlphaCall("a_del_gwuser_1", [&](CLIENT* c) { return a_del_gwuser_1(&in, c) != nullptr; });
}

} // namespace

// The delete request takes an address, so the line id is first resolved to its holder. An empty
// line id, or one that nobody holds, is a success with nothing done.
uint32_t DeleteLineId_v10(const char* type, const char* lineid) {
    if (!lineid || !*lineid) return 0;
    std::string addr;
    uint32_t rc = lookup(type, lineid, &addr);
    if (rc || addr.empty()) return rc;
    return del_entry(type, addr);
}

// Stores the entry under the mailbox without its type prefix, then removes the entry under the
// prefixed spelling and that of the line id's former holder. With type "FAX", both "joe" and
// "fax:joe" are stored as "joe".
uint32_t PutGwUserLineId(const char* type, const char* mailbox, const char* lineid) {
    std::string box = mailbox, prefix = std::string(type) + ":";
    std::string prefixed, bare;
    if (strncasecmp(box.c_str(), prefix.c_str(), prefix.size()) == 0) {
        prefixed = box;
        bare = box.substr(prefix.size());
    } else {
        prefixed = prefix + box;
        bare = box;
    }
    // Who holds the line id now; nothing is changed before the new entry
    // is stored, so a failing alpha never leaves the line id without one.
    std::string holder;
    uint32_t rc = 0;
    // Without a line id there is no holder to look for, and holder stays empty.
    if (lineid && *lineid && (rc = lookup(type, lineid, &holder))) {
        TRACE(0, "DeleteLineId_v10() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    o_gwuser in{};
    if (newer()) {
        in.vers = 1;
        put(in.o_gwuser_u.v1.gw_type, type);
        put(in.o_gwuser_u.v1.mailaddr, bare.substr(0, 80).c_str());
        put(in.o_gwuser_u.v1.lineid, lineid);
    } else {
        in.vers = 0;
        put(in.o_gwuser_u.v0.gw_type, type);
        put(in.o_gwuser_u.v0.mailaddr, bare.substr(0, 80).c_str());
        put(in.o_gwuser_u.v0.lineid, lineid);
    }
    short status = 0;
    rc = AlphaCall("a_put_gwuser_1", [&](CLIENT* c) {
        short* r = a_put_gwuser_1(&in, c);
        if (r) status = *r;
        return r != nullptr;
    });
    if (rc) return rc;
    // The call went through but alpha refused the entry; returning here keeps the old entries.
    if (status) return AlphaStatus(status);
    if ((rc = del_entry(type, prefixed))) return rc;
    // A holder equal to bare is the entry just stored, and deleting it would lose the line id; the
    // prefixed one is gone already. When a line id moves from "ann" to "joe", "ann" is deleted
    // here.
    if (!holder.empty() && strcasecmp(holder.c_str(), bare.c_str()) != 0 &&
        strcasecmp(holder.c_str(), prefixed.c_str()) != 0)
        rc = del_entry(type, holder);
    return rc;
}

// An empty mailbox with result 0 means that nobody holds the line id. The line id must not be
// null, as its length is taken.
uint32_t GetGwUserMailbox(const char* type, std::string* mailbox, const char* lineid) {
    mailbox->clear();
    // An old server is not asked about a line id of more than 10 characters; 10 itself still
    // passes.
    if (!newer() && strlen(lineid) > 10) {
        TRACE(0, "a_get_gwuser: unsupported long lineid %s (old server)\n", lineid);
        return GW_NETERROR;
    }
    std::string addr;
    uint32_t rc = lookup(type, lineid, &addr);
    if (rc || addr.empty()) return rc;
    // The answer carries the prefix however the entry was stored: for "FAX", "joe" becomes
    // "FAX:joe", while "fax:joe" is returned as it is.
    std::string prefix = std::string(type) + ":";
    *mailbox = strncasecmp(addr.c_str(), prefix.c_str(), prefix.size()) == 0 ? addr : prefix + addr;
    return 0;
}
