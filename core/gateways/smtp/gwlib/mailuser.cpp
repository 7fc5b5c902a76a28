// The back end of the resolver over alpha's tables (LDAP off): the
// gateway-user table of newer servers, the mail-user table of older ones;
// and the parser of the user add-on data of a directory entry.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/resolver.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"
#include "os/os.h"
#include "proto/alpha.h"

namespace {

// Made by ResInitMU; while it is null the lookups answer GW_FAILED. Each lookup holds it to its
// end, so they run one at a time.
OSMUTEX mu_lock = nullptr;
// The server's high compatibility level, read once in ResInitMU. Above 9 the gateway-user table is
// asked, above 12 with the request forms for longer line ids.
long compat_level = 0;

constexpr size_t ADDR_MAX = 80; // the tables' address field
constexpr size_t LINE_MAX_OLD = 10, LINE_MAX_NEW = 20;

// Leaves the lock on every return path of a lookup. The caller must have checked mu_lock for null
// before.
struct MuLock {
    MuLock() { OSMutexEnter(mu_lock); }
    ~MuLock() { OSMutexLeave(mu_lock); }
};

// The width is the whole field with its terminator, so at most width - 1 characters are copied. A
// null source counts as empty, and a zero width writes nothing.
void cut(char* to, const char* from, size_t width) {
    if (width) my_strncpy(to, from ? from : "", width - 1);
}

// The key of the tables, gateway:mailbox; false when it does not fit the
// field (a cut key could name another user).
bool make_key(const char* gateway, const char* mailbox, char* key) {
    // snprintf returns the length the full key would have, so a key of 81 characters is noticed
    // although the buffer holds a cut one.
    int n = snprintf(key, ADDR_MAX + 1, "%s:%s", gateway, mailbox);
    return n >= 0 && static_cast<size_t>(n) <= ADDR_MAX;
}

// a_get_gwuser_1; status 25 when the call was answered without an entry.
uint32_t get_gwuser(o_get_gwuser_i* rq, o_get_gwuser_o* out, short* status) {
    *status = 25;
    // The reply is copied out inside the callback, so no caller keeps a pointer into the stub's
    // result. A null reply leaves the status at 25.
    return AlphaCall("a_get_gwuser_1", [&](CLIENT* c) {
        o_get_gwuser_o* r = a_get_gwuser_1(rq, c);
        if (!r) return false;
        *out = *r; // plain fields only
        *status = r->retcode;
        return true;
    });
}

uint32_t by_address(int form, const char* gateway, const char* addr, o_get_gwuser_o* out,
                    short* status) {
    o_get_gwuser_i rq{};
    rq.vers = form;
    // Form 3 also asks for version 1 of the output record; form 0 has no such field. Readers of
    // the record go by its own vers, not by the form asked.
    if (form == 3) {
        cut(rq.o_get_gwuser_i_u.v3.gw_type, gateway, sizeof rq.o_get_gwuser_i_u.v3.gw_type);
        cut(rq.o_get_gwuser_i_u.v3.mailaddr, addr, sizeof rq.o_get_gwuser_i_u.v3.mailaddr);
        rq.o_get_gwuser_i_u.v3.outversion = 1;
    } else {
        cut(rq.o_get_gwuser_i_u.v0.gw_type, gateway, sizeof rq.o_get_gwuser_i_u.v0.gw_type);
        cut(rq.o_get_gwuser_i_u.v0.mailaddr, addr, sizeof rq.o_get_gwuser_i_u.v0.mailaddr);
    }
    return get_gwuser(&rq, out, status);
}

// The argument is copied because the stub takes a writable char pointer. The width counts
// characters without the terminator and may be at most ADDR_MAX. Success does not mean a match:
// callers see a missing entry by its empty mailaddr.
uint32_t muser(const char* procedure, o_muser* (*proc)(char*, CLIENT*), const char* arg,
               size_t width, o_muser* out) {
    char a[ADDR_MAX + 1];
    cut(a, arg, width + 1);
    memset(out, 0, sizeof *out);
    return AlphaCall(procedure, [&](CLIENT* c) {
        o_muser* r = proc(a, c);
        if (!r) return false;
        *out = *r;
        return true;
    });
}

// The record is a union, so vers must pick the member before a field is read.
const char* line_of(const o_get_gwuser_o& o) {
    return o.rec.vers == 1 ? o.rec.o_gwuser_u.v1.lineid : o.rec.o_gwuser_u.v0.lineid;
}
const char* addr_of(const o_get_gwuser_o& o) {
    return o.rec.vers == 1 ? o.rec.o_gwuser_u.v1.mailaddr : o.rec.o_gwuser_u.v0.mailaddr;
}

} // namespace

