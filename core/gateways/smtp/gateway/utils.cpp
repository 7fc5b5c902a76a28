/*
 * Gives the mail gateway its session and header blocks on alpha, its mail dates, a page check for
 * TIFF files and two cached reachability checks. The alpha requests take the user from conf, so
 * GetGWConfig has to run first. Each one hands AlphaCall a lambda that sends the request, takes
 * what it needs from the reply and returns false when none came; AlphaCall's code goes back to the
 * caller. The reachability checks keep one Reach record per server, which remembers a success for
 * good or holds off the next attempt after a failure.
 */
#include "utils.h"

#include <curl/curl.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"
#include "proto/alpha.h"
#include "proto/alpha_clnt.h"

int GwLoginId = 0;

namespace {
// Counts logins: with three rounds there are at most two forced logouts in between.
constexpr int kLoginRounds = 3;

// The back-off of one reachability check.
struct Reach {
    bool up = false;
    int delay = 0;
    time_t next = 0;
    void failed() {
        // Successive failures wait 5, 65, 125 and so on to 845 seconds, then 900, because 905 is
        // no longer below the cap.
        delay = delay == 0 ? 5 : (delay + 60 < 900 ? delay + 60 : 900);
        next = time(nullptr) + delay;
    }
    // Clearing delay and next matters once up is taken back: the next check then runs at once, and
    // a new failure starts at 5 seconds again.
    void ok() {
        up = true;
        delay = 0;
        next = 0;
    }
};
Reach daemon_reach, smtp_reach;

// libcurl takes any count other than the full one as a write error, and without a callback it
// would print the data to standard output.
size_t discard(char*, size_t size, size_t n, void*) {
    return size * n;
}
} // namespace

uint32_t AlphaLogin(int* loginid) {
    // The loop has no bound of its own; the returns inside end it.
    for (int round = 0;; round++) {
        a_login_i in{};
        put(in.userid, conf.GwUser);
        put(in.password, conf.SG_GWPWD);
        a_login_o out{};
        uint32_t rc = AlphaCall("a_login_1", [&](CLIENT* c) {
            a_login_o* r = a_login_1(&in, c);
            // Copied inside the lambda because the answer is judged after AlphaCall has returned.
            if (r) out = *r;
            return r != nullptr;
        });
        if (rc) return rc;
        if (out.retcode == 0) {
            *loginid = GwLoginId = out.loginid;
            return 0;
        }
        uint32_t code = AlphaStatus(out.retcode);
        // Only answer 4 is worth another try, and only in rounds 0 and 1; in round 2 the test 2 +
        // 1 >= 3 returns its code.
        if (out.retcode != 4 || round + 1 >= kLoginRounds) {
            TRACE(0, "a_login_1() failed: %s\n", ErrObj(code).GetStr());
            return code;
        }
        // Held by a session of ours that did not end: close it and try again.
        a_logout_i lo{};
        put(lo.userid, conf.GwUser);
        lo.loginid = 0;
        // Just the arrival of a reply counts here; whether the old session is gone shows in the
        // next login.
        if ((rc = AlphaCall("a_logout_1", [&](CLIENT* c) { return a_logout_1(&lo, c) != nullptr; })))
            return rc;
    }
}

// isNew is written only when a reply came, so look at the return code first.
uint32_t CheckNew(int kind, bool* isNew) {
    a_bif_new_i in{};
    in.vers = 0;
    put(in.a_bif_new_i_u.v0.userid, conf.GwUser);
    in.a_bif_new_i_u.v0.biftyp = 1;
    in.a_bif_new_i_u.v0.topf = static_cast<short>(kind);
    return AlphaCall("a_bif_new_1", [&](CLIENT* c) {
        a_bif_new_o* r = a_bif_new_1(&in, c);
        if (r) *isNew = r->a_bif_new_o_u.v0.bif;
        return r != nullptr;
    });
}

