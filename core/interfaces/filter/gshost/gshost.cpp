#include "gshost.h"

#include <ghostscript/gdevdsp.h>
#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "escp2.h"
#include "resident.h"
#include "stream/devstream.h"

extern const char qx_jobops_ps[];
extern char** environ;

namespace {

constexpr size_t MAX_LIST = 1000;
constexpr size_t MAX_ENTRY = 29;
constexpr size_t MAX_TEXT = 127;
constexpr size_t MAX_LOGFILE = 1023;
constexpr size_t MAX_ASC = 32767;

// The operators hand over strings as the interpreter's text service does:
// up to the first zero byte.
std::string c_text(const std::string& v, size_t cap) {
    std::string s = v.substr(0, v.find('\0'));
    if (s.size() > cap) s.resize(cap);
    return s;
}

bool flag_value(const std::string& v, bool* out) {
    if (v != "0" && v != "1") return false;
    *out = v == "1";
    return true;
}

bool int_value(const std::string& v, long* out) {
    return ds_parse_int(v.c_str(), out);
}

void list_add(std::vector<std::string>& list, const std::string& v) {
    std::string e = c_text(v, MAX_ENTRY);
    if (list.size() < MAX_LIST && !e.empty()) list.push_back(e);
}

} // namespace

bool fax_apply_record(FaxJobState& st, const std::string& key, const std::string& value) {
    long n = 0;
    bool f = false;
    struct IntField {
        const char* key;
        long* field;
        long lo, hi;
    } ints[] = {
        {"PAPER", &st.paper, 0, 9},
        {"PAPERID", &st.paperid, 0, 0x7fffffffL},
        {"DIAL_RETRY", &st.dial_retry, 0, 100},
        {"PRIORITY", &st.priority, 0, 100},
        {"ERROR_RETRY", &st.error_retry, 0, 99},
        {"INCOMING_ID", &st.incoming_id, 1, 0x7fffffffL},
    };
    for (auto& i : ints)
        if (key == i.key) {
            if (!int_value(value, &n) || n < i.lo || n > i.hi) return false;
            *i.field = n;
            return true;
        }
    struct FlagField {
        const char* key;
        bool* field;
    } flags[] = {
        {"TRACE", &st.trace},
        {"DELAYED", &st.delayed},
        {"TELEXMODE", &st.telexmode},
        {"TEMPORARY", &st.temporary},
        {"DELETE_AFTER_TRANSMISSION", &st.delete_after},
        {"LASTDOCPAGE", &st.lastdocpage},
        {"CUTPAGE", &st.cutpage},
        {"RESOLUTION", &st.fine},
    };
    for (auto& fl : flags)
        if (key == fl.key) {
            if (!flag_value(value, &f)) return false;
            *fl.field = f;
            return true;
        }
    struct TextField {
        const char* key;
        std::string* field;
        size_t cap;
    } texts[] = {
        {"COMMENT", &st.comment, MAX_TEXT},     {"USERNAME", &st.username, MAX_TEXT},
        {"ALPHAHOST", &st.alphahost, MAX_TEXT}, {"LOGFILE", &st.logfile, MAX_LOGFILE},
        {"SENDTIME", &st.sendtime, MAX_TEXT},
    };
    for (auto& t : texts)
        if (key == t.key) {
            *t.field = c_text(value, t.cap);
            return true;
        }
    if (key == "PHONE") {
        list_add(st.phones, value);
        return true;
    }
    if (key == "RECEIVERGROUP") {
        list_add(st.groups, value);
        return true;
    }
    if (key == "ATTACH_DOC") {
        if (!int_value(value, &n) || n <= 0) return false;
        if (st.attach.size() < MAX_LIST) st.attach.push_back(n);
        return true;
    }
    if (key == "ASC") {
        std::string s = c_text(value, MAX_ASC);
        st.text.append(s, 0, MAX_ASC - std::min(MAX_ASC, st.text.size()));
        return true;
    }
    if (key == "SIGN_AT" || key == "BARCODE_AT") {
        long x, y;
        if (!ds_parse_pos(value.c_str(), &x, &y)) return false;
        bool sign = key == "SIGN_AT";
        (sign ? st.sign_set : st.barcode_set) = true;
        (sign ? st.sign_x : st.barcode_x) = x;
        (sign ? st.sign_y : st.barcode_y) = y;
        return true;
    }
    if (key == "SPECIAL_BARCODE") {
        // "x y text"
        size_t b1 = value.find(' ');
        size_t b2 = b1 == std::string::npos ? b1 : value.find(' ', b1 + 1);
        long x, y;
        if (b2 == std::string::npos || !ds_parse_pos(value.substr(0, b2).c_str(), &x, &y))
            return false;
        std::string text = c_text(value.substr(b2 + 1), MAX_ENTRY);
        if (st.specials.size() < MAX_LIST && !text.empty()) st.specials.push_back({text, x, y});
        return true;
    }
    return false;
}

