// The cover page in front of a faxed mail: the template (text variant of
// page 1 of a pool document) with its @-tokens filled in, converted by the
// converter program, followed by the mail's pages.
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"
#include "mkbody.h"
#include "outmail.h"
#include "tempfile.h"

namespace {

// Counts the leading '@'. A run that has reached this length is written out before the next
// character is taken, so one endless word cannot grow the token without bound.
constexpr size_t kMaxToken = 1039;

// A token's address: none without a mailbox.
std::string mail_of(const MailAddr& a) {
    return a.box.empty() ? "" : a.Addr();
}

std::string token_value(const std::string& token, const CoverInfo& info, int pages,
                        const std::string& date, const std::string& time) {
    const char* t = token.c_str();
    // The cover counts as a page here: a mail of 3 pages gives 4 for @pages and 3 for @pagesdoc.
    if (!strcasecmp(t, "@pages")) return std::to_string(pages + 1);
    if (!strcasecmp(t, "@pagesdoc")) return std::to_string(pages);
    if (!strcasecmp(t, "@from")) return info.from.name;
    if (!strcasecmp(t, "@frommail")) return mail_of(info.from);
    if (!strcasecmp(t, "@to")) return info.haveTo ? info.to.name : "";
    if (!strcasecmp(t, "@tomail")) return info.haveTo ? mail_of(info.to) : "";
    if (!strcasecmp(t, "@tonumber")) {
        if (!info.haveTo) return "";
        tagJOBADDR a{};
        // The number is what the address parser makes of the mailbox and the display name
        // together; an address it rejects leaves the place empty.
        return parseaddr2(info.to.box.c_str(), info.to.name.c_str(), &a, conf.SG_SAP) == PARSE_INVALID
                   ? ""
                   : a.szNumber;
    }
    if (!strcasecmp(t, "@date")) return date;
    if (!strcasecmp(t, "@time")) return time;
    if (!strcasecmp(t, "@subject")) return info.subject;
    return token;
}

} // namespace

// Copies in to out through a two-state scanner: plain text passes byte by byte, an '@' starts a
// token that flush_token replaces. Both streams stay open and belong to the caller. The result is
// 0 or a system error code.
uint32_t MakeSubstitutions(FILE* in, FILE* out, const CoverInfo& info, int pages) {
    // The clock is read once, so every @date and @time on the page agrees.
    time_t now = ::time(nullptr);
    struct tm lt {};
    localtime_r(&now, &lt);
    char date[128], tm[128];
    strftime(date, sizeof date, "%x", &lt);
    strftime(tm, sizeof tm, "%X", &lt);
    std::string token;
    bool inToken = false;
    auto flush_token = [&] {
        TRACE(2, "token %s\n", token.c_str());
        std::string v = token_value(token, info, pages, date, tm);
        fwrite(v.data(), 1, v.size(), out);
        token.clear();
        inToken = false;
    };
    char buf[1024];
    size_t n;
    // The token and its state live outside this loop, so a token cut by the end of a 1024-byte
    // read goes on in the next one.
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
        for (size_t i = 0; i < n; i++) {
            unsigned char c = static_cast<unsigned char>(buf[i]);
            if (inToken) {
                // The isascii test keeps bytes above 127 out of a token whatever the locale says
                // of them.
                if ((isascii(c) && isalnum(c)) || c == '_') {
                    // An overlong token is written as it stands.
                    if (token.size() >= kMaxToken) {
                        fwrite(token.data(), 1, token.size(), out);
                        // The rest of the run is collected without its '@', so it can match no
                        // name and is written unchanged too.
                        token.clear();
                    }
                    token += static_cast<char>(c);
                    continue;
                }
                // The character that ends a token is not part of it and is handled below:
                // "@pages." keeps its period, and in "@from@to" the second '@' starts a new token.
                flush_token();
            }
            if (c == '@') {
                inToken = true;
                token = "@";
            } else {
                fputc(c, out);
            }
        }
    }
    // fread() gives 0 at the end and on an error alike; only ferror() tells them apart.
    if (ferror(in)) {
        TRACE(0, "fread() failed: %s\n", strerror(errno));
        return SysError(errno);
    }
    // A token that runs up to the end of the input has no character behind it to end it.
    if (inToken) flush_token();
    // The writes above are unchecked: a failure shows here, in the flush or in the stream's error
    // flag. With that flag alone errno may be 0, hence EIO.
    if (fflush(out) != 0 || ferror(out)) {
        TRACE(0, "fflush() failed: %s\n", strerror(errno));
        return SysError(errno ? errno : EIO);
    }
    return 0;
}

// *newdoc is not touched before the conversion starts; an earlier error leaves the caller's value
// in it.
uint32_t AddCoverPage(long cover, const CoverInfo& info, int doc, int* newdoc, short pages,
                      std::string* reason) {
    TempFile tmpl("FPR"), subst("FPR");
    if (!tmpl.ok() || !subst.ok()) return SysError(errno);
    uint32_t rc = Page2File(cover, 2, 1, 4, tmpl.path);
    if (rc) {
        TRACE(0, "Page2File() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    FILE* in = fopen(tmpl.path.c_str(), "rb");
    // Opened only when the first fopen() succeeded, so errno belongs to the one that failed and
    // the test of out covers both.
    FILE* out = in ? fopen(subst.path.c_str(), "wb") : nullptr;
    if (!out) {
        rc = SysError(errno);
        TRACE(0, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        if (in) fclose(in);
        return rc;
    }
    rc = MakeSubstitutions(in, out, info, pages);
    fclose(in);
    // Closing can still report a lost write, and the converter reads the file by its path, so it
    // must be complete by then. An earlier error is kept.
    if (fclose(out) != 0 && !rc) rc = SysError(errno);
    if (rc) {
        TRACE(0, "MakeSubstitutions() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // For the trace alone: at most the first 1024 bytes, and a failed open is passed over.
    if (FILE* f = fopen(subst.path.c_str(), "rb")) {
        char head[1025];
        size_t n = fread(head, 1, sizeof head - 1, f);
        head[n] = '\0';
        fclose(f);
        TRACE(3, "cover page:\n%s\n", head);
    }
    *newdoc = -1;
    short count = 0;
    if ((rc = psprcall(subst.path, {}, newdoc, &count, reason))) {
        TRACE(0, "psprcall() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // The -1 set before the call is still there when the converter reported success but named no
    // document; there is nothing to append to then.
    if (*newdoc == -1) return GW_FAILED;
    // The mail's pages go behind every page the cover has.
    count = static_cast<short>(doc_pages(*newdoc));
    if ((rc = append_doc(newdoc, &count, doc))) TRACE(0, "append_doc() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}
