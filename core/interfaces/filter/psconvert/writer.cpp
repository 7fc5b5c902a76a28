// The job settings in the form the receiver reads (the control header of
// the text renderer, the job prologue of the PostScript interpreter, the
// settings lines of pagebuild, or environment entries for PCL), then the
// include file and the input data.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/utf8iso.h"
#include "datlib/screen/wi_term.h"
#include "proto/alpha.h"
#include "proto/logclient.h"
#include "psconvert/psconvert.h"

extern char** environ;

namespace {

// How a setting is written: a "#...#" header line, a PostScript prologue fragment, a KEY=value
// line, or not at all. form_of picks one per run from the filter, and pick then selects the
// matching string.
enum Form { F_HEADER, F_PROLOGUE, F_LINE, F_NONE };

Form form_of(const PsRun& run) {
    switch (run.filter) {
    case FT_TELEX:
    case FT_ASCII:
        return F_HEADER;
    case FT_POSTSCRIPT:
    case FT_PDF:
        return F_PROLOGUE;
    case FT_SMS:
    case FT_VOICE:
        return F_LINE;
    // PCL uses the KEY=value form only when pcl_env is set; AddText then turns each line into an
    // environment entry. Without it, every setting of a PCL run is dropped here.
    case FT_PCL:
        return run.pcl_env ? F_LINE : F_NONE;
    default:
        return F_NONE;
    }
}

// A null result means the setting is skipped. It arises from F_NONE, or because the caller passed
// nullptr for a form in which the setting does not exist.
const char* pick(const PsRun& run, const char* header, const char* prologue, const char* line) {
    switch (form_of(run)) {
    case F_HEADER:
        return header;
    case F_PROLOGUE:
        return prologue;
    case F_LINE:
        return line;
    default:
        return nullptr;
    }
}

void check_type(PsRun& run) {
    // The range test relies on the numeric order of the filter constants, with FT_TELEX lowest and
    // FT_PDF highest among those accepted.
    if (run.filter < FT_TELEX || run.filter > FT_PDF) divir_exit(run, PS_INTERNAL);
}

std::string as_is(const std::string& v) {
    return v;
}

void write_debug(PsRun& run, const void* data, size_t n) {
    if (run.debug_copy && n) fwrite(data, 1, n, run.debug_copy);
}

// The receiver may be gone: a failed write ends the copying, and the
// missing status file reports the run.
bool write_out(FILE* f, const void* data, size_t n) {
    if (!f || ferror(f)) return false;
    // Flushing after each write hands the bytes on at once and brings a broken receiver to light
    // early. The stream's error flag stays set, so later calls return at the test above and
    // AddStreams can poll it.
    return (n == 0 || fwrite(data, 1, n, f) == n) && fflush(f) == 0;
}

// One line of the phone-number picker: the keyword and what follows its
// separator character.
void picker_line(PsRun& run, const std::string& line) {
    size_t end = line.find_first_of(" \t");
    std::string key = line.substr(0, end);
    std::string value = end == std::string::npos ? "" : line.substr(end + 1);
    // Converted for every keyword, though only the numeric ones use it. Text without leading
    // digits gives 0.
    long n = strtol(value.c_str(), nullptr, 10);
    PsOptions& o = run.opt;
    if (key == "INFO:") {
        o.title = value;
    } else if (key == "TIME:") {
        time_t t = static_cast<time_t>(n);
        char buf[64];
        struct tm tmv;
        if (localtime_r(&t, &tmv) && strftime(buf, sizeof buf, "%d.%m.%y %H:%M:%S", &tmv))
            o.sendtime = buf;
    } else if (key == "DELAY:") {
        o.delayed = n != 0;
    } else if (key == "PRIORITY:") {
        o.priority = n;
    } else if (key == "RESOLUTION:") {
        o.normal = o.fine = false;
        // Bit 2 wins over bit 1: 3 selects normal, 1 selects fine, and 0 leaves both off, so that
        // no resolution entry is written.
        if (n & 2)
            o.normal = true;
        else if (n & 1)
            o.fine = true;
    } else if (key == "REPEAT:") {
        o.retries = n;
    } else if (key == "PHONE:") {
        o.phone = value;
        AddSendEntries(run);
    }
}

void copy_block(PsRun& run, PsMapper& mapper, const unsigned char* data, size_t n, bool last) {
    std::string out = mapper.map(data, n, last);
    AddBytes(run, reinterpret_cast<const unsigned char*>(out.data()), out.size());
}

// The comparison depends on the order of the filter constants: those up to FT_VOICE get mapped
// text, those above it raw bytes. An explicit encoding also switches mapping off, so the input
// bytes pass unchanged.
bool mapping_on(const PsRun& run) {
    return run.filter <= FT_VOICE && !run.opt.encoding;
}

} // namespace