void fax_read_env_defaults(FaxJobState& st) {
    auto text = [](const char* name, std::string* out, size_t cap) {
        const char* v = getenv(name);
        if (!v) return false;
        std::string s = v;
        size_t p = s.rfind('\n');
        if (p != std::string::npos) s.resize(p);
        p = s.rfind('\r');
        if (p != std::string::npos) s.resize(p);
        *out = s.substr(0, cap);
        return true;
    };
    auto number = [&](const char* name, long* out) {
        std::string s;
        if (text(name, &s, 64)) *out = strtol(s.c_str(), nullptr, 10);
    };
    auto flag = [&](const char* name, bool* out) {
        std::string s;
        if (text(name, &s, 64)) *out = !s.empty() && s[0] == '1';
    };
    number("QX_PAPER", &st.paper);
    if (st.paper < 0 || st.paper > 9) // the stream carries forms 0..9 only
        st.paper = 0;
    number("QX_PAPERID", &st.paperid);
    flag("QX_TRACE", &st.trace);
    flag("QX_DELAYED", &st.delayed);
    number("QX_DIAL_RETRY", &st.dial_retry);
    number("QX_PRIORITY", &st.priority);
    number("QX_ERROR_RETRY", &st.error_retry);
    text("QX_COMMENT", &st.comment, MAX_TEXT);
    std::string s;
    if (text("QX_PHONE", &s, MAX_ENTRY) && !s.empty() && st.phones.size() < MAX_LIST)
        st.phones.push_back(s);
    if (text("QX_RECEIVERGROUP", &s, MAX_ENTRY) && !s.empty() && st.groups.size() < MAX_LIST)
        st.groups.push_back(s);
    text("QX_USERNAME", &st.username, MAX_TEXT);
    text("QX_ALPHAHOST", &st.alphahost, MAX_TEXT);
    text("QX_LOGFILE", &st.logfile, MAX_LOGFILE);
    number("QX_INCOMING_ID", &st.incoming_id);
    flag("QX_CUTPAGE", &st.cutpage);
    flag("QX_SEND_RESOLUTION", &st.fine);
    text("QX_SENDTIME", &st.sendtime, MAX_TEXT);
}

void fax_write_page(FILE* out, FaxJobState& st, const unsigned char* image, int width, int height,
                    int raster) {
    ds_put_ascii(out, st.text.data(), st.text.size());
    st.text.clear();
    ds_put_binary_header(out, width, height);
    int stride = (width + 7) / 8;
    if (width % 8 == 0 && raster == stride) {
        // The fax widths fill whole bytes and the display packs their rows
        // without padding: the page goes out as it lies.
        ds_put_bytes(out, image, static_cast<size_t>(stride) * height);
    } else {
        // Rows padded to the display's alignment, or a last byte with bits
        // beyond the width: the rows are packed and those bits cleared.
        unsigned char last_mask =
            width % 8 ? static_cast<unsigned char>(0xff << (8 - width % 8)) : 0xff;
        std::vector<unsigned char> rows(static_cast<size_t>(stride) * height);
        for (int y = 0; y < height; ++y) {
            unsigned char* row = rows.data() + static_cast<size_t>(y) * stride;
            memcpy(row, image + static_cast<size_t>(y) * raster, stride);
            row[stride - 1] &= last_mask;
        }
        ds_put_bytes(out, rows.data(), rows.size());
    }
    ds_put_flag(out, "TRACE", st.trace);
    ds_put_text(out, "USERNAME", st.username.c_str());
    ds_put_text(out, "ALPHAHOST", st.alphahost.c_str());
    ds_put_text(out, "LOGFILE", st.logfile.c_str());
    ds_put_flag(out, "TEMPORARY", st.temporary);
    ds_put_flag(out, "TELEXMODE", st.telexmode);
    ds_put_int(out, "PAPERID", st.paperid);
    ds_put_int(out, "PAPER", st.paper);
    if (st.sign_set) ds_put_pos(out, "SIGN_AT", st.sign_x, st.sign_y);
    if (st.barcode_set) ds_put_pos(out, "BARCODE_AT", st.barcode_x, st.barcode_y);
    st.sign_set = st.barcode_set = false;
    for (auto& s : st.specials) {
        ds_put_text(out, "SPECIAL_BARCODE", s.text.c_str());
        ds_put_pos(out, "SPECIAL_BARCODE_AT", s.x, s.y);
    }
    st.specials.clear();
    for (long d : st.attach)
        ds_put_int(out, "ATTACH_DOC", d);
    st.attach.clear();
    ds_put_flag(out, "CUTPAGE", st.cutpage);
    ds_put_int(out, "INCOMING_ID", st.incoming_id);
    ds_put_flag(out, "RESOLUTION", st.fine);
    for (const char* k : {"END_PAGE", "INIT_SPECIAL_BARCODE", "INIT_ATTACH_DOC"})
        ds_put_int(out, k, 1);
    ++st.page_count;
    if (st.lastdocpage) {
        fax_write_document(out, st);
        st.page_count = 0;
        st.text.clear();
        st.lastdocpage = false;
    }
}