uint32_t Doc2Hdr(long job, char* buffer, size_t size) {
    a_get_pageb_i in{};
    put(in.userid, conf.GwUser);
    in.topf = 0;
    in.faxid = static_cast<int>(job);
    in.page = 1;
    in.pagecode = 10;
    in.pos = 0;
    in.lng = 32767;
    // Emptied up front, so a failed call or a reply without ok leaves an empty string. A missing
    // header is no error: the return code is still 0.
    if (size) buffer[0] = '\0';
    return AlphaCall("a_get_pageb_1", [&](CLIENT* c) {
        a_get_pageb_o* r = a_get_pageb_1(&in, c);
        if (!r) return false;
        if (r->ok && size) {
            // The length is the smallest of what the reply claims, what it carries and what fits
            // beside the terminator. With lng 500, 300 bytes of data and size 100, n is 99; a
            // negative lng counts as 0.
            size_t n = r->lng > 0 ? static_cast<size_t>(r->lng) : 0;
            if (n > r->data.page_dat_len) n = r->data.page_dat_len;
            if (n > size - 1) n = size - 1;
            memcpy(buffer, r->data.page_dat_val, n);
            buffer[n] = '\0';
        }
        // Releases the page data that decoding the reply allocated, so it has to follow the
        // memcpy.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_pageb_o), reinterpret_cast<char*>(r));
        return true;
    });
}

uint32_t Hdr2Doc(long doc, const std::string& header) {
    a_put_pageb_i in{};
    put(in.userid, conf.GwUser);
    in.faxid = static_cast<int>(doc);
    in.page = 1;
    in.pagecode = 10;
    in.pos = 0;
    in.lng = static_cast<int>(header.size());
    in.data.page_dat_len = static_cast<u_int>(header.size());
    // The request points into header instead of copying it; header must stay unchanged until the
    // call is over. The cast only meets the record's field type.
    in.data.page_dat_val = const_cast<char*>(header.data());
    bool ok = false;
    uint32_t rc = AlphaCall("a_put_pageb_1", [&](CLIENT* c) {
        bool_t* r = a_put_pageb_1(&in, c);
        if (r) ok = *r;
        return r != nullptr;
    });
    if (rc) return rc;
    // The call itself worked, but alpha refused the block; this has no code of its own and becomes
    // GW_FAILED.
    if (!ok) {
        TRACE(0, "a_put_pageb() failed: %s\n", ErrObj(GW_FAILED).GetStr());
        return GW_FAILED;
    }
    return 0;
}

std::string Rfc822Date(time_t t) {
    // Fixed English names, since strftime would take them from the locale and mail dates must not
    // vary with it.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm lt;
    localtime_r(&t, &lt);
    // The zone as the C library knows it: a zone west of Greenwich by less
    // than an hour is -00mm, not +00mm.
    long off = lt.tm_gmtoff / 60;
    char buf[64];
    // The sign comes from the whole offset and the digits from its absolute value: 330 minutes
    // print as +0530, -30 as -0030.
    snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", days[lt.tm_wday],
             lt.tm_mday, months[lt.tm_mon], lt.tm_year + 1900, lt.tm_hour, lt.tm_min, lt.tm_sec,
             off < 0 ? '-' : '+', (off < 0 ? -off : off) / 60, (off < 0 ? -off : off) % 60);
    return buf;
}

namespace {
// libtiff's handlers get no pointer of the caller's, so the warning handler reports through this
// flag. Calls of TiffLibOk must therefore not overlap.
bool annotated = false;
void tiff_error(const char* module, const char* fmt, va_list args) {
    char text[1024];
    vsnprintf(text, sizeof text, fmt, args);
    TRACE(0, "%s:%s\n", module ? module : "", text);
}
void tiff_warning(const char* module, const char* fmt, va_list args) {
    char text[1024];
    vsnprintf(text, sizeof text, fmt, args);
    TRACE(1, "%s:%s\n", module ? module : "", text);
    // Older libtiff writes "unknown", newer "Unknown".
    if (strcasestr(text, "unknown field with tag 32932")) annotated = true;
}
} // namespace

