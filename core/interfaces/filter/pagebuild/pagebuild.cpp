#include "pagebuild/pagebuild.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/rpcsettings.h"
#include "bitmap/bm_barcode.h"
#include "datlib/textdb.h"
#include "proto/initapp.h"
#include "proto/logclient.h"
#include "stdenv/docstore.h"
#include "stdenv/pagelist.h"
#include "stream/devstream.h"

namespace {

constexpr int PAGE_WIDTH = 1728;
constexpr long DEFAULT_BLOCKSIZE = 1488;

// The trace file in the shared temporary directory: never through a link,
// readable by its owner only.
FILE* open_trace() {
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/pagebuild.log";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_uid != geteuid() || fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) {
        if (fd >= 0) close(fd);
        pb_log(3, "$ps.cant_open_file: %s", path.c_str());
        return nullptr;
    }
    return fdopen(fd, "w");
}

bool parse_long(const char* key, const char* v, long* out) {
    if (ds_parse_int(v, out)) return true;
    pb_log(3, "$ps.bad_value: %s=%s", key, v);
    return false;
}

std::string spool_path(const char* name) {
    const char* root = getenv("FAXROOT");
    return std::string(root ? root : ".") + "/gamma/s/" + name;
}

// A part of an incoming document goes into the transfer spool.
void put_page(PbRun& run, const unsigned char* data, long length, int code) {
    if (run.incoming_id == 0) {
        pb_log(4, "$ps.assert:");
        fprintf(stderr, "ps.assert\n");
        pb_fatal_exit(run);
    }
    char name[64];
    MakePageFn(name, run.incoming_id, run.page_count, code);
    std::string path = spool_path(name);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        pb_log(4, "$ps.cant_open_file: %s", path.c_str());
        fprintf(stderr, "cant_open_file: %s\n", path.c_str());
        pb_fatal_exit(run);
    }
    bool ok = fwrite(data, 1, length, f) == static_cast<size_t>(length);
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        pb_log(4, "$ps.cant_write_file: %s", path.c_str());
        fprintf(stderr, "cant_write_file: %s\n", path.c_str());
        pb_fatal_exit(run);
    }
    run.page_flags[run.page_count - 1] |= 1u << code;
}

void clear_page(PbRun& run) {
    run.barcode = run.sign = false;
    run.text.clear();
    bm_DeleteBitmap(run.bitmap);
    run.bitmap = nullptr;
}

void reset_document(PbRun& run) {
    run.faxid = 0;
    run.page_count = 0;
    run.incoming_id = 0;
    run.page_flags.clear();
    clear_page(run);
}

// The page bitmap at the fax width: narrower pages centred, wider cut.
Bitmap* fit_width(Bitmap* bm) {
    if (bm->width == PAGE_WIDTH) return bm;
    Bitmap* out;
    if (bm->width < PAGE_WIDTH) {
        out = bm_CreateBitmap(PAGE_WIDTH, bm->height);
        if (out) bm_MergeBitmap(out, (PAGE_WIDTH - bm->width) / 2, 0, bm);
    } else {
        out = bm_CreateSubBitmap(bm, 0, 0, PAGE_WIDTH, bm->height);
    }
    bm_DeleteBitmap(bm);
    return out;
}

// Cuts the white rows at the page end; a page whose only black is in row 0
// keeps its height.
void cut_page(Bitmap* bm) {
    for (int y = bm->height - 1; y >= 1; --y) {
        const unsigned char* row = bm_row(bm, y);
        for (int i = 0; i < bm_stride(bm); ++i)
            if (row[i]) {
                bm->height = y + 1;
                return;
            }
    }
}