void fax_write_document(FILE* out, FaxJobState& st) {
    ds_put_text(out, "COMMENT", st.comment.c_str());
    for (auto& p : st.phones)
        ds_put_text(out, "PHONE", p.c_str());
    for (auto& g : st.groups)
        ds_put_text(out, "RECEIVERGROUP", g.c_str());
    st.phones.clear();
    st.groups.clear();
    ds_put_flag(out, "DELETE_AFTER_TRANSMISSION", st.delete_after);
    if (!st.sendtime.empty()) {
        ds_put_text(out, "SENDTIME", st.sendtime.c_str());
        ds_put_int(out, "DELAYED", 0);
    } else {
        ds_put_flag(out, "DELAYED", st.delayed);
    }
    ds_put_int(out, "DIAL_RETRY", st.dial_retry);
    ds_put_int(out, "ERROR_RETRY", st.error_retry);
    ds_put_int(out, "PRIORITY", st.priority);
    ds_put_flag(out, "SEND_RESOLUTION", st.fine);
    for (const char* k :
         {"END_DOC", "INIT_PHONE", "INIT_RECEIVERGROUP", "INIT_SPECIAL_BARCODE", "INIT_ATTACH_DOC"})
        ds_put_int(out, k, 1);
}

const char* fax_error_name(int code) {
    static const char* const names[] = {
        "unknownerror",      "dictfull",          "dictstackoverflow", "dictstackunderflow",
        "execstackoverflow", "interrupt",         "invalidaccess",     "invalidexit",
        "invalidfileaccess", "invalidfont",       "invalidrestore",    "ioerror",
        "limitcheck",        "nocurrentpoint",    "rangecheck",        "stackoverflow",
        "stackunderflow",    "syntaxerror",       "timeout",           "typecheck",
        "undefined",         "undefinedfilename", "undefinedresult",   "unmatchedmark",
        "VMerror",           "invalidcontext",    "undefinedresource"};
    if (code == -100) return "fatal error";
    if (code <= -1 && code >= -27) return names[-code - 1];
    return "unknown error";
}