uint32_t TiffLibOk(const char* file, int* verdict) {
    *verdict = 1;
    annotated = false;
    // Set before the open, because TIFFOpen already reads the first directory and may warn about
    // its tags.
    TIFFErrorHandler oldErr = TIFFSetErrorHandler(tiff_error);
    TIFFErrorHandler oldWarn = TIFFSetWarningHandler(tiff_warning);
    TIFF* tif = TIFFOpen(file, "r");
    uint32_t rc = 0;
    if (!tif) {
        // libtiff can reject a file without setting errno; ENOENT then stands in for the zero. The
        // verdict is still 1 at this point, so callers must check the return code first.
        rc = SysError(errno ? errno : ENOENT);
        TRACE(0, "TIFFOpen() failed: %s\n", ErrObj(rc).GetStr());
    } else {
        // Every page, as long as the file is usable.
        do {
            uint32_t width = 0, length = 0;
            TIFFGetFieldDefaulted(tif, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetFieldDefaulted(tif, TIFFTAG_IMAGELENGTH, &length);
            TRACE(2, "TiffLibOk ulWidth = %ld\n", static_cast<long>(width));
            TRACE(2, "TiffLibOk ulHight = %ld\n", static_cast<long>(length));
            // A page 1728 wide leaves the verdict of the pages before it; a page of another width
            // overwrites it.
            if (width != 1728) {
                // lower is 2290 lines scaled to this width, upper is 120 percent of that. Width
                // 2432 gives 3222 and 3867, and both ends are excluded: 3222 or 3867 lines get
                // verdict 2, 3223 to 3866 get 3.
                unsigned long lower = width * 2290ul / 1728;
                unsigned long upper = (width * 120ul * 2290 / 1728) / 100;
                if (lower < length && length < upper) {
                    *verdict = 3;
                    TRACE(2, "TiffLibOk need convert (compress length)\n");
                } else {
                    *verdict = 2;
                    TRACE(2, "TiffLibOk need convert (keep x-y ratio)\n");
                }
            }
            // Comes after the size test so that an annotation overrides it; the 0 also ends the
            // loop.
            if (annotated) *verdict = 0;
        } while (*verdict != 0 && TIFFReadDirectory(tif));
        TIFFClose(tif);
    }
    TRACE(2, "TiffLibOk returns %d, lpret=%d\n", static_cast<int>(rc), *verdict);
    // The handlers hold for the whole process, so the previous ones are put back on failure too.
    TIFFSetErrorHandler(oldErr);
    TIFFSetWarningHandler(oldWarn);
    return rc;
}

int CheckDaemon() {
    if (daemon_reach.up) return 1;
    // Within the back-off the answer is 0 without touching the network.
    if (time(nullptr) < daemon_reach.next) return 0;
    char url[512];
    snprintf(url, sizeof url, "pop3://%s:%d/", conf.SG_DMH, conf.SG_DMP3P);
    CURL* c = curl_easy_init();
    // Stays in place if curl_easy_init fails, which then counts as a failed attempt.
    CURLcode res = CURLE_FAILED_INIT;
    if (c) {
        // One login attempt as mailbox 00; STAT only, nothing is taken.
        curl_easy_setopt(c, CURLOPT_URL, url);
        curl_easy_setopt(c, CURLOPT_USERNAME, "mbox00");
        curl_easy_setopt(c, CURLOPT_PASSWORD, conf.SG_MBPWD);
        // STAT answers in a single line, so NOBODY keeps curl from waiting for a message text.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "STAT");
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        // curl reads a timeout of 0 as no limit, hence 60 for values that are not positive. The
        // option is variadic and needs a real long.
        curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(conf.SG_TCPTMO > 0 ? conf.SG_TCPTMO : 60));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
        res = curl_easy_perform(c);
        curl_easy_cleanup(c);
    }
    if (res == CURLE_OK) {
        daemon_reach.ok();
        return 1;
    }
    char box[300];
    snprintf(box, sizeof box, "{%s:%d/pop3}", conf.SG_DMH, conf.SG_DMP3P);
    TRACE(0, "Cannot reach daemon %s.\n", box);
    daemon_reach.failed();
    return 0;
}

int CheckSmtp() {
    if (smtp_reach.up) return 1;
    if (time(nullptr) < smtp_reach.next) return 0;
    char url[512];
    snprintf(url, sizeof url, "smtp://%s:%d", conf.SG_MAHOST, conf.SG_GWSPP > 0 ? conf.SG_GWSPP : 25);
    CURL* c = curl_easy_init();
    CURLcode res = CURLE_FAILED_INIT;
    if (c) {
        // Greeting and EHLO only: the connection is dropped unused.
        curl_easy_setopt(c, CURLOPT_URL, url);
        curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(conf.SG_TCPTMO > 0 ? conf.SG_TCPTMO : 60));
        res = curl_easy_perform(c);
        curl_easy_cleanup(c);
    }
    if (res == CURLE_OK) {
        smtp_reach.ok();
        return 1;
    }
    TRACE(0, "Cannot reach SMTP server %s\n", conf.SG_MAHOST);
    smtp_reach.failed();
    return 0;
}

// Takes back only the remembered success. ok() left next at 0, so the following CheckSmtp connects
// at once, while a back-off already running is kept.
void ResetSmtpCheck() {
    smtp_reach.up = false;
}

long GwTimeScale() {
    const char* v = getenv("QX_GW_TIMESCALE");
    // atol gives 0 for text without a number, so unset, unreadable, zero and negative values all
    // end as 1 and the result is always positive.
    long n = v ? atol(v) : 0;
    return n > 0 ? n : 1;
}