// ---- value forms ---------------------------------------------------------------

std::string ps_header_value(const std::string& v) {
    std::string s;
    for (char c : v)
        if (c != '#') s += c;
    return s;
}

// Parentheses and backslashes would end or alter a PostScript string literal, so each gets a
// backslash in front: "a(b)" becomes "a\(b\)".
std::string ps_prologue_value(const std::string& v) {
    std::string s;
    for (char c : v) {
        if (c == '(' || c == ')' || c == '\\') s += '\\';
        s += c;
    }
    return s;
}

// Replaces the first %s, or failing that the first %d, with the escaped value. The form is never
// used as a printf format, and one without a placeholder is returned unchanged.
std::string ps_format(const char* form, const std::string& value,
                      std::string (*escape)(const std::string&)) {
    const char* at = strstr(form, "%s");
    if (!at) at = strstr(form, "%d");
    if (!at) return form;
    std::string head(form, at - form), tail(at + 2);
    // What the fixed text leaves of PS_SETTING_MAX. Testing before subtracting keeps the unsigned
    // result from wrapping when the form alone is too long; the value is then dropped entirely.
    size_t room =
        PS_SETTING_MAX > head.size() + tail.size() ? PS_SETTING_MAX - head.size() - tail.size() : 0;
    std::string v;
    for (char c : value) {
        // Escaping one character at a time lets the cut fall only between whole escapes: with room
        // for 2, "a(b" yields "a", not "a" and a lone backslash. Line breaks become blanks so that
        // a value cannot start a further settings line.
        std::string one = escape(std::string(1, c == '\r' || c == '\n' ? ' ' : c));
        if (v.size() + one.size() > room) break;
        v += one;
    }
    return head + v + tail;
}

// ---- settings ---------------------------------------------------------------------

void AddText(PsRun& run, const std::string& text) {
    // For PCL the text becomes an environment variable with the prefix QX_, so "PAPER=2" is stored
    // under QX_PAPER. Nothing goes to run.settings in this case.
    if (run.filter == FT_PCL && run.pcl_env) {
        std::string entry = "QX_" + text;
        // The environment keeps the entry for the rest of the run.
        putenv(strdup(entry.c_str()));
        if (run.debug_copy) fprintf(run.debug_copy, "%d=%s", run.env_index++, entry.c_str());
        return;
    }
    if (!run.settings) return;
    write_debug(run, text.data(), text.size());
    write_out(run.settings, text.data(), text.size());
}

void AddStringVal(PsRun& run, const char* header, const char* prologue, const char* line,
                  const std::string& value) {
    check_type(run);
    const char* form = pick(run, header, prologue, line);
    if (!form) return;
    // Compares pointers, not text: pick returned one of the three arguments, and its identity
    // tells which escaping the receiver's syntax needs. KEY=value lines need none beyond the line
    // break replacement in ps_format.
    auto escape = form == header ? ps_header_value : form == prologue ? ps_prologue_value : as_is;
    AddText(run, ps_format(form, value, escape));
}