namespace {

// ---- the run ---------------------------------------------------------------------

// The interpreter's library is loaded when an interpreter starts in this
// process: a document that a resident interpreter runs does not pay for
// loading it and the libraries it needs in the caller.
struct GsApi {
    decltype(&::gsapi_add_control_path) add_control_path;
    decltype(&::gsapi_delete_instance) delete_instance;
    decltype(&::gsapi_exit) exit;
    decltype(&::gsapi_init_with_args) init_with_args;
    decltype(&::gsapi_new_instance) new_instance;
    decltype(&::gsapi_register_callout) register_callout;
    decltype(&::gsapi_remove_control_path) remove_control_path;
    decltype(&::gsapi_run_file) run_file;
    decltype(&::gsapi_run_string) run_string;
    decltype(&::gsapi_run_string_begin) run_string_begin;
    decltype(&::gsapi_run_string_continue) run_string_continue;
    decltype(&::gsapi_run_string_end) run_string_end;
    decltype(&::gsapi_run_string_with_length) run_string_with_length;
    decltype(&::gsapi_set_arg_encoding) set_arg_encoding;
    decltype(&::gsapi_set_stdio) set_stdio;
};
GsApi gs;

bool load_gsapi() {
    static bool loaded = false;
    if (loaded) return true;
    void* lib = dlopen(QX_GS_SONAME, RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        fprintf(stderr, "gs: %s\n", dlerror());
        return false;
    }
    struct {
        const char* name;
        void** fn;
    } table[] = {
        {"gsapi_add_control_path", reinterpret_cast<void**>(&gs.add_control_path)},
        {"gsapi_delete_instance", reinterpret_cast<void**>(&gs.delete_instance)},
        {"gsapi_exit", reinterpret_cast<void**>(&gs.exit)},
        {"gsapi_init_with_args", reinterpret_cast<void**>(&gs.init_with_args)},
        {"gsapi_new_instance", reinterpret_cast<void**>(&gs.new_instance)},
        {"gsapi_register_callout", reinterpret_cast<void**>(&gs.register_callout)},
        {"gsapi_remove_control_path", reinterpret_cast<void**>(&gs.remove_control_path)},
        {"gsapi_run_file", reinterpret_cast<void**>(&gs.run_file)},
        {"gsapi_run_string", reinterpret_cast<void**>(&gs.run_string)},
        {"gsapi_run_string_begin", reinterpret_cast<void**>(&gs.run_string_begin)},
        {"gsapi_run_string_continue", reinterpret_cast<void**>(&gs.run_string_continue)},
        {"gsapi_run_string_end", reinterpret_cast<void**>(&gs.run_string_end)},
        {"gsapi_run_string_with_length", reinterpret_cast<void**>(&gs.run_string_with_length)},
        {"gsapi_set_arg_encoding", reinterpret_cast<void**>(&gs.set_arg_encoding)},
        {"gsapi_set_stdio", reinterpret_cast<void**>(&gs.set_stdio)},
    };
    for (auto& t : table)
        if (!(*t.fn = dlsym(lib, t.name))) {
            fprintf(stderr, "gs: %s: %s\n", QX_GS_SONAME, t.name);
            return false;
        }
    return loaded = true;
}

struct Device {
    const char* name;
    const char* geometry;
    const char* resolution;
    bool only555;
    int printer = 0; // the ESC/P2 printers of the 261 build: 1 stylus, 2 stylusc
};
const Device devices[] = {
    {"quorixhigh", "-g1728x2287", "-r203.3x195.5", false},
    {"quorixlow", "-g1728x1143", "-r203.3x97.75", false},
    {"quorixpcl", "-g1728x2287", "-r203.3x195.5", true},
    {"stylus", "-g6120x8424", "-r720", false, 1},
    {"stylusc", "-g6120x7920", "-r720", false, 2},
};

struct Host {
    int revision = 555;
    FaxJobState st;
    std::string marker;
    // device
    bool opened = false;
    FILE* stream = nullptr;
    pid_t pagebuild = -1;
    unsigned char* image = nullptr;
    int width = 0, height = 0, raster = 0;
    // the ESC/P2 printers: their settings and output file
    Escp2Device printer;
    std::string printer_file;
    FILE* printer_out = nullptr;
    // standard output of the interpreter
    std::string out;
    bool in_value = false;
    std::string rec_key;
    size_t rec_len = 0;
    // The interpreter was started without its collector; the prologue
    // turns it on.
    bool enable_gc = false;
    // A resident's start: the device's opening waits for the document's
    // process, and the start's output is kept for it.
    bool resident_start = false, open_pending = false;
    std::string start_out, start_err;
};

void start_pagebuild(Host& h) {
    const char* root = getenv("FAXROOT");
    std::string path = root ? std::string(root) + "/etc/postscript/pagebuild" : "./pagebuild";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // Room for about two fine pages: the interpreter renders the next page
    // while pagebuild compresses and stores the last one.  The system's
    // limit may allow less; the default then stays.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    int rc = posix_spawn(&h.pagebuild, path.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[0]);
    if (rc != 0) {
        fprintf(stderr, "gs: cannot start %s: %s\n", path.c_str(), strerror(rc));
        close(fds[1]);
        h.pagebuild = -1;
        return;
    }
    h.stream = fdopen(fds[1], "wb");
}

int device_open(Host& h) {
    if (h.printer.kind) {
        h.printer_out = h.printer_file == "-" ? stdout : fopen(h.printer_file.c_str(), "wb");
        if (!h.printer_out) fprintf(stderr, "gs: cannot open %s\n", h.printer_file.c_str());
        return h.printer_out ? 0 : -1;
    }
    if (h.revision == 555) fax_read_env_defaults(h.st);
    start_pagebuild(h);
    return 0;
}

int dsp_open(void* handle, void*) {
    Host& h = *static_cast<Host*>(handle);
    // A device reopened by setpagedevice goes on writing into the stream
    // of the run: one pagebuild per job.
    if (h.opened) return 0;
    h.opened = true;
    if (h.resident_start) {
        h.open_pending = true;
        return 0;
    }
    return device_open(h);
}
int dsp_nothing(void*, void*) {
    return 0;
}
int dsp_presize(void* handle, void*, int, int, int, unsigned int) {
    static_cast<Host*>(handle)->image = nullptr;
    return 0;
}
int dsp_size(void* handle, void*, int width, int height, int raster, unsigned int,
             unsigned char* pimage) {
    Host& h = *static_cast<Host*>(handle);
    h.width = width;
    h.height = height;
    h.raster = raster;
    h.image = pimage;
    return 0;
}
int dsp_page(void* handle, void*, int, int) {
    Host& h = *static_cast<Host*>(handle);
    if (!h.image) return 0;
    if (h.printer.kind) {
        escp2_print_page(h.printer_out, h.printer, h.image, h.width, h.height, h.raster);
        return 0;
    }
    fax_write_page(h.stream, h.st, h.image, h.width, h.height, h.raster);
    return 0;
}

display_callback dsp_callback = {sizeof(display_callback),
                                 DISPLAY_VERSION_MAJOR,
                                 DISPLAY_VERSION_MINOR,
                                 dsp_open,
                                 dsp_nothing,
                                 dsp_nothing,
                                 dsp_presize,
                                 dsp_size,
                                 dsp_nothing,
                                 dsp_page,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};

int callout(void*, void* handle, const char* device, int id, int size, void* data) {
    if (!device || strcmp(device, "display") != 0 || id != DISPLAY_CALLOUT_GET_CALLBACK ||
        size < static_cast<int>(sizeof(gs_display_get_callback_t)))
        return -1;
    auto* cb = static_cast<gs_display_get_callback_t*>(data);
    cb->callback = &dsp_callback;
    cb->caller_handle = handle;
    return 0;
}

void pass_through(Host& h, const std::string& s) {
    if (h.resident_start) {
        h.start_out += s;
        return;
    }
    if (!s.empty()) fwrite(s.data(), 1, s.size(), stdout);
    fflush(stdout);
}

int on_start_stderr(void* handle, const char* str, int len) {
    static_cast<Host*>(handle)->start_err.append(str, len);
    return len;
}

// The interpreter's standard output: records of the operators (they start
// with the run's marker) go into the job state, the rest is the job's own
// output and goes on to our standard output.
int on_stdout(void* handle, const char* str, int len) {
    Host& h = *static_cast<Host*>(handle);
    h.out.append(str, len);
    for (;;) {
        if (h.in_value) {
            if (h.out.size() < h.rec_len) break;
            std::string value = h.out.substr(0, h.rec_len);
            h.out.erase(0, h.rec_len);
            h.in_value = false;
            fax_apply_record(h.st, h.rec_key, value);
            continue;
        }
        size_t m = h.out.find(h.marker);
        if (m == std::string::npos) {
            // Keep only a tail that may be the start of a marker.
            size_t keep = 0;
            for (size_t k = std::min(h.out.size(), h.marker.size() - 1); k > 0; --k)
                if (h.out.compare(h.out.size() - k, k, h.marker, 0, k) == 0) {
                    keep = k;
                    break;
                }
            pass_through(h, h.out.substr(0, h.out.size() - keep));
            h.out.erase(0, h.out.size() - keep);
            break;
        }
        pass_through(h, h.out.substr(0, m));
        h.out.erase(0, m);
        size_t nl = h.out.find('\n');
        if (nl == std::string::npos) break;
        std::string head = h.out.substr(h.marker.size(), nl - h.marker.size());
        h.out.erase(0, nl + 1);
        size_t blank = head.rfind(' ');
        long n = -1;
        if (blank == std::string::npos || !ds_parse_int(head.c_str() + blank + 1, &n) || n < 0)
            continue; // not a record of ours after all
        h.rec_key = head.substr(0, blank);
        h.rec_len = static_cast<size_t>(n);
        h.in_value = true;
    }
    return len;
}

std::string make_marker() {
    unsigned char r[8];
    if (getrandom(r, sizeof r, 0) != sizeof r)
        for (auto& b : r)
            b = static_cast<unsigned char>(random());
    std::string m = "\036QX";
    char hex[3];
    for (unsigned char b : r) {
        snprintf(hex, sizeof hex, "%02x", b);
        m += hex;
    }
    return m + " ";
}

long vmstatus_addend() {
    const char* v = getenv("VMSTATUS");
    if (!v) return 0;
    char* end;
    long n = strtol(v, &end, 10);
    return (end == v || *end) ? 0 : n;
}

std::string prologue(const Host& h) {
    std::string p = qx_jobops_ps;
    auto subst = [&p](const std::string& from, const std::string& to) {
        for (size_t at; (at = p.find(from)) != std::string::npos;)
            p.replace(at, from.size(), to);
    };
    // The marker without its trailing blank: the prologue adds the blank.
    subst("@MARK@", h.marker.substr(0, h.marker.size() - 1));
    subst("@DIALMAX@", h.revision == 261 ? "100" : "99");
    subst("@ERRMAX@", h.revision == 261 ? "9" : "99");
    subst("@GC@", h.enable_gc ? "0 vmreclaim" : "");
    subst("@VMSTATUS@", h.revision == 261
                            ? "/vmstatus { //QXvmstatus " + std::to_string(vmstatus_addend()) +
                                  " add } bind executeonly def"
                            : "");
    return p;
}

bool is_job_start(const char* a) {
    return a[0] != '-' || !strcmp(a, "-") || !strcmp(a, "--") || !strcmp(a, "-c") ||
           !strcmp(a, "-f") || !strncmp(a, "-f", 2) || !strcmp(a, "-+") || !strcmp(a, "-@");
}

// A file of the job made readable for the interpreter before it runs; a
// permit the library does not take ends the job with its reason.
int permit_job_file(void* inst, const char* path) {
    int code = gs.add_control_path(inst, GS_PERMIT_FILE_READING, path);
    if (code < 0) fprintf(stderr, "gs: %s could not be permitted (%d)\n", path, code);
    return code;
}

// The job part of the command line, as gs runs it: files in order, "-" for
// standard input, "-- file args..." for a file with its arguments.
int run_job(void* inst, int n, char** a) {
    int ec = 0;
    for (int k = 0; k < n; ++k) {
        std::string arg = a[k];
        if (arg == "-") {
            int code = gs.run_string_begin(inst, 0, &ec);
            char buf[65536];
            size_t got;
            while (code >= 0 && (got = fread(buf, 1, sizeof buf, stdin)) > 0) {
                code = gs.run_string_continue(inst, buf, static_cast<unsigned>(got), 0, &ec);
                if (code == gs_error_NeedInput) code = 0;
            }
            if (code >= 0) code = gs.run_string_end(inst, 0, &ec);
            if (code < 0) return code;
            continue;
        }
        if (arg == "--") {
            if (k + 1 >= n) return 0;
            std::string set = "userdict /ARGUMENTS [";
            for (int j = k + 2; j < n; ++j) {
                set += "(";
                for (const char* c = a[j]; *c; ++c) {
                    if (*c == '(' || *c == ')' || *c == '\\') set += '\\';
                    set += *c;
                }
                set += ") ";
            }
            set += "] put";
            int code = gs.run_string(inst, set.c_str(), 0, &ec);
            if (code < 0) return code;
            if (int permit = permit_job_file(inst, a[k + 1]); permit < 0) return permit;
            return gs.run_file(inst, a[k + 1], 0, &ec);
        }
        if (arg[0] == '-') {
            fprintf(stderr, "gs: %s after the first file is not taken\n", arg.c_str());
            return gs_error_undefined;
        }
        if (int permit = permit_job_file(inst, a[k]); permit < 0) return permit;
        int code = gs.run_file(inst, a[k], 0, &ec);
        if (code < 0) return code;
    }
    return 0;
}

// The interpreter's start arguments and where the job begins on the
// command line; exit >= 0: the command line is refused with that code.
struct Start {
    std::vector<std::string> args;
    const Device* dev = nullptr;
    int job = 1;
    int exit = -1;
};

Start plan_start(Host& h, int argc, char** argv) {
    Start s;
    std::vector<std::string> opts;
    const Device*& dev = s.dev;
    int revision = h.revision;
    int& i = s.job;
    for (; i < argc && !is_job_start(argv[i]); ++i) {
        std::string a = argv[i];
        if (a.rfind("-sDEVICE=", 0) == 0) {
            std::string name = a.substr(9);
            for (auto& d : devices)
                if (name == d.name) {
                    if ((d.only555 && revision != 555) || (d.printer && revision != 261)) {
                        fprintf(stderr, "gs: unknown device %s\n", d.name);
                        s.exit = 1;
                        return s;
                    }
                    dev = &d;
                }
            if (dev && name == dev->name) continue;
        }
        if (a == "-o" && i + 1 < argc) { // gs's short form of the output file
            opts.push_back("-sOutputFile=" + std::string(argv[++i]));
            continue;
        }
        // The job runs locked whatever the command line asks.
        if (a == "-dNOSAFER" || a == "-dSAFER" || a == "-dDELAYSAFER" || a == "-dWRITESYSTEMDICT")
            continue;
        opts.push_back(a);
    }
    std::vector<std::string>& args = s.args;
    args = {"gs", "-dNOSAFER", "-dWRITESYSTEMDICT", "-dNOPAUSE"};
    // The interpreter's start ends with a full collection of the garbage of
    // its own start-up files, about a tenth of the work of a one-page job,
    // and then turns the automatic collection on.  The host skips the first
    // part: the prologue turns the collection on, so the job runs with the
    // same collector and the start-up garbage (some 30 KB) waits for its
    // first round.  A command line that asks for no collection keeps it off.
    if (std::find(opts.begin(), opts.end(), "-dNOGC") == opts.end()) {
        args.push_back("-dNOGC");
        h.enable_gc = true;
    }
    if (dev && dev->printer) {
        h.printer.kind = dev->printer;
        h.printer_file = "-";
        for (auto& a : opts) {
            bool range_error = false;
            if (a.rfind("-sOutputFile=", 0) == 0) h.printer_file = a.substr(13);
            if (escp2_option(a, &h.printer, &range_error) && range_error) {
                fprintf(stderr, "Error: /rangecheck in %s\n", a.c_str());
                s.exit = 1;
                return s;
            }
        }
    }
    for (auto& a : opts) {
        bool range_error = false;
        Escp2Device props;
        if (dev && dev->printer && escp2_option(a, &props, &range_error))
            continue; // the printer's own properties, not the display's
        // Our devices have their own size and write into the stream only.
        if (dev && (a.rfind("-sOutputFile=", 0) == 0 || a.rfind("-dDisplay", 0) == 0 ||
                    a.rfind("-g", 0) == 0 || a.rfind("-r", 0) == 0 || a.rfind("-sDEVICE=", 0) == 0))
            continue;
        args.push_back(a);
    }
    if (dev) {
        args.push_back("-sDEVICE=display");
        args.push_back(dev->geometry);
        args.push_back(dev->resolution);
        // The printers get the page in colour, 8 bits each of R, G and B.
        unsigned colours = dev->printer
                               ? unsigned(DISPLAY_COLORS_RGB) | unsigned(DISPLAY_DEPTH_8)
                               : unsigned(DISPLAY_COLORS_NATIVE) | unsigned(DISPLAY_DEPTH_1);
        args.push_back("-dDisplayFormat=" + std::to_string(colours | unsigned(DISPLAY_ALPHA_NONE) |
                                                           unsigned(DISPLAY_BIGENDIAN) |
                                                           unsigned(DISPLAY_TOPFIRST)));
    }
    return s;
}

// A new interpreter instance started with the arguments; the start's code
// (negative: failed), or 1 without an instance.
int start_interpreter(Host& h, std::vector<std::string> args, void** inst) {
    *inst = nullptr;
    if (!load_gsapi()) return 1;
    if (gs.new_instance(inst, &h) < 0) {
        fprintf(stderr, "gs: cannot make an interpreter instance\n");
        return 1;
    }
    gs.set_stdio(*inst, nullptr, on_stdout, h.resident_start ? on_start_stderr : nullptr);
    gs.register_callout(*inst, callout, &h);
    gs.set_arg_encoding(*inst, GS_ARG_ENCODING_UTF8);
    std::vector<char*> cargs;
    for (auto& a : args)
        cargs.push_back(a.data());
    return gs.init_with_args(*inst, static_cast<int>(cargs.size()), cargs.data());
}

// The files a document may reach once the prologue has locked the
// interpreter.  The lock permits the temporary directory of the
// interpreter's start (TMPDIR, TEMP, TMP or /temp and /tmp, as the start
// reads them), which is shared with every program of the account; that
// permit goes again.  The conversion's own directory (QX_CONVDIR, made
// private for this document by its caller) takes its place for reading,
// writing and deleting, and becomes the directory of the interpreter's
// scratch files.  Without one a document reaches the interpreter's
// resources and its own input only.
int confine_files(void* inst) {
    std::vector<std::string> shared;
    if (const char* v = getenv("TMPDIR"))
        shared.push_back(v);
    else if (const char* t = getenv("TEMP"))
        shared.push_back(t);
    else if (const char* m = getenv("TMP"))
        shared.push_back(m);
    else
        shared = {"/temp", "/tmp"};
    const int types[] = {GS_PERMIT_FILE_READING, GS_PERMIT_FILE_WRITING, GS_PERMIT_FILE_CONTROL};
    for (std::string d : shared) {
        if (!d.empty() && d.back() != '/') d += '/';
        for (int type : types)
            if (int code = gs.remove_control_path(inst, type, (d + "*").c_str()); code < 0) {
                fprintf(stderr, "gs: the permit of %s* could not be taken back (%d)\n", d.c_str(),
                        code);
                return code;
            }
    }
    const char* own = getenv("QX_CONVDIR");
    struct stat st;
    if (!own || own[0] != '/' || stat(own, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    std::string d = own;
    if (d.back() != '/') d += '/';
    for (int type : types)
        if (int code = gs.add_control_path(inst, type, (d + "*").c_str()); code < 0) {
            fprintf(stderr, "gs: %s* could not be permitted (%d)\n", d.c_str(), code);
            return code;
        }
    setenv("TMPDIR", own, 1);
    return 0;
}

// The document after the interpreter's start: the prologue, the job, the
// end of the stream; answers the exit code.
int run_document(Host& h, void* inst, int code, int n, char** job) {
    int ec = 0;
    if (code >= 0) {
        // The operators, then the lock, before the job's first byte.
        std::string pro = prologue(h);
        code =
            gs.run_string_with_length(inst, pro.data(), static_cast<unsigned>(pro.size()), 0, &ec);
        if (code < 0) fprintf(stderr, "gs: the job operators could not be set up (%d)\n", code);
        if (code >= 0) code = confine_files(inst);
    }
    if (code >= 0) code = run_job(inst, n, job);
    if (code == gs_error_Quit || code == gs_error_InterpreterExit) code = 0;
    on_stdout(&h, "", 0);
    int exit_code = gs.exit(inst);
    gs.delete_instance(inst);
    pass_through(h, h.out);
    if (code < 0 || (exit_code < 0 && exit_code != gs_error_Quit)) {
        // A failed job never reaches pagebuild as a complete document.
        if (h.revision == 261) {
            std::string name = fax_error_name(code);
            std::string w = "$ps.error: $en:=" + name + " $ec:=" + std::to_string(code);
            ds_put_text(h.stream, "WARNING", w.c_str());
        }
        ds_put_text(h.stream, "FATAL", "$ps.fatal_exit: $ec:=1");
        code = -1;
    } else if (h.st.page_count > 0) {
        fax_write_document(h.stream, h.st);
    }
    if (h.stream) {
        ds_put_int(h.stream, "TERMINATE", 1);
        fclose(h.stream);
        h.stream = nullptr;
    }
    if (h.printer_out && h.printer_out != stdout) fclose(h.printer_out);
    if (h.printer_out == stdout) fflush(stdout);
    h.printer_out = nullptr;
    if (h.pagebuild > 0) {
        int status;
        while (waitpid(h.pagebuild, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return code < 0 ? 1 : 0;
}

// The resident's interpreter, started once; every document forks from it.
void* resident_inst = nullptr;

bool resident_started(Host& h, const std::vector<std::string>& args) {
    h.marker = make_marker();
    h.resident_start = true;
    int code = start_interpreter(h, args, &resident_inst);
    h.resident_start = false;
    // A start that wrote on both outputs cannot be replayed in its order.
    return resident_inst && code >= 0 && !(h.start_out.size() && h.start_err.size()) &&
           h.out.empty() && !h.in_value;
}

// In a document's process forked from the resident: the state of a fresh
// start with this command line, then the document.
int resident_document(Host& h, int argc, char** argv) {
    Start s = plan_start(h, argc, argv);
    if (s.exit >= 0) return s.exit;
    h.marker = make_marker();
    gs.set_stdio(resident_inst, nullptr, on_stdout, nullptr);
    pass_through(h, h.start_out);
    if (!h.start_err.empty()) {
        fwrite(h.start_err.data(), 1, h.start_err.size(), stderr);
        fflush(stderr);
    }
    if (h.open_pending && device_open(h) != 0) return 1;
    return run_document(h, resident_inst, 0, argc - s.job, argv + s.job);
}

} // namespace

int gshost_main(int argc, char** argv, int revision) {
    signal(SIGPIPE, SIG_IGN);
    static Host h; // the callbacks reach it until the process ends
    h.revision = revision;
    Start s = plan_start(h, argc, argv);
    if (s.exit >= 0) return s.exit;
    // The fax devices' documents run in a resident interpreter forked per
    // document.  Without one, one is started and takes this document once
    // it has started; when it cannot, the document starts its own.
    if (s.dev && !s.dev->printer && resident_enabled()) {
        std::string key = resident_key(revision, s.args);
        int status = 0;
        if (resident_run(key, argc, argv, &status)) resident_exit_as(status);
        if (resident_spawn(key, {[&] { return resident_started(h, s.args); },
                                 [&](int n, char** v) { return resident_document(h, n, v); }}) &&
            resident_run(key, argc, argv, &status))
            resident_exit_as(status);
    }
    h.marker = make_marker();
    void* inst = nullptr;
    int code = start_interpreter(h, s.args, &inst);
    if (!inst) return 1;
    return run_document(h, inst, code, argc - s.job, argv + s.job);
}
