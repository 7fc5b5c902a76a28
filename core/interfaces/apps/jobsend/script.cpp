// The job script: document lines, then groups of banner, option and address
// lines; one send job per address.
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "base/timetext.h"
#include "clients/omega_client.h"
#include "jobsend.h"
#include "proto/alpha.h"
#include "proto/alpha_clnt.h"
#include "proto/alpha_doklib.h"

namespace jobsend {

namespace {

// Reads the whole script into lines and runs pass over it two or three times: one check, a second
// check if the phone-number picker is needed, then the real run. The passes share the same parsing
// code, and the checking flag decides whether a document or address line is only judged or acted
// on. next_line splits one line into cur, which the document, banner, option and address readers
// examine in turn. Options and banner lines gather in st, and senden turns them into one job per
// address. A fatal error at any point leaves through ende.
constexpr size_t LINE_MAX_CHARS = 999;
constexpr size_t BANNER_MAX = 21;
constexpr size_t EMPFNR_MAX = 30;

// One split script line. eof is separate from an empty kw because a blank line inside the script
// also gives an empty keyword, yet must not be taken for the end.
struct Line {
    std::string kw, val;
    bool eof = false;
};

// The whole script is read first and checked once without doing anything
// (the check pass), so that a script with a bad line sends no job at all;
// then it is run.
std::vector<std::string> lines;
// Index of the line next_line hands out next; pass sets it back to 0, which is how the same lines
// are read again.
size_t next = 0;
bool checking = false;
bool document_seen = false; // the check pass's stand-in for the base document
// FAX GETTELE: the picker is asked in a check pass of its own, once the
// script has passed the first, so that its address is judged before any
// job goes out; the run takes the answers from there in their order.
bool picker_seen = false;
// Set during the second check only. It makes address_line ask the picker instead of just noting
// that one is wanted.
bool asking_picker = false;
std::vector<std::vector<std::string>> picker_answers;
size_t picker_next = 0;
Line cur;

std::string trim_right(std::string s) {
    // The cast is needed because isspace is undefined for negative char values, which letters
    // beyond ASCII can have.
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    return s;
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Splits the input at newlines and keeps any carriage return for next_line to drop. The length is
// tested while reading, so an endless line stops at its 1000th character instead of filling
// memory.
void read_script(FILE* input) {
    for (;;) {
        std::string line;
        int c;
        while ((c = fgetc(input)) != EOF && c != '\n') {
            line += static_cast<char>(c);
            if (line.size() > LINE_MAX_CHARS) {
                fprintf(stderr, "Syntaxerror: line longer than %zu characters.\n", LINE_MAX_CHARS);
                ende(6);
            }
        }
        if (c == EOF && ferror(input)) {
            fprintf(stderr, "Read error (stdin) %d\n", errno);
            ende(7);
        }
        // A newline at the very end of the input adds no blank line, while a last line without a
        // newline is still kept.
        if (c == EOF && line.empty()) return;
        lines.push_back(std::move(line));
        if (c == EOF) return;
    }
}

// Cuts the current line into keyword and value. "  fax  123 456 " gives the keyword "FAX" and the
// value "123 456": blanks around the value go, those within it stay. Past the last line it sets
// eof and leaves both texts empty.
void next_line() {
    cur = Line{};
    if (next >= lines.size()) {
        cur.eof = true;
        return;
    }
    const std::string& line = lines[next++];
    size_t len = line.size();
    if (len > 0 && line[len - 1] == '\r') --len;
    size_t at = 0;
    while (at < len && isspace(static_cast<unsigned char>(line[at])))
        ++at;
    size_t end = at;
    while (end < len && !isspace(static_cast<unsigned char>(line[end])))
        ++end;
    cur.kw = upper(line.substr(at, end - at));
    while (end < len && isspace(static_cast<unsigned char>(line[end])))
        ++end;
    cur.val = trim_right(line.substr(end, len - end));
}

// A line that breaks the script's syntax: nothing is sent.
[[noreturn]] void bad_format(const char* text) {
    fputs(text, stderr);
    ende(6);
}

// True for one to nine decimal digits. With nine at most the value stays within 999999999, so a
// later atol and a cast to int cannot overflow; signs and blanks are refused.
bool digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    return s.size() <= 9;
}

// ---- the document part ------------------------------------------------------

void ensure_base() {
    // For document kinds that add pages to an existing document; the converters need no base,
    // since their first result becomes it.
    if (!st.o_dok) make_o_dok();
    if (!st.o_dok) {
        fputs("document not created, a_mk_dok failed\n", stderr);
        ende(2);
    }
}

// Runs a converter and picks up the pool document it made by the number in the conversion log. The
// first such document becomes the base when none exists; a later one is appended to the base and
// then deleted, as only its pages are wanted.
void add_conv_autofile(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env = {}) {
    std::string cmd = command_text(argv);
    if (debug) fprintf(stderr, "jobsend: running %s\n", cmd.c_str());
    int rc = run_command(argv, env);
    if (rc != 0) {
        // A negative rc means the command could not be started and errno tells why; otherwise the
        // converter's own exit status is shown.
        fprintf(stderr, "systemcall %s failed, errno=%d\n", cmd.c_str(), rc < 0 ? errno : rc);
        ende(3);
    }
    // Reading also empties the log, so the next converter's number cannot be mistaken for this
    // one. A converter that exits with 0 but logs no number still counts as failed.
    long faxid = checklogfile();
    if (!faxid) {
        fprintf(stderr, "document not created, '%s' failed\n", cmd.c_str());
        ende(2);
    }
    if (!st.o_dok) {
        set_o_dok(faxid);
        if (!st.o_dok) {
            fprintf(stderr, "Fatal: set_o_dok(%ld)failed.\n", faxid);
            ende(2);
        }
        return;
    }
    if (acmd_ok(a_append_dok_lib(st.clnt, st.login.c_str(), st.o_dok, &st.o_pages, 2, faxid))) {
        fputs("a_append_dok_lib failed.\n", stderr);
        ende(2);
    }
    // The append has already succeeded here, so a leftover copy is worth a warning but does not
    // stop the run.
    if (acmd_ok(a_del_dok_lib(st.clnt, st.login.c_str(), 2, faxid, 1)))
        fprintf(stderr, "Warning: newdok %ld not deleted.\n", faxid);
}

// Appends one document line to the base document, in script order. The check pass only notes that
// a document was named, so whether a file exists or converts shows up in the run.
void add_document(const std::string& kw, const std::string& val) {
    if (checking) {
        document_seen = true;
        return;
    }
    // conv_auto hands its receivers the log of its command line only (an
    // empty LOGFILENAME without one): the log goes both ways.
    const std::string log = "LOGFILENAME=" + st.logfile;
    if (kw == "ASCIIFILE") {
        add_conv_autofile({"conv_text", "-logfile", st.logfile, "-infile", val});
    } else if (kw == "PCLFILE") {
        add_conv_autofile({"conv_auto", "-pcl", "-infile", val, "-logfile", st.logfile}, {log});
    } else if (kw == "PDFFILE") {
        add_conv_autofile({"conv_auto", "-debug", "-pdf", "-infile", val, "-logfile", st.logfile}, {log});
    } else if (kw == "PSFILE") {
        add_conv_autofile({"conv_ps", "-logfile", st.logfile, "-infile", val});
    } else if (kw == "TIFFFILE") {
        ensure_base();
        // val is const, so the name is copied into a writable buffer with its own ending zero
        // byte.
        std::vector<char> name(val.begin(), val.end());
        name.push_back('\0');
        int rc = acmd_ok(a_imp_dok_lib(st.clnt, st.login.c_str(), st.o_dok, &st.o_pages,
                                       name.data(), 0, nullptr, nullptr, nullptr, nullptr));
        if (rc) {
            fprintf(stderr, "a_imp_dok_lib failed, ret=%d.\n", rc);
            ende(2);
        }
    } else if (kw == "XBMFILE") {
        ensure_base();
        // The command-line tool of the installation, else the search path's.
        std::string tool = "a_imp_page";
        if (const char* root = getenv("FAXROOT")) {
            std::string installed = std::string(root) + "/cmdline/a_imp_page";
            if (access(installed.c_str(), X_OK) == 0) tool = installed;
        }
        // The page goes behind the last one: with two pages in the base, the tool is told to write
        // page 3.
        std::vector<std::string> argv = {tool, std::to_string(st.o_dok),
                                         std::to_string(st.o_pages + 1), val, "-b"};
        if (run_command(argv) != 0) {
            fprintf(stderr, "systemcall %s failed, errno=%d\n", command_text(argv).c_str(), errno);
            ende(3);
        }
        // The tool is a separate process and cannot change this count. Without the increment the
        // next XBMFILE would be given the same page number.
        ++st.o_pages;
    } else {
        ensure_base();
        int topf = kw == "SENDDOC" ? 0 : kw == "RECDOC" ? 1 : 2;
        if (acmd_ok(a_append_dok_lib(st.clnt, st.login.c_str(), st.o_dok, &st.o_pages, topf,
                                     atol(cur.val.c_str())))) {
            fputs("a_append_dok_lib failed.\n", stderr);
            ende(2);
        }
    }
}

// Tells whether cur still belongs to the document part. A false answer is not an error here: pass
// then tries the line as banner, option or address, and reports it if none fits. The three kinds
// that name a stored document need a value that starts with a digit.
bool is_document_line() {
    static const char* const kinds[] = {"ASCIIFILE", "PCLFILE", "PDFFILE", "PSFILE", "TIFFFILE",
                                        "XBMFILE",   "SENDDOC", "RECDOC",  "POOLDOC"};
    if (cur.eof || cur.val.empty()) return false;
    for (const char* k : kinds)
        if (cur.kw == k) {
            if (cur.kw == "SENDDOC" || cur.kw == "RECDOC" || cur.kw == "POOLDOC")
                return isdigit(static_cast<unsigned char>(cur.val[0]));
            return true;
        }
    return false;
}

// ---- banner and options ---------------------------------------------------

bool banner_line() {
    // "From: Sales" is stored as left "From" and right "Sales"; without a colon the whole value
    // goes left. A value that starts with a colon is no banner line, so pass ends up reporting it
    // as a syntax error.
    if (cur.eof || cur.kw != "BANNER") return false;
    BannerLine b;
    size_t colon = cur.val.find(':');
    if (colon == 0) return false;
    if (colon == std::string::npos) {
        b.left = cur.val;
    } else {
        b.left = trim_right(cur.val.substr(0, colon));
        size_t at = colon + 1;
        while (at < cur.val.size() && isspace(static_cast<unsigned char>(cur.val[at])))
            ++at;
        b.right = cur.val.substr(at);
    }
    b.left = b.left.substr(0, 100);
    b.right = b.right.substr(0, 100);
    // Tested before the push, so 21 lines are accepted and the 22nd ends the run. The check pass
    // empties the list after each address, which makes this a limit per group.
    if (st.banner.size() >= BANNER_MAX) bad_format("too many bannerlines\n");
    st.banner.push_back(b);
    return true;
}

// The numbers of a time text stay within their ranges: str2zeit itself would
// carry "25:99" or "31.2." over into another day.
bool time_in_range(const std::string& text) {
    // sscanf counts numbers and separators alike, so "25:99" gives three items, which make two
    // numbers, and fails on 25 > 23. Seven items or more mean a date stands before the time:
    // "29.2.24 12:30" gives nine, passes because 2024 is a leap year, and leaves three items for
    // 12 and 30.
    unsigned short num[6] = {0, 0, 0, 0, 0, 0};
    char sep[5];
    int items = sscanf(text.c_str(), "%hu%c%hu%c%hu%c%hu%c%hu%c%hu", &num[0], &sep[0], &num[1],
                       &sep[1], &num[2], &sep[2], &num[3], &sep[3], &num[4], &sep[4], &num[5]);
    int first = 0;
    if (items >= 7) {
        static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Only the last two digits of the year count: 69 to 99 become 1969 to 1999, 0 to 68 become
        // 2000 to 2068.
        int day = num[0], month = num[1], year = num[2] % 100 < 69 ? 2000 + num[2] % 100
                                                                    : 1900 + num[2] % 100;
        if (month < 1 || month > 12 || day < 1 || day > days[month - 1]) return false;
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        if (month == 2 && day == 29 && !leap) return false;
        first = 3;
        items -= 6;
    }
    // Rounded up, since a text can end with a number or with a separator. Numbers that were not
    // given are not tested.
    int numbers = (items + 1) / 2;
    if (numbers >= 1 && num[first] > 23) return false;
    if (numbers >= 2 && num[first + 1] > 59) return false;
    if (numbers >= 3 && num[first + 2] > 59) return false;
    return true;
}

// An empty value sets the field back to 0, which is how a script withdraws an earlier TIME or
// TIMEOUT.
void time_option(long& field) {
    long t = 0;
    if (!cur.val.empty() && (!str2zeit(cur.val.c_str(), &t) || !time_in_range(cur.val)))
        bad_format("Syntaxerror: Illegal time format.\n");
    field = t;
}

// Stores a point in time, not a duration: "1:30" sets the timeout 5400 seconds from now. Both
// parts are limited to four digits, but minutes may exceed 59, so "0:90" means the same. The run
// computes it anew from its own clock.
void validity_option() {
    const std::string& v = cur.val;
    size_t colon = v.find(':');
    std::string h = v.substr(0, colon), m = colon == std::string::npos ? "0" : v.substr(colon + 1);
    if (!digits(h) || !digits(m) || h.size() > 4 || m.size() > 4)
        bad_format("Syntaxerror: Illegal format, use hh[:mm].\n");
    st.opt.timeout = jetzt() + atol(h.c_str()) * 3600 + atol(m.c_str()) * 60;
}

// The check pass comes through here too, so a forbidden user ends the run before any document is
// converted.
void user_option() {
    std::string user = cur.val.substr(0, 10);
    // Acting for another user is the administrator's right.
    if (user != st.login && st.login != "FAXADM") {
        fprintf(stderr, "Error: USER %s: only FAXADM may send for another user.\n", user.c_str());
        ende(2);
    }
    st.opt.user = user;
}

// Stores one option in st.opt, where it stays for all later addresses until set again. False means
// an unknown keyword or an unusable number; pass then tries the line as an address and reports it.
bool option_line() {
    if (cur.eof) return false;
    Options& o = st.opt;
    const std::string& k = cur.kw;
    if (k == "DAY") o.night = false;
    else if (k == "NIGHT") o.night = true;
    else if (k == "FINE") o.res = 1;
    else if (k == "NORMAL") o.res = 2;
    else if (k == "SETBIF") o.setbif = true;
    else if (k == "NOBIF") o.setbif = false;
    else if (k == "MERGE" || k == "PAPERID" || k == "PAPER" || k == "PRIORITY" || k == "RETRY") {
        if (!digits(cur.val)) return false;
        long n = atol(cur.val.c_str());
        // The test against 100 stands behind the other number options in this chain, so it limits
        // PRIORITY alone.
        if (k == "MERGE") o.mergeid = n;
        else if (k == "PAPERID") o.paperid = n;
        else if (k == "PAPER") o.paper = static_cast<int>(n);
        else if (k == "RETRY") o.retry = static_cast<int>(n);
        else if (n > 100) return false;
        else o.priority = static_cast<int>(n);
    } else if (k == "COMMENT") o.comment = cur.val.substr(0, 80);
    else if (k == "COSTUNIT") o.costunit = cur.val.substr(0, 10);
    else if (k == "USER") user_option();
    else if (k == "USER1FILE") o.user1file = cur.val.substr(0, 80);
    else if (k == "TIME") time_option(o.time);
    else if (k == "TIMEOUT") time_option(o.timeout);
    else if (k == "VALIDITY") validity_option();
    else return false;
    return true;
}

// ---- addresses --------------------------------------------------------------

template <size_t N> void put(char (&field)[N], const std::string& s) {
    // N is deduced from the target array, so each text is cut to the size of its own field, with
    // room for the ending zero byte.
    my_strncpy(field, s.c_str(), N - 1);
}

// A number cut short would be dialled: an address that does not fit is
// refused whole.
void check_address(const std::string& address) {
    if (address.size() > EMPFNR_MAX) bad_format("Error: address too long.\n");
}

// Sends the document to one address and prints the job's number. The address is judged first,
// before any work on the send document. Merging, banner and user1file all come before the request,
// which refers to the document by its number st.dok. A user1file that cannot be stored is
// reported, and the job still goes out.
void senden(const std::string& address) {
    check_address(address);
    merge_dok();
    make_banner();
    if (!st.opt.user1file.empty() &&
        acmd_ok(a_put_page_lib(st.clnt, st.login.c_str(), st.dok, 1, 10,
                               st.opt.user1file.c_str(), 0)))
        fputs("Error: user1file not stored.\n", stderr);
    a_send_new_i in{};
    in.vers = 1;
    a_send_new_i_v1& v = in.a_send_new_i_u.v1;
    put(v.userid, st.login);
    v.poolfaxid = static_cast<int>(st.dok);
    a_s_rec_v1& s = v.s;
    put(s.userid, st.opt.user);
    // Scales 0 to 100 onto the range of a short: the default 10 gives 3276 and 100 gives 32767.
    // Anything above 100 would no longer fit, hence the limits where the priority is read.
    s.prio = static_cast<short>(st.opt.priority * 32767 / 100);
    s.status = st.opt.setbif ? 16 : 0;
    put(s.comment, st.opt.comment);
    s.sollzeit = static_cast<int>(st.opt.time);
    s.nachtkz = st.opt.night;
    s.sollrepc = static_cast<short>(st.opt.retry);
    put(s.empfnr, address);
    s.nettype = 1;
    s.res = static_cast<int>(st.opt.res);
    s.timeout = static_cast<int>(st.opt.timeout);
    s.ready = TRUE;
    put(s.costunit_src, st.opt.costunit);
    a_send_new_o* r = a_send_new_1(&in, st.clnt);
    // No result at all means the call itself failed, and the run ends. A result with a nonzero
    // code concerns this job only, so the next address is still tried.
    if (!r) {
        rpc_err e;
        clnt_geterr(st.clnt, &e);
        fprintf(stderr, "%s (%d)\n", clnt_sperrno(e.re_status), static_cast<int>(e.re_status));
        ende(4);
    }
    if (r->a_send_new_o_u.v0.retcode != 0)
        fputs("a_send_new_1 returned not ok !\n", stderr);
    else
        printf("%lu\n", static_cast<unsigned long>(r->a_send_new_o_u.v0.faxid));
    // A program reading the ids through a pipe sees each one as soon as its job exists.
    fflush(stdout);
}

// The lines the phone-number picker gives for the current options.
std::vector<std::string> ask_picker() {
    // Starts the picker as a child process and collects its output lines. Without a display, or if
    // the child cannot be started, the list is empty; take_picker then finds no address, and the
    // run reports that and goes on.
    std::vector<std::string> lines;
    if (!getenv("DISPLAY")) {
        fputs("gettele needs DISPLAY (ignored)\n", stderr);
        return lines;
    }
    int fds[2];
    if (pipe(fds) != 0) return lines;
    pid_t pid = fork();
    if (pid < 0) {
        perror("quorixtele");
        close(fds[0]);
        close(fds[1]);
        return lines;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // Set in the child only, so the environment of jobsend stays as it was.
        setenv("QUORIX_INFO", st.opt.comment.c_str(), 1);
        execlp("quorixtele", "quorixtele", static_cast<char*>(nullptr));
        // Reached only if the picker could not be started. _exit leaves out the exit handlers and
        // stdio buffers copied from the parent, which exit would run and flush a second time.
        _exit(127);
    }
    // The parent must give up its write end, or the reading loop would never see the end of the
    // output.
    close(fds[1]);
    FILE* f = fdopen(fds[0], "r");
    char line[256];
    while (f && fgets(line, sizeof line, f))
        lines.push_back(trim_right(line));
    if (f) fclose(f);
    // Waiting comes after reading, since a picker that fills the pipe would otherwise block while
    // the parent waits for it.
    waitpid(pid, nullptr, 0);
    return lines;
}

// A number the picker gives: decimal digits only, at most `most`; any other
// value refuses the script before a job goes out.
long picker_number(const std::string& key, const std::string& val, long most = INT_MAX) {
    // Ten digits are allowed because 2147483647 has ten; the comparison with most then refuses
    // larger values of the same length.
    bool ok = !val.empty() && val.size() <= 10;
    for (char c : val) ok = ok && isdigit(static_cast<unsigned char>(c));
    // The key arrives with its colon, which the message leaves out: "TIME:" is shown as "TIME".
    if (!ok || atol(val.c_str()) > most)
        bad_format(("Syntaxerror: " + key.substr(0, key.size() - 1) + " " + val.substr(0, 20) +
                    "\n").c_str());
    return atol(val.c_str());
}

// The picker's options taken over; its address.
std::string take_picker(const std::vector<std::string>& lines) {
    std::string address;
    for (const std::string& l : lines) {
        size_t sp = l.find_first_of(" \t");
        std::string key = l.substr(0, sp);
        std::string val = sp == std::string::npos ? "" : l.substr(sp + 1);
        if (key == "INFO:") st.opt.comment = val.substr(0, 80);
        else if (key == "TIME:") st.opt.time = picker_number(key, val);
        else if (key == "DELAY:") st.opt.night = !val.empty() && val[0] == '1';
        // As a script's PRIORITY: 0 to 100 (alpha's scale would overflow
        // beyond).
        else if (key == "PRIORITY:") st.opt.priority = static_cast<int>(picker_number(key, val, 100));
        else if (key == "RESOLUTION:") st.opt.res = picker_number(key, val);
        else if (key == "REPEAT:") st.opt.retry = static_cast<int>(picker_number(key, val));
        else if (key == "PHONE:") address = val.substr(0, 100);
    }
    return address;
}

// Sends to each member of a group, fetched in blocks. Every further request starts at the last
// member already served, so that one comes back first and is skipped. With blocks of 30 and 40
// members, the first request serves 30, the second returns 11 and serves 10, and the third returns
// only the last member, which ends the loop.
void receivergroup(const std::string& group) {
    long block = 30;
    char value[81] = "";
    if (o_get_config_lib(nullptr, "PHONEBOOKB", value) == 0 && digits(value) && atol(value) > 0)
        block = atol(value);
    // The group and its continuation are read as one user throughout.
    const char* user = st.opt.user.c_str();
    std::string book, entry;
    bool first = true, any = false;
    for (;;) {
        o_get_tgroupl_llb_o list{};
        int rc = acmd_ok(a_get_tgroupl_llb_lib(st.clnt, alphahost(), user, group.c_str(),
                                               book.c_str(), entry.c_str(), block, &list));
        if (rc) {
            // Code 25 ends the loop without a message of its own; if nothing was sent, the line
            // after the loop still reports the group as empty.
            if (rc != 25) fprintf(stderr, "error in receivergroup %s, EC_%d\n", group.c_str(), rc);
            break;
        }
        int n = 0, sent = 0;
        for (o_tgroupl_ll* m = list.list; m; m = m->next, ++n) {
            if (!first && n == 0) continue; // the last member of the block before
            std::string b = m->rec.tbuchid, e = m->rec.telid;
            senden(b + ":" + e);
            // Remembered as the starting point of the next request; these are copies, so they
            // outlive the freeing of the list.
            book = b;
            entry = e;
            ++sent;
            any = true;
        }
        a_get_tgroupl_llb_free(&list);
        first = false;
        if (sent == 0) break;
    }
    if (!any) fprintf(stderr, "receivergroup %s is empty\n", group.c_str());
}

// Puts a copy of the finished document into the pool of the current user instead of sending it.
// The target is created first, so a failure there costs no merging. Later failures only warn, and
// the number is printed all the same.
void newpool() {
    long faxid = 0;
    if (acmd_ok(a_mk_dok_lib(st.clnt, st.opt.user.c_str(), &faxid))) {
        fputs("Warning: newpool dokument not created.\n", stderr);
        return;
    }
    merge_dok();
    make_banner();
    // Copied as the sender himself: the copy must be his to read.
    if (acmd_ok(a_cp_dok_lib(st.clnt, st.login.c_str(), 2, st.dok, faxid)))
        fputs("Warning: newpool dokument not copied.\n", stderr);
    if (acmd_ok(a_put_bif_lib(st.clnt, st.opt.user.c_str(), 2, faxid, 1)))
        fprintf(stderr, "Warning: newpool dokument %ld: bif not set.\n", faxid);
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    char text[512];
    snprintf(text, sizeof text, "$ps.document_created: $f:=%ld $u:=%s $h:=%s $a:=%s", faxid,
             st.login.c_str(), host, alphahost());
    acmd_ok(a_write_logbuch_lib(st.clnt, st.opt.user.c_str(), 2, faxid, text));
    // The word "pool" sets this number apart from the job numbers senden prints.
    printf("%lu pool\n", static_cast<unsigned long>(faxid));
    fflush(stdout);
}

// Handles one address line and returns false if cur is none. When checking, a plain number is
// tested for length, while groups and pool copies are accepted by keyword alone.
bool address_line() {
    if (cur.eof) return false;
    if (cur.kw == "FAX") {
        bool picker = upper(cur.val) == "GETTELE";
        if (checking) {
            if (!picker) {
                check_address(cur.val);
            } else if (!asking_picker) {
                picker_seen = true;
            } else {
                // Stored in script order, one answer per picker line; the run meets the same lines
                // in the same order and takes them by index.
                picker_answers.push_back(ask_picker());
                check_address(take_picker(picker_answers.back()));
            }
        } else {
            std::string address =
                picker ? take_picker(picker_answers.at(picker_next++)) : cur.val;
            if (address.empty())
                fputs("Error: No address.\n", stderr);
            else
                senden(address);
        }
    } else if (cur.kw == "RECEIVERGROUP") {
        if (!checking) receivergroup(cur.val);
    } else if (cur.kw == "NEWPOOL") {
        if (!checking) newpool();
    } else {
        return false;
    }
    st.addressed = true;
    if (checking) st.banner.clear(); // the run's make_banner uses them up
    else drop_banner();
    return true;
}

// One pass over the script: with `checking`, every line is read and judged
// as in the run, but nothing is converted, stored or sent.
void pass() {
    // Expects document lines first, then groups of banner lines, option lines and addresses, in
    // that order. A banner line behind an option line of the same group is therefore a syntax
    // error.
    next = 0;
    next_line();
    if (cur.eof) {
        fputs("Input expected\n", stderr);
        ende(1);
    }
    while (is_document_line()) {
        add_document(cur.kw, cur.val);
        next_line();
    }
    // The check pass creates no document, so it asks its own flag, while the run looks for the
    // real base document.
    if (checking ? !document_seen : !st.o_dok) {
        fprintf(stderr, "illegal syntax: %s, %s\nDocument Part expected\n", cur.kw.c_str(),
                cur.val.c_str());
        ende(1);
    }
    while (!cur.eof) {
        while (banner_line())
            next_line();
        while (option_line())
            next_line();
        // Banner or option lines after the last address are accepted and have no effect.
        if (cur.eof) break;
        if (!address_line()) {
            fprintf(stderr, "Syntaxerror: %s %s; adress expected \n", cur.kw.c_str(),
                    cur.val.c_str());
            ende(6);
        }
        next_line();
        // Further addresses may follow directly and use the same options.
        while (address_line())
            next_line();
    }
}

} // namespace

// The run starts only when the checks have returned, because a bad line leaves through ende with
// status 6 and does not come back. Trouble met in the run itself, such as a failing converter, can
// still end it between two jobs.
int run_script(FILE* in) {
    read_script(in);
    // The options, banner lines and address flag the check pass set are the
    // run's start values again.
    const Options start = st.opt;
    // Works on the real st and then restores it. Without the restore, a NIGHT near the end of the
    // script would already apply to the first address of the run.
    auto check = [&] {
        checking = true;
        pass();
        checking = false;
        st.opt = start;
        st.banner.clear();
        st.addressed = false;
    };
    check();
    // The picker has a check of its own so that nobody is asked for a number by a script that then
    // fails on a later line.
    if (picker_seen) {
        asking_picker = true;
        check();
        asking_picker = false;
    }
    pass();
    if (!st.addressed) fputs("illegal syntax: no address\n", stderr);
    return 0;
}

} // namespace jobsend