void AddNumVal(PsRun& run, const char* header, const char* prologue, const char* line, long value) {
    check_type(run);
    // -1 stands for "not set" and writes nothing, whereas 0 is a real value and is written.
    if (value == -1) return;
    const char* form = pick(run, header, prologue, line);
    // Numeric settings reach the prologue only for FT_POSTSCRIPT. An FT_PDF run shares the
    // prologue form for strings and switches but skips numbers.
    if (!form || (form == prologue && run.filter != FT_POSTSCRIPT)) return;
    AddText(run, ps_format(form, std::to_string(value), as_is));
}

void AddBoolVal(PsRun& run, const char* header, const char* prologue, const char* line, bool on) {
    check_type(run);
    const char* form = pick(run, header, prologue, line);
    if (!form) return;
    // A prologue entry carries its value, so false is written explicitly. In the other two forms
    // the line's presence is the value, and a switch that is off leaves no line.
    if (form == prologue)
        AddText(run, ps_format(form, on ? "true" : "false", as_is));
    else if (on)
        AddText(run, form);
}

void AddPhoneList(PsRun& run) {
    if (!run.opt.phonelist) return;
    FILE* f = fopen(run.opt.phonelist->c_str(), "r");
    if (!f) {
        ps_log(2, "$ps.bad_phone_list: $fn:=%s", run.opt.phonelist->c_str());
        return;
    }
    char line[PS_SETTING_MAX + 1];
    while (fgets(line, sizeof line, f)) {
        // Must be determined before the newline is stripped below. The feof test accepts a last
        // line that has no newline.
        bool whole = strchr(line, '\n') != nullptr || feof(f);
        line[strcspn(line, "\n")] = '\0';
        AddStringVal(run, "#PHONE %s#\n",
                     "systemdict /setfaxphone  known { (%s) setfaxphone } if\n", "PHONE=%s\n",
                     line);
        // The rest of an overlong line is no destination of its own.
        for (int c; !whole && (c = getc(f)) != EOF && c != '\n';) {
        }
    }
    fclose(f);
}

// Writes the entries that may differ per destination. It runs once from ps_write_job, or once for
// each PHONE: line when the picker is used, and reads whatever run.opt holds at that moment.
void AddSendEntries(PsRun& run) {
    const PsOptions& o = run.opt;
    AddNumVal(run, "#PRIORITY %d#\n", "systemdict /setfaxpriority known { %d setfaxpriority } if\n",
              "PRIORITY=%d\n", o.priority);
    // The flag is passed as true for both resolutions; the prologue strings make the difference.
    // Normal becomes "true not setfaxresfine", which hands over false, and fine becomes "true
    // setfaxresfine".
    if (o.normal)
        AddBoolVal(run, "#RESOLUTION NORMAL#\n",
                   "systemdict /setfaxresfine known { %s not setfaxresfine } if\n",
                   "SEND_RESOLUTION=0\n", true);
    if (o.fine)
        AddBoolVal(run, "#RESOLUTION FINE#\n",
                   "systemdict /setfaxresfine known { %s setfaxresfine } if\n",
                   "SEND_RESOLUTION=1\n", true);
    // A send time takes precedence over the delayed flag: the job is marked as not delayed and
    // o.delayed is not looked at.
    if (o.sendtime) {
        AddStringVal(run, "#SENDTIME %s#\n",
                     "systemdict /setjobsendtime known { (%s) setjobsendtime } if\n",
                     "SENDTIME=%s\n", *o.sendtime);
        AddBoolVal(run, "#SENDTIME NOW#\n",
                   "systemdict /setfaxdelay known { %s not setfaxdelay } if\n", "DELAYED=0\n",
                   true);
    } else {
        // The two calls are complementary, so the header and line forms get exactly one of them.
        // The prologue gets both, and they agree: a delayed job yields "false not setfaxdelay" and
        // "true setfaxdelay", both passing true.
        AddBoolVal(run, "#SENDTIME NOW#\n",
                   "systemdict /setfaxdelay known { %s not setfaxdelay } if\n", "DELAYED=0\n",
                   !o.delayed);
        AddBoolVal(run, "#SENDTIME DELAYED#\n",
                   "systemdict /setfaxdelay known { %s setfaxdelay } if\n", "DELAYED=1\n",
                   o.delayed);
    }
    if (o.title)
        AddStringVal(run, "#TITLE %s#\n", "systemdict /setfaxinfo  known { (%s) setfaxinfo } if\n",
                     "COMMENT=%s\n", *o.title);
    if (o.phone)
        AddStringVal(run, "#PHONE %s#\n",
                     "systemdict /setfaxphone  known { (%s) setfaxphone } if\n", "PHONE=%s\n",
                     *o.phone);
    // One count feeds two settings, so 3 retries give ERROR_RETRY=3 here and DIAL_RETRY=3 below.
    AddNumVal(run, "#RETRIES %d#\n",
              "systemdict /setfaxerrorretry known { %d setfaxerrorretry } if\n", "ERROR_RETRY=%d\n",
              o.retries);
    AddNumVal(run, "#RETRIES %d#\n",
              "systemdict /setfaxdialretry known { %d setfaxdialretry } if\n", "DIAL_RETRY=%d\n",
              o.retries);
}