// The steps depend on each other: lock, configuration, then the server's level. After a failure
// the lock stays, and a later call uses it again.
uint32_t ResInitMU() {
    if (!mu_lock) mu_lock = OSMutexCreate();
    if (!mu_lock) return SysError(OSErrorGet());
    TRACE(2, "using mailuser db\n");
    if (uint32_t rc = GetGWConfig()) {
        TRACE(0, "GetGWConfig() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    long level = 0;
    uint32_t rc = AlphaCall("a_get_compat_1", [&](CLIENT* c) {
        compat_o* r = a_get_compat_1(nullptr, c);
        if (!r) return false;
        level = r->high;
        return true;
    });
    // Whatever kept the level from being read is reported as a network error; compat_level then
    // keeps its former value.
    if (rc) return GW_NETERROR;
    compat_level = level;
    return 0;
}

// No lookup may be running or waiting here, since the lock is destroyed under it. Calling it twice
// is harmless, as the pointer is cleared.
uint32_t ResDeInitMU() {
    if (mu_lock) OSMutexDestroy(mu_lock);
    mu_lock = nullptr;
    return 0;
}

// The answer is in allowed and the return value tells whether the question could be asked: an
// unknown mailbox gives 0 with allowed 0, a failed call gives its code.
uint32_t ResIsMailboxAllowedMU(const char* mailbox, const char* gateway, int* allowed) {
    *allowed = 0;
    if (!mu_lock) return GW_FAILED;
    MuLock lock;
    char key[ADDR_MAX + 1];
    bool keyed = make_key(gateway, mailbox, key);
    if (compat_level > 9) {
        o_get_gwuser_o out;
        short status;
        // The bare address is tried first, then the key with the gateway in front. One that is too
        // long for the field is skipped, since a cut address could match another user.
        if (strlen(mailbox) <= ADDR_MAX) {
            if (uint32_t rc = by_address(0, gateway, mailbox, &out, &status)) return rc;
            if (status == 0) {
                *allowed = 1;
                return 0;
            }
        }
        if (!keyed) return 0;
        if (uint32_t rc = by_address(0, gateway, key, &out, &status)) return rc;
        *allowed = status == 0;
        return 0;
    }
    if (!keyed) return 0;
    o_muser m;
    // The older table is asked by the gateway:mailbox key alone; a filled address in the reply is
    // the sign of an entry.
    if (uint32_t rc = muser("a_get_muser_addr_1", a_get_muser_addr_1, key, ADDR_MAX, &m)) return rc;
    *allowed = m.mailaddr[0] != '\0';
    return 0;
}

uint32_t ResGetUserDataFromMailboxMU(const char* gateway, const char* mailbox, const char*,
                                     tagRESUSERDATA* u) {
    if (!mu_lock) return GW_FAILED;
    MuLock lock;
    TRACE(2, "ResGetUserDataFromMailboxMU for %s\n", mailbox);
    memset(u, 0, sizeof *u);
    char key[ADDR_MAX + 1];
    bool keyed = make_key(gateway, mailbox, key);
    bool found = false;
    if (compat_level > 9) {
        o_get_gwuser_o out;
        // Starts as not found, so that a bare address too long to ask for still goes on to the
        // keyed lookup.
        short status = 25;
        if (strlen(mailbox) <= ADDR_MAX) {
            if (uint32_t rc =
                    by_address(compat_level > 12 ? 3 : 0, gateway, mailbox, &out, &status))
                return rc;
        }
        // The second try is made with form 0 whatever the server's level.
        if (status != 0 && keyed) {
            if (uint32_t rc = by_address(0, gateway, key, &out, &status)) return rc;
        }
        if (status == 0) {
            // The record version limits the line id: 20 characters in version 1, 10 in the older
            // one, each plus the terminator.
            cut(u->FaxLineId, line_of(out),
                out.rec.vers == 1 ? LINE_MAX_NEW + 1 : LINE_MAX_OLD + 1);
            found = true;
        }
    } else if (keyed) {
        o_muser m;
        if (uint32_t rc = muser("a_get_muser_addr_1", a_get_muser_addr_1, key, ADDR_MAX, &m))
            return rc;
        if (m.mailaddr[0]) {
            cut(u->FaxLineId, m.lineid, LINE_MAX_OLD + 1);
            found = true;
        }
    }
    if (!found) return GW_NOTFOUND;
    // Both station ids are taken from the line id, each cut to its own field.
    cut(u->FaxCpi, u->FaxLineId, sizeof u->FaxCpi);
    cut(u->FaxTsi, u->FaxLineId, sizeof u->FaxTsi);
    TRACE(2, "ResGetUserDataFromMailboxMU: FaxCpi=%s, FaxTsi=%s.\n", u->FaxCpi, u->FaxTsi);
    return 0;
}

uint32_t ResGetMailboxFromLineidMU(const char* lineid, const char*, const char* gateway,
                                   char* mailbox, int size) {
    if (!mu_lock) return GW_FAILED;
    MuLock lock;
    // Emptied early, so that the failures below leave an empty string rather than old contents.
    if (size > 0) mailbox[0] = '\0';
    size_t len = strlen(lineid);
    char result[ADDR_MAX + 1] = "";
    if (compat_level > 9) {
        o_get_gwuser_i rq{};
        if (compat_level > 12) {
            // A longer line id would be cut into another line's.
            if (len > LINE_MAX_NEW) return GW_NOTFOUND;
            rq.vers = 2;
            cut(rq.o_get_gwuser_i_u.v2.gw_type, gateway, sizeof rq.o_get_gwuser_i_u.v2.gw_type);
            cut(rq.o_get_gwuser_i_u.v2.lineid, lineid, sizeof rq.o_get_gwuser_i_u.v2.lineid);
        } else {
            if (len > LINE_MAX_OLD) {
                TRACE(0, "a_get_gwuser_1: unsupported long lineid %s (old server)\n", lineid);
                return GW_NOTFOUND;
            }
            // This form carries line ids of at most 10 characters, hence the refusal above instead
            // of a cut.
            rq.vers = 1;
            cut(rq.o_get_gwuser_i_u.v1.gw_type, gateway, sizeof rq.o_get_gwuser_i_u.v1.gw_type);
            cut(rq.o_get_gwuser_i_u.v1.lineid, lineid, sizeof rq.o_get_gwuser_i_u.v1.lineid);
        }
        o_get_gwuser_o out;
        short status;
        if (uint32_t rc = get_gwuser(&rq, &out, &status)) return rc;
        if (status != 0) return GW_NOTFOUND;
        cut(result, addr_of(out), sizeof result);
    } else {
        if (len > LINE_MAX_OLD) return GW_NOTFOUND;
        o_muser m;
        if (uint32_t rc = muser("a_get_muser_line_1", a_get_muser_line_1, lineid, LINE_MAX_OLD, &m))
            return rc;
        if (!m.mailaddr[0]) return GW_NOTFOUND;
        cut(result, m.mailaddr, sizeof result);
    }
    // An address stored under the key gateway:mailbox loses its key (omega
    // keeps addresses in lower case).
    const char* p = result;
    size_t glen = strlen(gateway);
    // With gateway smtp, "SMTP:joe" becomes "joe", while "smtpjoe" stays whole because no colon
    // follows. Reading p[glen] stays inside the string, as the prefix has just matched.
    if (glen && strncasecmp(p, gateway, glen) == 0 && p[glen] == ':') p += glen + 1;
    if (size > 0) snprintf(mailbox, static_cast<size_t>(size), "%s", p);
    return 0;
}

// ---------------------------------------------------------------- add-on data

namespace {

// Characters kept of a name or a value; buffers given to FaxExtGetNextValue need one more for the
// terminator.
constexpr size_t PAIR_MAX = 1023;

void syntax_error(const char* start, const char* stop) {
    TRACE(0, "syntax error in extension attribute!\n");
    // The character at stop is printed too, so the marker stands right behind the place of the
    // error.
    for (const char* p = start; p <= stop && *p; p++)
        TRACEF(0, "%c", *p);
    TRACEF(0, "<--here!\n");
}

void put_char(char* out, size_t* n, char c) {
    // Characters beyond the limit are dropped while the caller reads on, so the cursor still ends
    // behind the whole pair.
    if (*n < PAIR_MAX) out[(*n)++] = c;
}

} // namespace

// Takes one name=value pair and moves the cursor behind it. From cover=3 tsi="a b" the first call
// gives cover and 3, the second tsi and a b, the third returns 0. A syntax error also returns 0,
// with both strings emptied, so a loop over the pairs ends either way.
int FaxExtGetNextValue(const char* start, const char** cursor, char* name, char* value) {
    name[0] = value[0] = '\0';
    const char* p = *cursor;
    auto space = [](char c) { return isspace(static_cast<unsigned char>(c)) != 0; };
    auto fail = [&](const char* at) {
        syntax_error(start, at);
        name[0] = value[0] = '\0';
        *cursor = at;
        return 0;
    };
    while (*p && space(*p))
        p++;
    if (!*p) {
        *cursor = p;
        return 0;
    }
    size_t n = 0;
    // isalnum follows the locale; the test of the high bit keeps names to ASCII.
    while (isalnum(static_cast<unsigned char>(*p)) && !(*p & 0x80))
        put_char(name, &n, *p++);
    name[n] = '\0';
    if (n == 0) return fail(p);
    while (*p && space(*p))
        p++;
    if (*p != '=') return fail(p);
    p++;
    while (*p && space(*p))
        p++;
    // Nothing after the equals sign is an error; an empty value has to be written as "".
    if (!*p) return fail(p);
    n = 0;
    bool quoted = *p == '"';
    if (quoted) p++;
    for (;;) {
        if (!*p) {
            // p is on the terminator here, so the last real character is given as the place of the
            // error.
            if (quoted) return fail(p - 1);
            break;
        }
        if (*p == '\\') {
            if (!p[1]) return fail(p);
            put_char(value, &n, p[1]);
            p += 2;
            continue;
        }
        // The closing quote ends the value without needing a space: a="1"b=2 is read as two pairs.
        if (quoted && *p == '"') {
            p++;
            break;
        }
        if (!quoted && space(*p)) break;
        put_char(value, &n, *p++);
    }
    value[n] = '\0';
    *cursor = p;
    return 1;
}

// Returns 0 even after a syntax error: the pairs before it stay in force, the rest of the text is
// not read. When a name is repeated the later value replaces the earlier one, and null text gives
// the cleared structure.
uint32_t ParseUserAddonData(const char* text, tagADDONDATA* d) {
    memset(d, 0, sizeof *d);
    if (!text) return 0;
    const char* cursor = text;
    char nm[PAIR_MAX + 1], val[PAIR_MAX + 1];
    while (FaxExtGetNextValue(text, &cursor, nm, val)) {
        if (strcasecmp(nm, "cover") == 0 || strcasecmp(nm, "coverid") == 0) {
            char* end = nullptr;
            long v = strtol(val, &end, 10);
            // A value without leading digits leaves CoverId alone; 12abc still counts as 12.
            if (end == val) {
                TRACE(2, "bad value in extension attribute!\n");
                TRACE(2, "%s=%s\n", nm, val);
            } else {
                d->CoverId = static_cast<int32_t>(v);
            }
        } else if (strcasecmp(nm, "pincode") == 0) {
            cut(d->Pincode, val, sizeof d->Pincode);
        } else if (strcasecmp(nm, "tsi") == 0) {
            cut(d->Tsi, val, sizeof d->Tsi);
        } else if (strcasecmp(nm, "cpi") == 0) {
            cut(d->Cpi, val, sizeof d->Cpi);
        } else if (strcasecmp(nm, "headline") == 0) {
            cut(d->Headline, val, sizeof d->Headline);
        } else {
            TRACE(2, "unknown extension attribute!\n");
            TRACE(2, "%s=%s\n", nm, val);
        }
    }
    return 0;
}