void end_page(PbRun& run) {
    long blocksize = DEFAULT_BLOCKSIZE;
    const char* bs = getenv("PAGEBLOCKSIZE");
    long v;
    if (bs && ds_parse_int(bs, &v) && v > 0) blocksize = v;
    if (run.trace) fprintf(run.trace, "blocksize = %ld\n", blocksize);
    ++run.page_count;
    if (run.incoming_id != 0) {
        if (run.page_count > INF_MAX_PAGES) {
            pb_log(4, "$ps.too_many_pages: %d", run.page_count);
            fprintf(stderr, "too_many_pages: %d\n", run.page_count);
            pb_fatal_exit(run);
        }
        run.page_flags.resize(run.page_count, 0);
    } else if (!run.client) {
        pb_connect(run);
    }
    CompBitmap* comp = nullptr;
    if (run.bitmap) {
        Bitmap* bm = fit_width(run.bitmap);
        run.bitmap = nullptr;
        if (!bm) {
            pb_log(4, "$ps.no_memory:");
            pb_fatal_exit(run);
        }
        if (run.incoming_id == 0) pb_overlays(run, bm);
        for (auto& s : run.specials) {
            Bitmap* code = bm_CreateBarcodeBitmapFromString(s.text.c_str(), "");
            if (!code) {
                pb_log(3, "$ps.bad_barcode: %s", s.text.c_str());
                continue;
            }
            bm_MergeBitmap(bm, static_cast<int>(s.x), static_cast<int>(s.y), code);
            bm_DeleteBitmap(code);
        }
        if (run.cutpage) cut_page(bm);
        comp = bm_CreateCompBitmapFromBitmap(bm);
        bm_DeleteBitmap(bm);
        if (!comp) {
            pb_log(4, "$ps.no_memory:");
            pb_fatal_exit(run);
        }
    }
    int bitmap_code = run.resolution ? 0 : 1;
    int text_code = run.sms && run.incoming_id == 0 ? 16 : run.telexmode ? 6 : 4;
    const auto* text = reinterpret_cast<const unsigned char*>(run.text.data());
    if (run.incoming_id != 0) {
        if (comp) put_page(run, comp->data, comp->length, bitmap_code);
        if (!run.text.empty()) put_page(run, text, static_cast<long>(run.text.size()), text_code);
    } else {
        if (comp) pb_store_stored(run, comp->data, comp->length, bitmap_code, blocksize);
        if (!run.text.empty())
            pb_store_stored(run, text, static_cast<long>(run.text.size()), text_code, blocksize);
    }
    bm_DeleteCompBitmap(comp);
    clear_page(run);
    std::vector<long> attach;
    attach.swap(run.attach);
    for (long doc : attach) {
        if (run.incoming_id != 0) {
            pb_log(3, "$ps.cant_append: incoming document, faxid=%ld", doc);
            continue;
        }
        pb_attach(run, doc);
    }
}

void end_document(PbRun& run) {
    run.doc_ended = true;
    // The document ends once all of its pages are stored.
    if (run.incoming_id == 0) pb_wait_stored(run);
    if (run.incoming_id != 0) {
        char name[32];
        snprintf(name, sizeof name, "%lx.inf",
                 static_cast<unsigned long>(run.incoming_id) & 0xffffffffUL);
        std::string path = spool_path(name);
        int ok = 0;
        write_inf(path.c_str(), run.page_flags.data(), run.page_count, &ok);
        if (!ok) {
            pb_log(4, "$ps.cant_write_file: %s", path.c_str());
            fprintf(stderr, "cant_write_file: %s\n", path.c_str());
            pb_fatal_exit(run);
        }
    } else if (run.fatal) {
        // The interpreter reported the job as failed: its pages stay in
        // the pool, nothing of it is sent.
        pb_log(3, "$ps.document_not_sent: $f:=%ld", run.faxid);
    } else if (run.faxid != 0) {
        pb_end_stored(run);
    }
    reset_document(run);
}