// Runs quorixtele and handles each line of its standard output with picker_line. The send entries
// are written from there, so a picker that cannot be started or names no number leaves the job
// without them.
void AddGetTele(PsRun& run) {
    // Both variables must be set before the spawn, because the child receives environ as it is at
    // that point.
    setenv("QUORIX_INFO", run.opt.title ? run.opt.title->c_str() : "", 1);
    if (run.opt.display) setenv("DISPLAY", run.opt.display->c_str(), 1);
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the picker. Only the copy made by adddup2 as
    // descriptor 1 survives there, since a duplicated descriptor does not inherit the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    char name[] = "quorixtele";
    char* argv[] = {name, nullptr};
    pid_t pid;
    int rc = posix_spawnp(&pid, name, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to give up its write end, otherwise the read loop would never see end of file
    // after the picker exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    FILE* f = fdopen(fds[0], "r");
    std::string line;
    bool cut = false;
    for (int c; f && (c = getc(f)) != EOF;) {
        if (c == '\n') {
            picker_line(run, line);
            line.clear();
            cut = false;
        } else if (!cut && line.size() < PS_PICKER_LINE) {
            line += static_cast<char>(c);
        } else {
            // Characters beyond PS_PICKER_LINE are read and discarded up to the newline, so the
            // rest of a long line is not taken for a new keyword line.
            cut = true;
        }
    }
    // Output that ends without a newline still counts as a line.
    if (!line.empty()) picker_line(run, line);
    if (f) fclose(f);
    int status;
    // Collects the child so that no zombie remains, retrying when a signal interrupts the wait.
    // The exit status is not evaluated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// ---- data -----------------------------------------------------------------------------

std::string PsMapper::map(const unsigned char* data, size_t n, bool last) {
    std::string out;
    if (!active) {
        out.assign(reinterpret_cast<const char*>(data), n);
        return out;
    }
    if (!utf8) {
        for (size_t i = 0; i < n; ++i) {
            // Zero bytes are dropped, while other bytes for which MAP_Input returns 0 appear as
            // '.'.
            if (data[i] == 0) continue;
            int m = MAP_Input(data[i]);
            out += m ? static_cast<char>(m) : '.';
        }
        return out;
    }
    // A sequence cut at the block's end waits for the next block; zero
    // bytes behind the text end every sequence inside the buffer.
    std::string buf = carry;
    buf.append(reinterpret_cast<const char*>(data), n);
    carry.clear();
    const auto* b = reinterpret_cast<const unsigned char*>(buf.data());
    int len = static_cast<int>(buf.size());
    if (!last) {
        // For example, if a block ends with C3, the first byte of a two-byte sequence, that byte
        // moves to carry. The next block starting with BC is then decoded as C3 BC. On the last
        // block nothing is held back.
        int keep = utf8_incomplete_tail(b, len);
        carry.assign(buf, len - keep, keep);
        len -= keep;
    }
    buf.append(3, '\0');
    // The append may have moved the string's storage, so the pointer is fetched again. len was
    // taken earlier and does not include the padding, which is thus never decoded as text.
    b = reinterpret_cast<const unsigned char*>(buf.data());
    int pos = 0;
    while (pos < len) {
        unsigned char byte;
        int cls;
        // Advances pos past the sequence it decoded. Unmappable characters become '?' and
        // malformed sequences '.'; any other class produces no output.
        utf8_to_iso(b, &pos, &byte, &cls);
        if (cls == UC_MAPPED)
            out += static_cast<char>(byte);
        else if (cls == UC_NOMAP)
            out += '?';
        else if (cls == UC_BADSEQ)
            out += '.';
    }
    return out;
}

void AddBytes(PsRun& run, const unsigned char* data, size_t n) {
    // An empty block must stop here: it would give an empty data record below, and data[n - 1]
    // would read before the buffer.
    if (!run.data || n == 0) return;
    if (run.filter == FT_SMS) {
        // Counts bytes after mapping, over the include file and the input together. The check
        // precedes the write: with a limit of 160, blocks of 100 and 61 bytes end the run before
        // the second is sent, while exactly 160 pass.
        run.sms_count += static_cast<long>(n);
        if (run.sms_count > GetMaxSMSLen(run)) {
            fprintf(stderr, "%s\n", ps_text("input overflow").c_str());
            divir_exit(run, PS_NOINPUT);
        }
    }
    if (run.filter == FT_SMS || run.filter == FT_VOICE) {
        // Announces the length of the bytes that follow, so 5 bytes are preceded by
        // "ASCII_DATA=5". The count must be that of the mapped data, which is why mapping happens
        // before this call.
        std::string head = "ASCII_DATA=" + std::to_string(n) + "\n";
        write_debug(run, head.data(), head.size());
        write_out(run.data, head.data(), head.size());
    }
    write_debug(run, data, n);
    write_out(run.data, data, n);
    run.last_data_byte = data[n - 1];
}

long GetMaxSMSLen(PsRun& run) {
    // A negative limit means it has not been asked for yet. The default is stored before the
    // query, so a failed call is not repeated for every block.
    if (run.sms_limit >= 0) return run.sms_limit;
    run.sms_limit = 160;
    a_get_config_i q{};
    strcpy(q.name, "SMSLEN");
    q.rq_type = 0;
    char* r = run.client ? reinterpret_cast<char*>(a_get_config_1(&q, run.client)) : nullptr;
    if (!r) {
        clnt_perror(run.client, "a_get_config_1");
        ps_log(3, "$ps.rpc_call_failed: a_get_config_1");
        return run.sms_limit;
    }
    char* end;
    long v = strtol(r, &end, 10);
    // An answer that is not a number, or is zero or negative, leaves the default of 160 in place.
    if (end != r && v > 0) run.sms_limit = v;
    return run.sms_limit;
}

void AddFile(PsRun& run) {
    if (!run.opt.include) return;
    FILE* f = fopen(run.opt.include->c_str(), "rb");
    if (!f) {
        ps_log(2, "$ps.bad_include_file: $fn:=%s", run.opt.include->c_str());
        return;
    }
    // The include file has its own mapper, so an incomplete sequence at its end is finished here
    // and cannot join the first bytes of the input data.
    PsMapper mapper{run.utf8, mapping_on(run), {}};
    unsigned char buf[PS_BLOCK];
    for (;;) {
        size_t got = fread(buf, 1, sizeof buf, f);
        // A short read marks the end. A file whose size is an exact multiple of PS_BLOCK takes one
        // more round with 0 bytes, which still flushes the mapper.
        bool last = got < sizeof buf;
        copy_block(run, mapper, buf, got, last);
        if (last) break;
    }
    fclose(f);
}

void AddStreams(PsRun& run) {
    if (!run.data) return; // the receiver reads the named file itself
    PsMapper mapper{run.utf8, mapping_on(run), {}};
    // The intro bytes go ahead of run.in through the same mapper, so a sequence split between the
    // two is put together again.
    copy_block(run, mapper, run.intro, run.intro_len, false);
    unsigned char buf[PS_BLOCK];
    bool eof = false;
    for (;;) {
        size_t got = fread(buf, 1, sizeof buf, run.in);
        if (got == 0) {
            // fread returns 0 on error as well as at the end; only a true end of file allows the
            // closing newline below.
            eof = feof(run.in) != 0;
            break;
        }
        copy_block(run, mapper, buf, got, false);
        if (run.data && ferror(run.data)) break; // the receiver is gone
    }
    // Flushes a sequence still held in carry. It has to come before the newline test, because it
    // may change last_data_byte.
    copy_block(run, mapper, nullptr, 0, true);
    // Ends the text with a line break unless a newline or form feed already does so. SMS is left
    // out, where the extra byte would count towards the length limit.
    if (eof && run.filter != FT_SMS && run.last_data_byte != '\n' && run.last_data_byte != '\f') {
        const unsigned char nl = '\n';
        AddBytes(run, &nl, 1);
    }
}

// Copies only the PostScript section of a binary EPS file. Its bytes go straight to AddBytes
// without a mapper, and whatever follows the section is left unread.
void AddEPSStream(PsRun& run) {
    auto read_exact = [&](unsigned char* buf, size_t n) {
        if (fread(buf, 1, n, run.in) != n) {
            ps_log(2, "$ps.unexpected_eof:");
            divir_exit(run, PS_NOINPUT);
        }
    };
    auto le32 = [](const unsigned char* b) {
        // The fields are little-endian: 20 00 00 00 in hex gives 32. Widening each byte before the
        // shift keeps a high top byte from overflowing int.
        return static_cast<unsigned long>(b[0]) | static_cast<unsigned long>(b[1]) << 8 |
               static_cast<unsigned long>(b[2]) << 16 | static_cast<unsigned long>(b[3]) << 24;
    };
    unsigned char b[4];
    read_exact(b, 4);
    unsigned long start = le32(b);
    ps_log(1, "$ps.binary_eps_start: %ld", static_cast<long>(start));
    read_exact(b, 4);
    unsigned long length = le32(b);
    ps_log(1, "$ps.binary_eps_length: %ld", static_cast<long>(length));
    if (start < 12) {
        // The PostScript section cannot begin inside the header.
        ps_log(2, "$ps.bad_binary_eps_start: %ld", static_cast<long>(start));
        divir_exit(run, PS_NOINPUT);
    }
    unsigned char buf[PS_BLOCK];
    // The offset counts from the start of the file, and 12 header bytes are already consumed, the
    // last 8 of them here. A start of 32 therefore skips 20 bytes. They are read rather than
    // seeked over, which also works on a pipe.
    for (unsigned long skip = start - 12; skip > 0;) {
        size_t n = skip < sizeof buf ? skip : sizeof buf;
        read_exact(buf, n);
        skip -= n;
    }
    for (unsigned long left = length; left > 0;) {
        size_t n = left < sizeof buf ? left : sizeof buf;
        read_exact(buf, n);
        AddBytes(run, buf, n);
        left -= n;
    }
}

// Writes the whole job in the order the receiver needs: settings first, then the include file,
// then the input, then any closing lines.
void ps_write_job(PsRun& run) {
    const PsOptions& o = run.opt;
    int t = run.filter;
    if (t == FT_TELEX || t == FT_ASCII) AddText(run, "#START_CONTROL#\n");
    if (t == FT_TELEX) AddText(run, "#TELEX#\n");
    if (o.debug)
        AddBoolVal(run, "#DEBUG#\n", "systemdict /setfaxdebug known { %s setfaxdebug } if\n",
                   "TRACE=1\n", true);
    AddPhoneList(run);
    if (o.phonegroup)
        AddStringVal(run, "#RECEIVERGROUP %s#\n",
                     "systemdict /setfaxreceivergroup  known { (%s) setfaxreceivergroup } if\n",
                     "RECEIVERGROUP=%s\n", *o.phonegroup);
    if (o.user)
        AddStringVal(run, "#USER %s#\n", "systemdict /setfaxuser  known { (%s) setfaxuser } if\n",
                     "USERNAME=%s\n", *o.user);
    if (o.alphahost)
        AddStringVal(run, "#ALPHAHOST %s#\n",
                     "systemdict /setfaxalphahost  known { (%s) setfaxalphahost } if\n",
                     "ALPHAHOST=%s\n", *o.alphahost);
    if (o.logfile)
        AddStringVal(run, "#LOGFILE %s#\n",
                     "systemdict /setfaxlogfile  known { (%s) setfaxlogfile } if\n", "LOGFILE=%s\n",
                     *o.logfile);
    AddNumVal(run, "#PAPER %d#\n", "systemdict /setpapertray known { %d setpapertray } if\n",
              "PAPER=%d\n", o.paper);
    AddNumVal(run, "#PAPERID %d#\n",
              "systemdict /setfaxpoolpapertray known { %d setfaxpoolpapertray } if\n",
              "PAPERID=%d\n", o.paperid);
    AddNumVal(run, "#INCOMING %d#\n",
              "systemdict /setfaxincomingnumber known { %d setfaxincomingnumber } if\n",
              "INCOMING_ID=%d\n", o.gammanr);
    // The nullptr arguments here and below mark forms that lack the setting; pick returns them and
    // the entry is skipped.
    AddBoolVal(run, "#SEND#\n", "systemdict /setjobsend known { %s setjobsend } if\n", nullptr,
               o.send);
    AddBoolVal(run, "#LANDSCAPE#\n", nullptr, nullptr, o.landscape);
    AddBoolVal(run, "#CUTPAGE#\n", "systemdict /setfaxcutpage known { %s setfaxcutpage } if\n",
               "CUTPAGE=1\n", o.cutpage);
    AddBoolVal(run, "#TEMPORARY_DOCUMENT#\n",
               "systemdict /setfaxtemporary known { %s setfaxtemporary } if\n", "TEMPORARY=1\n",
               o.temporary);
    AddBoolVal(run, "#ERROR_ABORT#\n",
               "systemdict /setfaxerrorabort known { %s setfaxerrorabort } if\n", nullptr, o.abort);
    AddBoolVal(run, "#REDO_PAGE#\n",
               "systemdict /setfaxpageretry known { %s setfaxpageretry } if\n", nullptr,
               o.pageretry);
    // With the picker, the send entries are written once per chosen number from picker_line, so
    // they are not written again here.
    if (o.gettele)
        AddGetTele(run);
    else
        AddSendEntries(run);
    if (t == FT_TELEX || t == FT_ASCII) {
        if (o.encoding) AddText(run, ps_format("#ENCODING %s#\n", *o.encoding, ps_header_value));
        // Ends without a newline, because the next byte written already belongs to the document
        // and a line break would show up in it.
        AddText(run, "#END_CONTROL#");
    } else if (t == FT_SMS) {
        AddText(run, "SMS=1\n");
    } else if (t == FT_VOICE) {
        AddText(run, "VOICE=1\n");
    }
    AddFile(run);
    if (run.binary_eps)
        AddEPSStream(run);
    else
        AddStreams(run);
    // These lines close the record stream that AddBytes began, so they go to run.data behind the
    // last record and not through AddText.
    if (t == FT_SMS || t == FT_VOICE)
        for (const char* s : {"END_PAGE=1\n", "END_DOC=1\n", "TERMINATE=1\n"}) {
            write_debug(run, s, strlen(s));
            write_out(run.data, s, strlen(s));
        }
}
