// The parts of a mail into one pool document of the gateway user: the
// walk over the MIME tree, the part files and their names, and the
// conversion of each part by its target's converters.
#include <fcntl.h>
#include <ftw.h>
#include <regex.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "audio.h"
#include "qxprload.h"
#include "base/utf8iso.h"
#include "bitmap/bitmap.h"
#include "bitmap/bm_tiff.h"
#include "tiffio.h"
#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"
#include "outmail.h"
#include "proto/alpha.h"
#include "tempfile.h"
#include "utils.h"

// Turns one mail into a single pool document: Convert makes the document if the caller has none,
// then the tree walk hands each leaf to ProcessPart, which writes it to a temporary file and picks
// a converter by net type and extension. The ConvertFor functions that can convert go through
// by_target, which preprocesses the file and ends in the external program, the TIFF or WAV code,
// or the print library. The document number, the running page count and the reason text are the
// caller's variables and are passed down by pointer, so pages of later parts go behind those of
// earlier ones. The first failing part ends the walk, and Convert then deletes the whole document.
// The print library is process-wide state that LoadPrintLib must fill before text and other
// formats can take that route.
extern char** environ;

const char* const kTooManyPages = "Too many pages.\n";

namespace {

constexpr int kMaxDepth = 20;
constexpr int kMaxLeaves = 500;
constexpr size_t kMaxName = 200; // of the cleaned name, extension included

// State of one Convert call. The pointers refer to the caller's variables, so progress and error
// text reach it directly; utf8 is set anew for each part by BodyName, while leaves keeps counting
// over the whole tree.
struct ConvertContext {
    int net = 1;
    int* doc = nullptr;
    short* pages = nullptr;
    bool utf8 = false;
    std::string* reason = nullptr;
    int leaves = 0;
};

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 0x7F become where char is signed.
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

bool type_is(GMimeContentType* ct, const char* type, const char* sub) {
    return g_mime_content_type_is_type(ct, type, sub);
}

// ---- part names -------------------------------------------------------------------

// The name of a part: Content-Type "filename", then "name", then the
// Content-Disposition "filename" (GMime decodes RFC 2231 and RFC 2047),
// else one by its type.
std::string BodyName(GMimeObject* part, ConvertContext* ctx) {
    // Cleared for every part, so a UTF-8 text does not leave its flag behind for the next
    // attachment.
    ctx->utf8 = false;
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    if (type_is(ct, "text", "plain")) {
        const char* cs = g_mime_content_type_get_parameter(ct, "charset");
        if (cs && strcasecmp(cs, "utf-8") == 0) ctx->utf8 = true;
    }
    std::string name;
    const char* v = g_mime_content_type_get_parameter(ct, "filename");
    // An empty parameter counts as a missing one, so the search goes on to the next source.
    if (!v || !*v) v = g_mime_content_type_get_parameter(ct, "name");
    if ((!v || !*v) && g_mime_object_get_content_disposition(part))
        v = g_mime_content_disposition_get_parameter(g_mime_object_get_content_disposition(part),
                                                     "filename");
    if (v && *v) {
        name = v;
    } else if (type_is(ct, "application", "postscript")) {
        // The names made up here carry an extension because ProcessPart chooses the converter by
        // it, not by the content type.
        name = "typeapplication.ps";
    } else if (type_is(ct, "application", "pdf")) {
        name = "typeapplication.pdf";
    } else if (type_is(ct, "text", "plain")) {
        name = "typetext.txt";
    } else if (type_is(ct, "image", "tiff")) {
        name = "typeimage.tiff";
    } else if (type_is(ct, "audio", "wav")) {
        name = "typeaudio.wav";
    } else if (type_is(ct, "message", "delivery-status")) {
        name = "delivery-status.txt";
    } else if (type_is(ct, "*", "html")) {
        // This exact name makes ProcessPart drop the part. An HTML part that brings its own name,
        // such as report.html, keeps it and goes on to conversion.
        name = "message.html";
    } else {
        // Without a dot ProcessPart adds an extension by type; no type it knows gets here, so the
        // name becomes not_decoded_filename.att, which the default pattern of IgnoreFile drops.
        name = "not_decoded_filename";
    }
    TRACE(2, "BodyName: ret=%s\n", CleanPartName(name).c_str());
    return name;
}

// ---- the part's content ---------------------------------------------------------

bool is_space_code(unsigned long c) {
    // Unicode blanks outside ASCII; the ASCII ones are left to isspace in content_empty.
    static const unsigned long codes[] = {0x85,   0xA0,   0x1680, 0x180E, 0x2000, 0x2001, 0x2002,
                                          0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009,
                                          0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (unsigned long v : codes)
        if (v == c) return true;
    return false;
}

// A UTF-8 sequence of up to three bytes at p: its length and code, else 0.
int utf8_code(const unsigned char* p, size_t left, unsigned long* code) {
    // Example: C2 A0 gives (2 << 6) | 0x20 = 0xA0, the no-break space.
    if (left >= 2 && (p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
        *code = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        return 2;
    }
    // Example: E3 80 80 gives 3 << 12 = 0x3000, the ideographic space.
    if (left >= 3 && (p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        *code = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        return 3;
    }
    // ASCII, cut sequences and four-byte sequences end here, and the caller takes them as real
    // content.
    return 0;
}

// True when the data holds nothing but blanks and at most one placeholder, which must be the first
// thing after leading blanks. Data of length zero is empty too.
bool content_empty(const std::string& data, bool utf8) {
    static const char* const placeholders[] = {"<<fax.tif>>", "<<telex.txt>>"};
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    size_t n = data.size(), i = 0;
    bool first = true;
    while (i < n) {
        if (isspace(p[i])) {
            i++;
            continue;
        }
        // Cleared at the first byte that is not blank, so a placeholder further down in the text
        // counts as content.
        if (first) {
            first = false;
            bool skipped = false;
            for (const char* ph : placeholders) {
                size_t l = strlen(ph);
                if (data.compare(i, l, ph) == 0) {
                    // At the end of the data this passes n: "<<fax.tif>>" alone has 11 bytes and
                    // moves i from 0 to 12. The loop condition takes that as the end.
                    i += l + 1;
                    skipped = true;
                    break;
                }
            }
            if (skipped) continue;
        }
        unsigned long code = 0;
        // Unicode blanks are recognized only for text flagged as UTF-8; otherwise isspace alone
        // decides what is blank.
        int l = utf8 ? utf8_code(p + i, n - i, &code) : 0;
        if (l && is_space_code(code)) {
            i += static_cast<size_t>(l);
            continue;
        }
        return false;
    }
    return true;
}

// base64 content may hold only its alphabet, padding and white space.
bool base64_sound(GMimePart* part) {
    GMimeDataWrapper* w = g_mime_part_get_content(part);
    if (!w) return false;
    // This is the stream as it came in the mail, still encoded, and it belongs to the part's
    // wrapper, so it is not released here.
    GMimeStream* s = g_mime_data_wrapper_get_stream(w);
    if (!s) return false;
    g_mime_stream_reset(s);
    char buf[4096];
    // Kept outside the read loop because padding and what follows it may fall into different
    // buffers.
    bool pad = false;
    gssize n;
    while ((n = g_mime_stream_read(s, buf, sizeof buf)) > 0) {
        for (gssize i = 0; i < n; i++) {
            unsigned char c = static_cast<unsigned char>(buf[i]);
            if (isspace(c)) continue;
            if (c == '=') {
                pad = true;
                continue;
            }
            // After the first "=" only more padding and white space may follow: "QQ==" passes,
            // "QQ==QUJD" does not.
            if (pad || !(isalnum(c) || c == '+' || c == '/')) return false;
        }
    }
    // The wrapper's stream is put back to its start for the decoding that follows in
    // ExportBySection.
    g_mime_stream_reset(s);
    return true;
}

// Writes the decoded content of a part to path and tells through empty whether there was anything
// in it. Returns 0, GW_FAILED for content that cannot be decoded, or the system error of the file.
// The utf8 flag governs both the blank test and the byte order mark.
uint32_t ExportBySection(GMimePart* part, const std::string& path, bool utf8, bool* empty) {
    *empty = false;
    GMimeDataWrapper* w = g_mime_part_get_content(part);
    if (!w) {
        TRACE(0, "mail_fetchbody_full() failed: %s\n", ErrObj(GW_FAILED).GetStr());
        return GW_FAILED;
    }
    // Tested before decoding, since a lenient base64 decoder skips foreign characters and would
    // deliver a damaged file without an error.
    if (g_mime_part_get_content_encoding(part) == GMIME_CONTENT_ENCODING_BASE64 && !base64_sound(part)) {
        TRACE(0, "ExportBySection: %s\n", "broken base64 content");
        return GW_FAILED;
    }
    GMimeStream* mem = g_mime_stream_mem_new();
    if (g_mime_data_wrapper_write_to_stream(w, mem) < 0) {
        g_object_unref(mem);
        return GW_FAILED;
    }
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    // The byte array belongs to the memory stream, so the data is copied before the stream is
    // released.
    std::string data(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(mem);
    *empty = content_empty(data, utf8);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return SysError(errno);
    // The mark tells the reader that the text is UTF-8. It is not doubled when the mail already
    // has one, and an empty file stays empty.
    if (!data.empty() && utf8 && data.compare(0, 3, "\xEF\xBB\xBF") != 0) {
        TRACE(2, "ExportBySection: insert utf-8 starter\n");
        fwrite("\xEF\xBB\xBF", 1, 3, f);
    }
    size_t put_n = fwrite(data.data(), 1, data.size(), f);
    int err = put_n != data.size() ? errno : 0;
    // fwrite may have only filled the buffer, so a full disk can show up as late as this flush.
    // The first error found is the one reported.
    if (fflush(f) != 0 && !err) err = errno;
    // Covers a stream error for which no error number was left, so that it does not pass as
    // success.
    if (ferror(f) && !err) err = EIO;
    fclose(f);
    if (err) {
        TRACE(0, "fwrite() failed: %s\n", ErrObj(SysError(err)).GetStr());
        return SysError(err);
    }
    return 0;
}

// ---- one leaf ----------------------------------------------------------------------

uint32_t ProcessPart(ConvertContext* ctx, GMimeObject* obj, const std::string& section) {
    // A return of 0 also stands for a skipped part: the walk goes on and no page is added.
    if (!GMIME_IS_PART(obj)) return 0;
    GMimePart* part = GMIME_PART(obj);
    // BodyName also sets ctx->utf8 for this part, so it has to run before the flag is used in the
    // export below.
    std::string name = CleanPartName(BodyName(obj, ctx));
    TRACE(3, "processing %s (section %s)\n", name.c_str(), section.c_str());
    std::string lname = lower(name);
    if (lname == "umslog.txt") return 0;
    if (lname == "message.html") {
        TRACE(2, "HTML body ignored.\n");
        return 0;
    }
    if (lname == "smime.p7s") {
        TRACE(2, "signature ignored.\n");
        return 0;
    }
    std::string ext;
    // The extension steers everything after this. A name without one gets it by content type:
    // "report" sent as application/pdf becomes report.pdf, and an unlisted type becomes .att.
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        ext = lower(name.substr(dot + 1));
    } else {
        GMimeContentType* ct = g_mime_object_get_content_type(obj);
        ext = type_is(ct, "application", "postscript") ? "ps"
              : type_is(ct, "application", "pdf")      ? "pdf"
              : type_is(ct, "text", "plain")           ? "txt"
              : type_is(ct, "image", "tiff")           ? "tiff"
              : type_is(ct, "audio", "wav")            ? "wav"
                                                       : "att";
        name += "." + ext;
    }
    // Asked only after the extension was added, so that patterns on the extension also catch parts
    // that came without one.
    if (IgnoreFile(name)) {
        TRACE(2, "ignoring %s\n", name.c_str());
        return 0;
    }
    // The cleaned name holds only ASCII letters, digits, dots and underscores, so it has no slash
    // and can be used as part of a file name.
    TempFile file("SMT", "_" + name);
    if (!file.ok()) return SysError(errno);
    bool empty = false;
    // The export gets the flag only with the print library loaded. Without it the byte order mark
    // is left out, and ConvertForFax names the charset to the converter program instead.
    uint32_t rc = ExportBySection(part, file.path, ctx->utf8 && PrintLibLoaded(), &empty);
    if (rc) {
        TRACE(0, "ExportBySection() failed: %s\n", ErrObj(rc).GetStr());
        *ctx->reason += "The attachment could not be decoded.\n";
    } else if (empty && ext == "txt") {
        // A text of blanks or a placeholder adds no page and is no error. Empty files of other
        // types still go to their converter, which decides about them.
        return 0;
    } else {
        switch (ctx->net) {
        case NT_FAX:
            rc = ConvertForFax(file.path, ext, ctx->doc, ctx->pages, ctx->utf8, ctx->reason);
            break;
        case NT_TELEX:
            rc = ConvertForTelex(file.path, ext, ctx->doc, ctx->pages, ctx->reason);
            break;
        case NT_VOICE:
            rc = ConvertForVoice(file.path, ext, ctx->doc, ctx->pages, ctx->reason);
            break;
        case NT_VIDEO:
            rc = ConvertForVideo(file.path, ext, ctx->doc, ctx->pages, ctx->reason);
            break;
        case NT_SMS:
            rc = ConvertForSms(file.path, ext, ctx->doc, ctx->pages, ctx->reason);
            break;
        default:
            TRACE(0, "Unknown nettype %d!\n", ctx->net);
            rc = GW_FAILED;
        }
    }
    // The name and the final error go behind whatever the converter already wrote into reason. One
    // failing part fails the whole mail, because the walk stops at a nonzero return.
    if (rc) {
        TRACE(0, "cvt error.\n");
        *ctx->reason += "The attachment was named: " + name + "\n";
        *ctx->reason += std::string("The final error was: ") + ErrObj(rc).GetStr() + "\n";
    }
    return rc;
}

// Used for a refused tree as well as for a mail that yielded no page at all.
void malformed(std::string* reason) {
    *reason += "No or malformed document body.\n";
}

// The leaves in order with their section numbers (1, 2, 2.1 ...); a tree
// deeper than kMaxDepth or with more than kMaxLeaves leaves is refused.
uint32_t WalkBody(GMimeMessage* msg, ConvertContext* ctx) {
    GMimePartIter* it = g_mime_part_iter_new(GMIME_OBJECT(msg));
    uint32_t rc = 0;
    // Nothing to walk is no error here; Convert notices it by the page count of zero.
    if (!g_mime_part_iter_is_valid(it)) {
        g_mime_part_iter_free(it);
        return 0;
    }
    do {
        GMimeObject* obj = g_mime_part_iter_get_current(it);
        char* p = g_mime_part_iter_get_path(it);
        std::string section = p ? p : "";
        g_free(p);
        // A lone part has the path 0, while section numbers begin at 1.
        if (section == "0") section = "1";
        // The depth is the number of components of the path: "2.1.3" has two dots and so depth 3.
        int depth = 1;
        for (char c : section)
            depth += c == '.';
        // The leaf counter moves only for parts, not for containers, and includes those
        // ProcessPart skips later. With a limit of 500 the 501st leaf ends the walk.
        if (depth > kMaxDepth || (GMIME_IS_PART(obj) && ++ctx->leaves > kMaxLeaves)) {
            TRACE(0, "WalkBody() failed: %s\n", "too deep or too many parts");
            malformed(ctx->reason);
            rc = GW_FAILED;
            break;
        }
        // The iterator itself goes down into containers, so they need no work here. In a do-while
        // loop continue jumps to the condition, which is what moves the iterator on.
        if (GMIME_IS_MULTIPART(obj) || GMIME_IS_MESSAGE_PART(obj)) continue;
        if ((rc = ProcessPart(ctx, obj, section))) {
            TRACE(0, "ProcessPart() failed: %s\n", ErrObj(rc).GetStr());
            break;
        }
    } while (g_mime_part_iter_next(it));
    g_mime_part_iter_free(it);
    return rc;
}

// ---- pool documents -----------------------------------------------------------------

bool doc_page_count(int doc, int* count) {
    a_get_p_rec_i in{};
    put(in.userid, conf.GwUser);
    in.faxid = doc;
    *count = 0;
    // False means that the server gave no answer. A reply with faxid 0 counts as an answer with no
    // pages, so callers can tell the two apart.
    return AlphaCall("a_get_p_rec_1", [&](CLIENT* c) {
               a_p_rec* r = a_get_p_rec_1(&in, c);
               if (r) *count = r->faxid == 0 ? 0 : r->seiten;
               return r != nullptr;
           }) == 0;
}

// 0 when the page is stored; Network error without an answer, Failed when
// alpha refuses it.
uint32_t put_page(int doc, int page, int variant, const void* data, size_t len) {
    a_put_page_i in{};
    put(in.userid, conf.GwUser);
    in.faxid = doc;
    in.page = static_cast<short>(page);
    in.pagecode = static_cast<short>(variant);
    in.data.page_dat_len = static_cast<u_int>(len);
    // The request structure wants a non-const pointer, so the const is cast away; no copy is made
    // here, and the data must live until the call is done.
    in.data.page_dat_val = static_cast<char*>(const_cast<void*>(data));
    bool stored = false;
    uint32_t rc = AlphaCall("a_put_page_1", [&](CLIENT* c) {
        bool_t* r = a_put_page_1(&in, c);
        if (r) stored = *r;
        return r != nullptr;
    });
    if (rc) return rc;
    if (!stored) {
        TRACE(0, "a_put_page_1 failed.\n");
        return GW_FAILED;
    }
    return 0;
}

// ---- the print-conversion library -------------------------------------------------

// The same component the SAP gateway loads (qxprlib.h): the pages go into
// the pool document of the gateway user named in the login record.
using OpenPrinterFn = PFN_QXOpenPrinter;
using ClosePrinterFn = PFN_QXClosePrinter;
using PrintDocumentFn = PFN_QXPrintDocument;
// The entry points stay null until LoadPrintLib fills them, and PrintToDoc calls them without a
// test. PrintLibLoaded must therefore be true before anything is sent this way.
struct PrintLib {
    OSMODULE module = nullptr;
    OpenPrinterFn open = nullptr;
    ClosePrinterFn close = nullptr;
    PrintDocumentFn print = nullptr;
    bool loaded = false;
} printlib;

// Prints the file into the existing pool document doc. A negative result is a failure, and reason
// then has text for the sender; ConvertByPrintLib maps the value to a gateway error.
int32_t PrintToDoc(const std::string& file, int doc, std::string* reason) {
    QXPRINTER handle = nullptr;
    int32_t rc = printlib.open(&handle);
    if (rc < 0) {
        TRACE(0, "pfnOpenPrinter() failed: %lx\n", static_cast<unsigned long>(static_cast<uint32_t>(rc)));
        *reason += "Can not access the printer driver.\n";
    } else {
        // The library talks to the server over the connection handed to it, so the lock is held
        // for the whole print and not just for fetching the connection.
        csLock lock(AlphaLock);
        CLIENT* c = a_clnt(0);
        if (!c) {
            TRACE(0, "no alpha connection\n");
            *reason += "Can not access the alpha server.\n";
            // Carried through the signed result and recognized again in ConvertByPrintLib, which
            // keeps it apart from a failed conversion.
            rc = static_cast<int32_t>(GW_NETERROR);
        } else {
            QXLOGIN login{};
            snprintf(login.userid, sizeof login.userid, "%s", conf.GwUser);
            long job = 0;
            rc = printlib.print(handle, file.c_str(), c, 4096, &login, doc, &job, 1, 0);
            if (rc < 0) {
                uint32_t u = static_cast<uint32_t>(rc);
                *reason += "Conversion failed!\n";
                if (u == 0x800705B4u) *reason += "The external Application did not respond.\n";
                char line[600];
                snprintf(line, sizeof line, "Filename: %s\nExitcode: %lx, ", file.c_str(),
                         static_cast<unsigned long>(u));
                *reason += line;
                // Facility 7 marks a wrapped system code. For 0x80070005 the upper half masks to 7
                // and the lower half is 5, giving "system error 5"; 0x800705B4 has the timeout
                // code 0x5B4 and gets its own text.
                if (((u >> 16) & 0x1FFF) == 7) {
                    // Windows system codes of the facility: their texts.
                    unsigned low = u & 0xFFFF;
                    *reason += low == 0x5B4 ? "This operation returned because the timeout period expired."
                                            : "system error " + std::to_string(low);
                    *reason += "\n";
                }
            }
        }
    }
    printlib.close(&handle);
    return rc;
}

// ---- running the converter program ------------------------------------------------

std::string faxroot_path(const char* rel) {
    // An unset and an empty FAXROOT are treated alike: the path is then relative to the working
    // directory, for example ./bin/conv_auto.
    const char* root = getenv("FAXROOT");
    return std::string(root && *root ? root : ".") + "/" + rel;
}

// The result of remove goes back to nftw, which stops at a nonzero value, so the first entry that
// cannot be removed ends the clearing.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

// Level 0 is the folder the walk started from, which has to stay.
int remove_inner(const char* path, const struct stat*, int, struct FTW* at) {
    return at->level > 0 ? remove(path) : 0;
}

void remove_tree(const std::string& dir) {
    // Depth first, because a folder can be removed only once it is empty. Links are not followed,
    // so a link is removed and its target is left alone.
    nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// What a folder holds, the folder itself kept.
void empty_dir(const std::string& dir) {
    nftw(dir.c_str(), remove_inner, 16, FTW_DEPTH | FTW_PHYS);
}

// The folder for the converters' own temporary files: one for the life of
// the gateway and emptied after every run, since the resident interpreter
// that a conversion reuses is told apart by it (a folder per run would
// start a fresh interpreter for every part and leave it idle).  Empty when
// it cannot be made.
const std::string& converter_tmp() {
    static std::string dir;
    // The folder is made at the first use. If that fails the name stays empty, and the next call
    // tries again.
    if (dir.empty()) {
        const char* t = getenv("TMPDIR");
        std::string pattern = std::string(t && *t ? t : "/tmp") + "/FPRconvXXXXXX";
        if (mkdtemp(pattern.data())) {
            dir = pattern;
            // Registered once, when the folder exists. Since the static string was set up before
            // this registration, the handler runs before the string is destroyed.
            atexit([] { remove_tree(converter_tmp()); });
        }
    }
    return dir;
}

// The number after "POOLID" in the converter's log, else -1.
long log_poolid(const std::string& log) {
    std::ifstream in(log);
    std::string word;
    while (in >> word) {
        if (word.size() > 127) word.resize(127);
        if (word == "POOLID") {
            // "POOLID 4711" gives 4711. If the number is not there yet or is no number, the failed
            // read may change id, so -1 is returned explicitly and the watcher looks again later.
            long id = -1;
            if (in >> id) return id;
            return -1;
        }
    }
    return -1;
}

// How a converter run ended.
struct Watch {
    int status = 0;    // as waitpid gives it
    bool over = false; // stopped past the page limit
    bool late = false; // stopped at the time limit
};

// Waits for the converter's end, which comes as an event on its process
// descriptor; in between, every tenth of a second, the running page count:
// the converter names its document in the log as soon as it made it.
// Past the page limit or the time limit the conversion is stopped.
Watch watch_converter(pid_t pid, const std::string& log, short pages, long* made) {
    Watch w;
    // Called through syscall, so no library wrapper is needed. If the kernel refuses, pidfd is -1
    // and the loop below falls back to sleeping and asking.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // The steady clock keeps the limit right when the system time is changed during a conversion.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(ConvertSeconds());
    for (;;) {
        pollfd p{pidfd, POLLIN, 0};
        int ready = pidfd >= 0 ? poll(&p, 1, 100) : poll(nullptr, 0, 100);
        if (ready < 0 && errno == EINTR) continue;
        // A ready descriptor means that the process has ended, so the blocking wait returns at
        // once. In all other rounds WNOHANG keeps the loop from hanging on a running converter.
        pid_t r = waitpid(pid, &w.status, ready > 0 ? 0 : WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        // After the kill only the end of the process is awaited; neither limit is tested again, so
        // the reason noted first stands.
        if (w.over || w.late) continue; // stopped: its end comes
        if (*made < 0) *made = log_poolid(log);
        // Counts the pages already in the target as well: with a limit of 100 and 60 pages before
        // this part, the converter is stopped once its own document has 41. If the server does not
        // answer, doc_pages gives 0 and the run goes on.
        if (*made > 0 && pages + doc_pages(static_cast<int>(*made)) > PageLimit()) {
            w.over = true;
        } else if (std::chrono::steady_clock::now() >= until) {
            w.late = true;
        } else {
            continue;
        }
        // The negative number addresses the process group, which psprcall sets up with the
        // converter as its leader.
        kill(-pid, SIGKILL);
    }
    if (pidfd >= 0) close(pidfd);
    return w;
}

} // namespace

int ConvertSeconds() {
    // The environment may shorten the limit (the tests do).
    const char* v = getenv("QX_GW_CONVERT_SECONDS");
    // Unset, zero, negative and non-numeric values all lead to the default of 600 seconds.
    int n = v ? atoi(v) : 0;
    return n > 0 ? n : 600;
}

// A configured value of zero or less means the default of 100 pages.
int PageLimit() {
    return conf.SG_GWMAXP > 0 ? conf.SG_GWMAXP : 100;
}

// Gives a name of ASCII letters, digits, dots and underscores with at most kMaxName characters.
// ProcessPart relies on this when it builds file names and messages from it.
std::string CleanPartName(const std::string& raw) {
    // The system's 8-bit code first, so that one character is one "_".
    std::vector<char> iso(raw.size() + 1);
    // The raw name stays in use when it is not valid UTF-8 or cannot be converted; each of its
    // foreign bytes then becomes one underscore.
    std::string name = raw;
    if (g_utf8_validate(raw.data(), static_cast<gssize>(raw.size()), nullptr) &&
        utf8_to_iso_string(raw.c_str(), iso.data(), iso.size(), "_"))
        name = iso.data();
    for (char& c : name)
        if (!(isascii(static_cast<unsigned char>(c)) && (isalnum(static_cast<unsigned char>(c)) || c == '.')))
            c = '_';
    // The cut is taken from the stem, so the extension still selects the converter: 250 characters
    // ending in .pdf become 196 of the stem plus ".pdf". A tail of more than 16 characters, dot
    // included, is not kept as an extension.
    if (name.size() > kMaxName) {
        size_t dot = name.rfind('.');
        std::string ext = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
        name = name.substr(0, kMaxName - ext.size()) + ext;
    }
    return name;
}

// Returns 1 when one of the configured expressions, separated by white space, matches. The name is
// compared in lower case, so an expression with capital letters would not match it.
int IgnoreFile(const std::string& name) {
    std::string l = lower(name);
    std::istringstream words(conf.SG_GWIATT[0] ? conf.SG_GWIATT : "\\.att$");
    std::string expr;
    while (words >> expr) {
        regex_t re;
        int rc = regcomp(&re, expr.c_str(), REG_NOSUB);
        if (rc) {
            char msg[256];
            regerror(rc, &re, msg, sizeof msg);
            TRACE(1, "ignore file expr. %s: %s\n", expr.c_str(), msg);
            // An expression that does not compile is traced and passed over; the others still
            // apply.
            continue;
        }
        bool hit = regexec(&re, l.c_str(), 0, nullptr, 0) == 0;
        regfree(&re);
        if (hit) return 1;
    }
    return 0;
}

// Makes an empty pool document for the gateway user. *doc is written only on success, so a
// caller's -1 survives a failure. An answer of zero or less is a refusal by the server, in
// contrast to a call without an answer.
uint32_t make_doc(int* doc) {
    char user[11];
    put(user, conf.GwUser);
    int n = -1;
    uint32_t rc = AlphaCall("a_mk_dok_1", [&](CLIENT* c) {
        int* r = a_mk_dok_1(user, c);
        if (r) n = *r;
        return r != nullptr;
    });
    if (rc) return rc;
    if (n <= 0) {
        TRACE(0, "a_mk_dok_1 failed.\n");
        return GW_FAILED;
    }
    *doc = n;
    return 0;
}

// Gives 0 for a failed call too. Where that difference matters, as in append_doc, doc_page_count
// is used directly.
int doc_pages(int doc) {
    int n = 0;
    return doc_page_count(doc, &n) ? n : 0;
}

// Copies all pages of src behind the first *pages pages of *doc. The source is left for the caller
// to delete, and *pages moves only when every page was copied.
uint32_t append_doc(int* doc, short* pages, int src) {
    int n = 0;
    if (!doc_page_count(src, &n)) return GW_NETERROR;
    for (int i = 1; i <= n; i++) {
        a_cp_page_i in{};
        put(in.userid, conf.GwUser);
        in.topf = 2;
        in.faxid = src;
        in.page = static_cast<short>(i);
        in.destfaxid = *doc;
        // With *pages at 3 and a source of two pages, the pages go to 4 and 5, and the count
        // becomes 5 at the end.
        in.destpage = static_cast<short>(*pages + i);
        bool copied = false;
        if (AlphaCall("a_cp_page_1", [&](CLIENT* c) {
                bool_t* r = a_cp_page_1(&in, c);
                if (r) copied = *r;
                return r != nullptr;
            }))
            return GW_NETERROR;
        if (!copied) {
            TRACE(0, "a_cp_page_1 failed.\n");
            return GW_FAILED;
        }
    }
    *pages = static_cast<short>(*pages + n);
    return 0;
}

// Cleanup that reports 0 even if the call fails, so it does not hide the error that led to it.
// Numbers of zero or less, such as the -1 for no document, are passed over.
uint32_t del_doc(int doc) {
    if (doc <= 0) return 0;
    a_del_dok_i in{};
    put(in.userid, conf.GwUser);
    in.topf = 2;
    in.faxid = doc;
    in.delentry = 1;
    AlphaCall("a_del_dok_1", [&](CLIENT* c) { return a_del_dok_1(&in, c) != nullptr; });
    return 0;
}

uint32_t Convert(GMimeMessage* msg, int net, int* doc, short* pages, std::string* reason) {
    uint32_t rc = 0;
    TRACE(2, "converting the mail for %s\n", Net2Str(net));
    // Only -1 asks for a new document; with another number the mail's pages are appended to that
    // one. If none can be made there is nothing to delete yet, hence the direct return.
    if (*doc == -1 && (rc = make_doc(doc))) {
        TRACE(0, "make_doc() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    ConvertContext ctx;
    ctx.net = net;
    ctx.doc = doc;
    ctx.pages = pages;
    ctx.reason = reason;
    rc = WalkBody(msg, &ctx);
    // Ignored parts are no error by themselves, but a mail of nothing else ends here: an HTML body
    // with a signature gives zero pages and is refused.
    if (!rc && *pages == 0) {
        malformed(reason);
        rc = GW_FAILED;
    } else if (!rc && *pages > PageLimit()) {
        *reason += kTooManyPages;
        rc = GW_FAILED;
    }
    // Takes away the pages of the parts that did succeed as well, so no partial fax remains. This
    // also holds for a document the caller passed in.
    if (rc) {
        del_doc(*doc);
        *doc = -1;
        TRACE(0, "Convert() failed: reason=%s\n", reason->c_str());
    }
    return rc;
}

// Runs the converter program with the file as its standard input and finds the document it made by
// the number in its log. The pages are appended to *doc and the converter's document is deleted,
// or it becomes *doc itself when there was none.
uint32_t psprcall(const std::string& file, const std::vector<std::string>& options, int* doc,
                  short* pages, std::string* reason) {
    TempFile log("FPR");
    if (!log.ok()) return SysError(errno);
    std::string prog = faxroot_path("bin/conv_auto");
    std::vector<std::string> argv = {prog};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-user", conf.GwUser, "-alphahost", conf.AlphaHost, "-logfile", log.path});
    std::string cmd;
    for (const std::string& a : argv)
        cmd += (cmd.empty() ? "" : " ") + a;
    TRACE(2, "cmd='%s <\"%s\"'\n", cmd.c_str(), file.c_str());
    int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return SysError(errno);
    // These pointers refer to the strings in argv, so argv must not be changed from here until the
    // program is started.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // The converter's own temporary files go to the gateway's folder for
    // them, emptied afterwards whatever became of the converter.
    const std::string& scratch = converter_tmp();
    if (scratch.empty()) {
        close(in);
        return SysError(errno);
    }
    std::vector<std::string> envs;
    // The old SETUSER and TMPDIR are left out rather than followed by a second entry, since a
    // lookup usually takes the first match.
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "SETUSER=", 8) != 0 && strncmp(*e, "TMPDIR=", 7) != 0) envs.push_back(*e);
    envs.push_back(std::string("SETUSER=") + conf.GwUser);
    envs.push_back("TMPDIR=" + scratch);
    std::vector<char*> envp;
    // Taken only after envs is complete, because a later push_back could move the strings.
    for (std::string& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The duplicate on descriptor 0 stays open in the program, while the original closes there
    // because of O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&fa, in, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that a stopped conversion ends whole.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group with the child's own number, which is what makes kill(-pid) reach
    // the converter and its helpers.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, and it takes the program by
    // path without searching for it.
    int err = posix_spawn(&pid, prog.c_str(), &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(in);
    if (err) {
        empty_dir(scratch);
        TRACE(0, "divir failed.\n");
        *reason += "divir failed.";
        return GW_FAILED;
    }
    long made = -1;
    Watch w = watch_converter(pid, log.path, *pages, &made);
    int status = w.status;
    bool over = w.over;
    // A short run may end before the watcher has read the log even once, so it is read again after
    // the end.
    if (made < 0) made = log_poolid(log.path);
    if (over || w.late) kill(-pid, SIGKILL); // what the converter started
    empty_dir(scratch);
    uint32_t rc = 0;
    // The two stops are tested before the exit status, since a killed converter would otherwise be
    // reported as a plain failure.
    if (over) {
        TRACE(0, "conversion stopped at %d pages.\n", PageLimit() + 1);
        *reason += kTooManyPages;
        rc = GW_FAILED;
    } else if (w.late) {
        TRACE(0, "conversion stopped after %d seconds.\n", ConvertSeconds());
        *reason += "divir failed.";
        rc = GW_FAILED;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        TRACE(0, "divir failed.\n");
        *reason += "divir failed.";
        rc = GW_FAILED;
    } else if (access(log.path.c_str(), R_OK) != 0) {
        TRACE(0, "can not open divir logfile(%s): %s.\n", log.path.c_str(), strerror(errno));
        *reason += "divir failed - no logfile.";
        rc = SysError(errno);
    } else if (made > 0) {
        if (*doc == -1) {
            *doc = static_cast<int>(made);
        } else if ((rc = append_doc(doc, pages, static_cast<int>(made)))) {
            TRACE(0, "append_doc() failed: %s\n", ErrObj(rc).GetStr());
        }
    }
    // Runs after failed and stopped conversions too, so a half-made document does not stay in the
    // pool. When the converter's document was taken over as *doc the numbers are equal, and it is
    // kept.
    if (made > 0 && made != *doc) del_doc(static_cast<int>(made));
    return rc;
}

namespace {

using Target = uint32_t (*)(const std::string& ext, const std::string& file, int* doc, short* pages,
                            bool utf8, std::string* reason);

// The preprocessing, then the target's conversion; a file the
// preprocessing made goes afterwards.
uint32_t by_target(int net, const std::vector<std::string>& exts, const char* target,
                   const std::string& file, const std::string& ext, int* doc, short* pages, bool utf8,
                   std::string* reason, Target convert) {
    // They start as the part itself, and Preprocess may put another extension and another file in
    // their place.
    std::string e = ext, f = file;
    uint32_t rc = Preprocess(net, exts, ext, file, &e, &f, reason);
    if (!rc) {
        rc = convert(e, f, doc, pages, utf8, reason);
        // The converters answer GW_TBI for an extension they do not handle. It is turned into text
        // and a plain failure here, naming the type after preprocessing.
        if (rc == GW_TBI) {
            TRACE(0, "unsupported (%s).\n", e.c_str());
            *reason += "File type ." + e + " is unsupported for target " + target + ".\n";
            rc = GW_FAILED;
        }
    }
    // Only a file made by the preprocessing is removed, after a failure as well; the original
    // belongs to the caller.
    if (f != file) unlink(f.c_str());
    return rc;
}

} // namespace

// The order of the tests makes the choice: ps, pcl and pdf go to the converter program, tiff and
// tif to cvt_tif. Text uses the program only without the print library. What is left, a doc for
// instance, needs the library and is unsupported without it.
uint32_t ConvertForFax(const std::string& file, const std::string& ext, int* doc, short* pages,
                       bool utf8, std::string* reason) {
    return by_target(NT_FAX, {"ps", "pcl", "pdf", "tiff", "tif", "txt"}, "fax", file, ext, doc, pages,
                     utf8, reason,
                     [](const std::string& e, const std::string& f, int* d, short* p, bool u,
                        std::string* r) -> uint32_t {
                         if (e == "ps") return psprcall(f, {"-postscript"}, d, p, r);
                         if (e == "pcl") return psprcall(f, {"-pcl"}, d, p, r);
                         // A PDF is pages already: the interpreter renders it, with
                         // or without the printing component, whose office program
                         // opens documents to print them and not every PDF.
                         if (e == "pdf") return psprcall(f, {"-pdf"}, d, p, r);
                         if (e == "txt" && !PrintLibLoaded())
                             return u ? psprcall(f, {"-ascii", "-charset", "english_us.utf-8"}, d, p, r)
                                      : psprcall(f, {"-ascii"}, d, p, r);
                         if (e == "tiff" || e == "tif") return cvt_tif(f, d, p, r);
                         if (PrintLibLoaded()) return ConvertByPrintLib(f, d, p, r);
                         return GW_TBI;
                     });
}

// Only text can be sent as telex; what Preprocess cannot bring to txt ends as an unsupported type.
// The UTF-8 flag is not passed on.
uint32_t ConvertForTelex(const std::string& file, const std::string& ext, int* doc, short* pages,
                         std::string* reason) {
    return by_target(NT_TELEX, {"txt"}, "telex", file, ext, doc, pages, false, reason,
                     [](const std::string& e, const std::string& f, int* d, short* p, bool,
                        std::string* r) -> uint32_t {
                         return e == "txt" ? psprcall(f, {"-telex"}, d, p, r) : GW_TBI;
                     });
}

// Sound files are handled in this process by cvt_wav, while text goes through the converter
// program.
uint32_t ConvertForVoice(const std::string& file, const std::string& ext, int* doc, short* pages,
                         std::string* reason) {
    return by_target(NT_VOICE, {"wav", "txt"}, "voice", file, ext, doc, pages, false, reason,
                     [](const std::string& e, const std::string& f, int* d, short* p, bool,
                        std::string* r) -> uint32_t {
                         if (e == "wav") return cvt_wav(f, d, p, r);
                         return e == "txt" ? psprcall(f, {"-voice"}, d, p, r) : GW_TBI;
                     });
}

// No type is accepted, so nothing is preprocessed or stored, and the message has the wording
// by_target uses for the other targets.
uint32_t ConvertForVideo(const std::string&, const std::string& ext, int*, short*, std::string* reason) {
    *reason += "File type ." + ext + " is unsupported for target video.\n";
    return GW_FAILED;
}

uint32_t ConvertForSms(const std::string& file, const std::string& ext, int* doc, short* pages,
                       std::string* reason) {
    return by_target(NT_SMS, {"txt"}, "sms", file, ext, doc, pages, false, reason,
                     [](const std::string& e, const std::string& f, int* d, short* p, bool,
                        std::string* r) -> uint32_t {
                         return e == "txt" ? psprcall(f, {"-sms"}, d, p, r) : GW_TBI;
                     });
}

// Returns 1 when the library is ready for use. A file that is not there is an ordinary setup and
// leaves no trace. Since the record is reset first, a library loaded earlier has to be released
// with FreePrintLib beforehand.
int LoadPrintLib() {
    std::string path = faxroot_path("lib/qxprlib.so");
    printlib = PrintLib{};
    if (access(path.c_str(), F_OK) != 0) return 0;
    QxprComponent c;
    std::string missing, error;
    printlib.loaded = qxpr_load(path.c_str(), &c, &missing, &error);
    if (!c.module) {
        TRACE(1, "can not load %s: %s\n", path.c_str(), error.c_str());
        return 0;
    }
    // The handle is kept even when loading was not complete, so that FreePrintLib can release the
    // module; PrintLibLoaded is still false then.
    printlib.module = c.module;
    printlib.open = c.open;
    printlib.close = c.close;
    printlib.print = c.print;
    return printlib.loaded ? 1 : 0;
}

void FreePrintLib() {
    OSDLLFree(printlib.module);
    // Resetting the record turns PrintLibLoaded false, so no conversion goes to entry points of
    // the released module.
    printlib = PrintLib{};
}

bool PrintLibLoaded() {
    return printlib.loaded;
}

// Prints into a document of its own and appends that afterwards, so a failed print leaves *doc as
// it was.
uint32_t ConvertByPrintLib(const std::string& file, int* doc, short* pages, std::string* reason) {
    int made = -1;
    uint32_t rc = make_doc(&made);
    if (rc) {
        TRACE(0, "make_doc() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    int32_t r = PrintToDoc(file, made, reason);
    // Tested before the sign, so that a lost connection is passed on as such and not as a failed
    // conversion.
    if (static_cast<uint32_t>(r) == GW_NETERROR)
        rc = GW_NETERROR;
    else if (r < 0)
        rc = GW_FAILED;
    else if ((rc = append_doc(doc, pages, made)))
        TRACE(0, "append_doc() failed: %s\n", ErrObj(rc).GetStr());
    // The print call is not watched for its page count as the converter program is, so the limit
    // is tested once the pages are there.
    if (!rc && *pages > PageLimit()) {
        *reason += kTooManyPages;
        rc = GW_FAILED;
    }
    del_doc(made);
    return rc;
}

namespace {

// The pages of a TIFF file as libtiff walks its directories: how many
// there are, and whether the chain announces one more that cannot be read
// (the file is damaged there, a cut file among them).  False when the file
// does not open or a page claims more than 10,000 x 20,000 pixels (A4 at
// 1200 dpi fits): such a file is refused before it is read.
struct TiffShape {
    int pages = 0;
    bool damaged = false;
};

bool tiff_shape(const std::string& file, TiffShape* shape) {
    // The libtiff handlers are process-wide, so they are silenced only for this walk and put back
    // before returning.
    TIFFErrorHandler oldErr = TIFFSetErrorHandler(nullptr), oldWarn = TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(file.c_str(), "r");
    bool ok = t != nullptr;
    while (ok && shape->pages < 999) {
        // The zeros matter: a page without a size tag keeps them and fails the range test.
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        ok = w > 0 && h > 0 && w <= 10000 && h <= 20000;
        if (ok) shape->pages++;
        // The last directory ends the walk as a sound file. Only when another one is announced and
        // cannot be read is the file marked as damaged, with ok still true so that cvt_tif can
        // name the page.
        if (!ok || TIFFLastDirectory(t)) break;
        if (!TIFFReadDirectory(t)) {
            shape->damaged = true;
            break;
        }
    }
    if (t) TIFFClose(t);
    TIFFSetErrorHandler(oldErr);
    TIFFSetWarningHandler(oldWarn);
    return ok;
}

void unreadable_page(int page, std::string* reason) {
    *reason += page == 1 ? std::string("The gateway can not read your tiff file.\n")
                         : "The gateway can not read page " + std::to_string(page) + " of your tiff file.\n";
}

} // namespace

// Stores the TIFF pages directly in *doc, without a document in between. The shape is tested
// first, so an oversized or damaged file is refused before a page is decoded or stored.
uint32_t cvt_tif(const std::string& file, int* doc, short* pages, std::string* reason) {
    int verdict = 0;
    TiffShape shape;
    if (!tiff_shape(file, &shape)) {
        *reason += "The gateway can not handle your tiff file (no pages or pages too large).\n";
        return GW_FAILED;
    }
    // Only pages there are end the file: a page that cannot be read fails
    // it, rather than a fax of the pages before it.
    if (shape.damaged) {
        TRACE(0, "cvt_tif: the file is damaged after page %d\n", shape.pages);
        // The pages counted so far were readable, so after two good ones the message names page 3.
        unreadable_page(shape.pages + 1, reason);
        return GW_FAILED;
    }
    uint32_t rc = TiffLibOk(file.c_str(), &verdict);
    if (rc) {
        TRACE(0, "TiffLibOk() failed: %s\n", ErrObj(rc).GetStr());
        *reason += "The gateway can not read your tiff file.\n";
        return rc;
    }
    TRACE(2, "cvt_tif: TiffLibOk returns TiffRet= %d\n", verdict);
    if (verdict == 0) {
        *reason += "The gateway can not handle your tiff file. "
                   "This maybe because you are using the wang image editor "
                   "and you have unsaved annotations.\n ";
        return GW_FAILED;
    }
    // The pages go straight behind the document's: a failing file fails the
    // whole conversion, which takes the document away.
    if (*doc == -1 && (rc = make_doc(doc))) {
        TRACE(0, "make_doc() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // Counted apart from *pages, which stays fixed during the loop because the page numbers are
    // computed from it.
    int stored = 0;
    for (int i = 1; i <= shape.pages && !rc; i++) {
        // The running count: one page past the limit ends the file.
        if (*pages + stored >= PageLimit() + 1) {
            *reason += kTooManyPages;
            rc = GW_FAILED;
            break;
        }
        // A copy, because the reader takes the number by pointer and the loop must keep its own.
        // The four texts it can return are not used and share one buffer.
        int pagenr = i;
        char text[128];
        Bitmap* bm = bm_CreateBitmapFromTiffFileM(file.c_str(), &pagenr, text, text, text, text, sizeof text);
        if (!bm) {
            TRACE(0, "create bitmap failed (page %d, error %d): %s\n", i, bm_errno,
                  ErrObj(SysError(bm_errno)).GetStr());
            unreadable_page(i, reason);
            rc = GW_FAILED;
            break;
        }
        TRACE(3, "cvt_tif: habe bm, TiffRet= %d\n", verdict);
        // Only verdicts 2 and 3 are scaled, both to a width of 1728. Verdict 2 keeps the
        // proportions: 2480 x 3508 becomes 3508 * 1728 / 2480 = 2444 lines. Verdict 3 has the
        // fixed height 2290.
        if (verdict == 2 || verdict == 3) {
            int height = verdict == 2 ? static_cast<int>(static_cast<long>(bm->height) * 1728 / bm->width) : 2290;
            Bitmap* scaled = bm_CreateScaledBitmap(bm, 1728, height, 0);
            // The source bitmap is released before the result is tested, so it is freed when
            // scaling fails as well.
            bm_DeleteBitmap(bm);
            bm = scaled;
            if (!bm) {
                *reason += "The gateway can not handle your tiff file (conversion error in ScaleBitmap).\n";
                rc = GW_FAILED;
                break;
            }
            TRACE(3, "cvt_tif: bmconv ok, width=%d\n", bm->width);
        }
        CompBitmap* cbm = bm_CreateCompBitmapFromBitmap(bm);
        bm_DeleteBitmap(bm);
        if (!cbm) {
            // ENOMEM stands in when no error number was set, so that the failure does not return
            // 0.
            rc = SysError(bm_errno ? bm_errno : ENOMEM);
            TRACE(0, "create compressed bitmap failed: %s\n", ErrObj(rc).GetStr());
            break;
        }
        rc = put_page(*doc, *pages + i, 0, cbm->data, static_cast<size_t>(cbm->length));
        bm_DeleteCompBitmap(cbm);
        if (!rc) stored++;
    }
    *pages = static_cast<short>(*pages + stored);
    return rc;
}

// Turns a WAV file into one page of raw sound data. The file is converted into a temporary file
// first and goes to the pool only when that succeeded.
uint32_t cvt_wav(const std::string& file, int* doc, short* pages, std::string* reason) {
    TRACE(2, "processing wav Attachment ...\n");
    TempFile voc("VOC"), gsm("GSM");
    if (!voc.ok() || !gsm.ok()) return SysError(errno);
    FILE* in = fopen(file.c_str(), "rb");
    FILE* out = in ? fopen(voc.path.c_str(), "wb") : nullptr;
    // Covers both files: when the input could not be opened, the output was not tried and is null
    // too.
    if (!out) {
        uint32_t rc = SysError(errno);
        TRACE(0, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        if (in) fclose(in);
        return rc;
    }
    // Offset 20 holds the low byte of the format tag in the usual WAV header, and 0x31 is GSM
    // 6.10. A file too short for it leaves -1 and goes to wav2raw, which judges it.
    int tag = -1;
    if (fseek(in, 20, SEEK_SET) == 0) tag = fgetc(in);
    rewind(in);
    uint32_t rc = 0;
    if (tag == 0x31) {
        TRACE(2, "wav-file is GSM6.10 coded, converting ...\n");
        FILE* mid = fopen(gsm.path.c_str(), "w+b");
        if (!mid) {
            rc = SysError(errno);
        } else {
            int r = gsm2wav16(in, mid);
            if (r) {
                TRACE(0, "gsm2wav16() failed: err = %ld\n", static_cast<long>(r));
                rc = GW_FAILED;
            } else {
                // Needed between writing and reading the same stream; it also lets wav2raw begin
                // at the header.
                rewind(mid);
                if ((r = wav2raw(mid, out))) {
                    TRACE(0, "wav2raw() failed: err = %ld\n", static_cast<long>(r));
                    rc = GW_FAILED;
                }
            }
            fclose(mid);
            TRACE(2, "conversion done.\n");
        }
        if (rc) *reason += "WAV file corrupted or no G.711 u-law.\n";
    } else {
        int r = wav2raw(in, out);
        if (r) {
            rc = GW_FAILED;
            *reason += r == 2 ? std::string("WAV file corrupted or no G.711 u-law.\n")
                              : "wav error " + std::to_string(r) + "\n";
        }
    }
    fclose(in);
    // Closing writes out the rest of the buffer, so it must succeed before the file is read back
    // below. An earlier error keeps precedence.
    if (fclose(out) != 0 && !rc) rc = SysError(errno);
    if (rc) return rc;
    std::string data;
    {
        std::ifstream f(voc.path, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        data = s.str();
    }
    int made = -1;
    // A document of its own again, so *doc changes only in append_doc. From here on it is deleted
    // whatever the result.
    if ((rc = make_doc(&made))) return rc;
    if ((rc = put_page(made, 1, 14, data.data(), data.size())))
        TRACE(0, "put_page() failed: %s\n", ErrObj(rc).GetStr());
    else if ((rc = append_doc(doc, pages, made)))
        TRACE(0, "append_doc() failed: %s\n", ErrObj(rc).GetStr());
    del_doc(made);
    return rc;
}