// One line of the stream; false at TERMINATE.
bool handle_line(PbRun& run, FILE* in, const std::string& line) {
    const char* v;
    long n;
    auto flag = [&](const char* key, bool* out) {
        if ((v = ds_value(line, key)) && parse_long(key, v, &n)) {
            *out = n != 0;
        }
        return v != nullptr;
    };
    auto number = [&](const char* key, long* out) {
        if ((v = ds_value(line, key)) && parse_long(key, v, &n)) *out = n;
        return v != nullptr;
    };
    if (flag("SMS", &run.sms) || flag("VOICE", &run.voice)) return true;
    if ((v = ds_value(line, "USERNAME"))) {
        if (*v && run.user != v) pb_log(2, "$ps.user_ignored: %s", v);
        return true;
    }
    if ((v = ds_value(line, "ALPHAHOST"))) {
        if (*v && run.alphahost != v) pb_log(2, "$ps.alphahost_ignored: %s", v);
        return true;
    }
    if ((v = ds_value(line, "LOGFILE"))) {
        if (run.logname.empty() && !run.logname_fixed)
            run.logname = v;
        else if (*v && run.logname != v)
            pb_log(2, "$ps.logfile_ignored: %s", v);
        return true;
    }
    if ((v = ds_value(line, "COMMENT"))) {
        run.comment = v;
        return true;
    }
    if (flag("TEMPORARY", &run.temporary) || flag("TELEXMODE", &run.telexmode) ||
        flag("CUTPAGE", &run.cutpage))
        return true;
    if (number("INCOMING_ID", &run.incoming_id)) {
        run.input = true;
        return true;
    }
    if (ds_value(line, "INIT_PHONE")) {
        run.phones.clear();
        return true;
    }
    if ((v = ds_value(line, "PHONE"))) {
        run.phones.push_back(v);
        return true;
    }
    if (ds_value(line, "INIT_RECEIVERGROUP")) {
        run.groups.clear();
        return true;
    }
    if ((v = ds_value(line, "RECEIVERGROUP"))) {
        run.groups.push_back(v);
        return true;
    }
    if ((v = ds_value(line, "SENDTIME"))) {
        run.sendtime = v;
        return true;
    }
    if (number("DELAYED", &run.delayed) || number("PRIORITY", &run.priority) ||
        number("DIAL_RETRY", &run.dial_retry) || number("ERROR_RETRY", &run.error_retry) ||
        number("SEND_RESOLUTION", &run.send_resolution))
        return true;
    if ((v = ds_value(line, "ASCII_DATA"))) {
        std::vector<unsigned char> data;
        if (!ds_parse_int(v, &n) || n < 0 || static_cast<long>(run.text.size()) + n > DS_MAX_TEXT) {
            pb_log(4, "$ps.bad_ascii_data: %s", v);
            fprintf(stderr, "bad ASCII_DATA: %s\n", v);
            pb_fatal_exit(run);
        }
        if (!ds_get_block(in, n, data)) {
            pb_log(3, "unexpected end of file");
            fprintf(stderr, "unexpected end of file\n");
            pb_fatal_exit(run);
        }
        run.text.append(data.begin(), data.end());
        if (!run.text.empty()) run.input = true;
        return true;
    }
    if (number("RESOLUTION", &run.resolution)) return true;
    if ((v = ds_value(line, "BINARY_DATA"))) {
        long size, w, h;
        std::vector<unsigned char> data;
        if (!ds_parse_binary(v, &size, &w, &h)) {
            pb_log(4, "$ps.bad_binary_data: %s", v);
            fprintf(stderr, "bad BINARY_DATA: %s\n", v);
            pb_fatal_exit(run);
        }
        if (!ds_get_block(in, size, data)) {
            pb_log(3, "unexpected end of file");
            fprintf(stderr, "unexpected end of file\n");
            pb_fatal_exit(run);
        }
        bm_DeleteBitmap(run.bitmap);
        run.bitmap = ds_rows_to_bitmap(data.data(), data.size(), w, h);
        if (!run.bitmap) {
            pb_log(4, "$ps.no_memory:");
            pb_fatal_exit(run);
        }
        run.input = true;
        return true;
    }
    if ((v = ds_value(line, "BARCODE_AT"))) {
        if (ds_parse_pos(v, &run.barcode_x, &run.barcode_y))
            run.barcode = true;
        else
            pb_log(3, "$ps.bad_value: BARCODE_AT=%s", v);
        return true;
    }
    if (ds_value(line, "INIT_SPECIAL_BARCODE")) {
        run.specials.clear();
        run.special_pending = false;
        return true;
    }
    if ((v = ds_value(line, "SPECIAL_BARCODE"))) {
        run.special_text = v;
        run.special_pending = true;
        return true;
    }
    if ((v = ds_value(line, "SPECIAL_BARCODE_AT"))) {
        long x, y;
        if (!run.special_pending || !ds_parse_pos(v, &x, &y)) {
            pb_log(3, "$ps.bad_special_barcode: %s", v);
            return true;
        }
        run.specials.push_back({run.special_text, x, y});
        run.special_pending = false;
        return true;
    }
    if ((v = ds_value(line, "SIGN_AT"))) {
        if (ds_parse_pos(v, &run.sign_x, &run.sign_y))
            run.sign = true;
        else
            pb_log(3, "$ps.bad_value: SIGN_AT=%s", v);
        return true;
    }
    if ((v = ds_value(line, "PAPER"))) {
        if (parse_long("PAPER", v, &n)) {
            if (n >= 0 && n <= 9)
                run.paper = n;
            else
                pb_log(3, "$ps.bad_value: PAPER=%s", v);
        }
        return true;
    }
    if (number("PAPERID", &run.paperid)) return true;
    if (ds_value(line, "END_PAGE")) {
        end_page(run);
        return true;
    }
    if (ds_value(line, "END_DOC")) {
        end_document(run);
        return true;
    }
    if (ds_value(line, "TERMINATE")) return false;
    if (flag("DELETE_AFTER_TRANSMISSION", &run.delete_after)) return true;
    struct {
        const char* key;
        long severity;
    } notes[] = {{"NOTE", 1}, {"WARNING", 2}, {"FATAL", 4}};
    for (auto& k : notes)
        if ((v = ds_value(line, k.key))) {
            pb_log(k.severity, "%s", v);
            if (k.severity == 4) run.fatal = true;
            return true;
        }
    if ((v = ds_value(line, "TRACE"))) {
        if (parse_long("TRACE", v, &n)) {
            if (n && !run.trace)
                run.trace = open_trace();
            else if (!n && run.trace) {
                fclose(run.trace);
                run.trace = nullptr;
            }
        }
        return true;
    }
    if (ds_value(line, "INIT_ATTACH_DOC")) {
        run.attach.clear();
        return true;
    }
    if ((v = ds_value(line, "ATTACH_DOC"))) {
        if (parse_long("ATTACH_DOC", v, &n)) run.attach.push_back(n);
        return true;
    }
    fprintf(stderr, "`%s' ??\nRTFD !! :-(\n", line.c_str());
    return true;
}

PbRun* the_run = nullptr;

// The header line above the user's barcode, from the language's text
// database; none when the database or the key is missing.
std::string barcode_header() {
    InitEnvironmentFlags();
    if (InitApplicationDefaultDataBase() == -1) return "";
    read_apl_def("ps");
    const char key[] = "barcode.headerline";
    char text[LIBSTR_SIZE];
    get_apl_str(text, key);
    return strcmp(text, key) == 0 ? "" : text;
}

} // namespace

void pb_log(long severity, const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    write_log(severity, 32, text);
}

void pb_fatal_exit(PbRun& run) {
    // The pages read before the failure are stored, as they always were.
    pb_end_sender(run);
    fprintf(stderr, "pagebuild: FATAL ERROR - ABORTED\n");
    pb_log(4, "$ps.fatal_exit:");
    if (run.convlog) fclose(run.convlog);
    if (run.trace) fclose(run.trace);
    exit_log();
    exit(1);
}

void pb_journal(PbRun& run, const std::string& text);

int pb_main(FILE* in) {
    static PbRun run;
    the_run = &run;
    init_log("pagebuild", 16);
    pb_log(1, "$ps.version: pagebuild 1.0");
    // The user until alpha is asked; the connection takes it again once the
    // logo id is known (its account may act for others too).
    run.user = username();
    run.alphahost = alphahost();
    // The caller's log file, or none when the caller set an empty one: a
    // document then cannot name a file to be written.
    const char* ln = getenv("LOGFILENAME");
    run.logname_fixed = ln != nullptr;
    if (ln) run.logname = ln;
    run.barcode_header = barcode_header();

    std::string line;
    for (;;) {
        if (ds_get_line(in, line) == DS_EOF) {
            pb_log(3, "unexpected end of file");
            fprintf(stderr, "unexpected end of file\n");
            pb_fatal_exit(run);
        }
        if (run.trace) {
            fprintf(run.trace, "%s\n", line.c_str());
            fflush(run.trace);
        }
        if (!handle_line(run, in, line)) break;
    }
    // Nothing counts as done before the last block is answered.
    pb_wait_stored(run);
    if (!run.input || !run.doc_ended) {
        pb_log(3, "$ps.no_page_input:");
        fprintf(stderr, "pagebuild had no valid input\n");
        run.fatal = true;
    }
    if (run.trace) fclose(run.trace);
    run.trace = nullptr;
    if (run.convlog) fclose(run.convlog);
    run.convlog = nullptr;
    pb_end_sender(run);
    if (run.client) clnt_destroy(run.client);
    run.client = nullptr;
    if (run.fatal) pb_fatal_exit(run);
    if (!run.success) {
        pb_log(3, "$ps.bad_send:");
        exit_log();
        return 1;
    }
    const char* status = getenv("FAXSTATUSFILE");
    if (status && *status) {
        int fd = open(status, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || close(fd) != 0) {
            // Without the status file the caller takes the run as failed,
            // so the exit status says the same.
            pb_log(4, "$ps.no_status_file: %s", status);
            fprintf(stderr, "no status file: %s\n", status);
            exit_log();
            return 1;
        }
    }
    pb_log(1, "$ps.normal_exit:");
    exit_log();
    return 0;
}
