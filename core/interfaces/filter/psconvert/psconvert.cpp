/*
 * Converts one input document by feeding it to a child process, the receiver, chosen by the type
 * of the input. psconvert_main reads the options, settles the type from the first four bytes if no
 * option named it, connects to the server, fixes the user and makes a private directory. Text and
 * PostScript then go through a pipe to a receiver that is already running, while PCL and PDF are
 * put in files before the receiver starts. A status file in the private directory is the sign that
 * a document was made. PsRun carries the streams, the child and the paths between the steps, and
 * divir_exit releases them.
 */
#include "psconvert/psconvert.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <climits>
#include <cstring>

#include "base/rpcsettings.h"
#include "datlib/dat_env.h"
#include "datlib/screen/wi_term.h"
#include "datlib/systexte.h"
#include "datlib/textdb.h"
#include "proto/initapp.h"
#include "proto/logclient.h"

extern char** environ;

namespace {

constexpr long LOG_CLASS = 32;

// One message: the key sought in the text database, and the English text used when the database
// has none. Several texts are printf formats, so a changed text must keep its %s and %d. Keys that
// begin with "option." also form the usage, in table order.
struct DefaultText {
    const char* key;
    const char* text;
};
// The English texts, for an installation whose text database lacks them.
constexpr DefaultText kTexts[] = {
    {"filter_mismatch", "filter mismatch %s / %s"},
    {"delayed_now_mix", "-delayed (-later) and -now cannot be used together"},
    {"encoding_charset_mix", "-encoding and -charset cannot be used together"},
    {"no_phonelist_with_pcl", "-phonelist cannot be used for PCL input"},
    {"invalid_args", "invalid arguments: %d not understood"},
    {"ask_for_usage", "psconvert -? shows the usage"},
    {"value_out_of_range", "value out of range:"},
    {"no input", "no input"},
    {"input overflow", "input overflow"},
    {"doc_not_created", "document not created"},
    {"pcl_not_installed",
     "PCL input cannot be converted: no PCL interpreter installed (etc/postscript/pcl/pcl5)"},
    {"user_not_allowed", "-user %s: this account may not send for other users"},
    {"usage", "usage"},
    {"option.ascii", "  -ascii            text input"},
    {"option.pcl", "  -pcl              PCL input (job settings through the environment)"},
    {"option.pdf", "  -pdf              PDF input"},
    {"option.postscript", "  -postscript       PostScript input"},
    {"option.sms", "  -sms              SMS text"},
    {"option.telex", "  -telex            telex text"},
    {"option.voice", "  -voice            voice text"},
    {"option.abort", "  -abort            stop the job at the first error"},
    {"option.alphahost", "  -alphahost host   document server"},
    {"option.charset", "  -charset name     character map of the text input"},
    {"option.ascii_pcl_only", "                    (text and PCL input only)"},
    {"option.cutpage", "  -cutpage          cut blank page ends"},
    {"option.asctel_only", "                    (text and telex input only)"},
    {"option.debug", "  -debug            keep copies of what the interpreter gets"},
    {"option.delayed", "  -delayed, -later  send at the cheap-tariff time"},
    {"option.display", "  -display name     display of the phone-number picker"},
    {"option.encoding", "  -encoding name    encoding of the text input, bytes unmapped"},
    {"option.ascii_only", "                    (text input only)"},
    {"option.fine", "  -fine             send in fine resolution"},
    {"option.gettele", "  -gettele          destinations from the phone-number picker"},
    {"option.include", "  -include file     file put in front of the input"},
    {"option.infile", "  -infile file      input file (else standard input)"},
    {"option.landscape", "  -landscape        landscape pages"},
    {"option.logfile", "  -logfile file     conversion log"},
    {"option.normal", "  -normal           send in normal resolution"},
    {"option.now", "  -now              send at once"},
    {"option.paper", "  -paper 0..9       form of the sending user"},
    {"option.paperid", "  -paperid n        pool document as form"},
    {"option.phone", "  -phone number     destination"},
    {"option.phonegroup", "  -phonegroup name  receiver group"},
    {"option.phonelist", "  -phonelist file   one destination a line"},
    {"option.priority", "  -priority 1..100  priority"},
    {"option.retries", "  -retries 1..99    error and dial retries (also -retry)"},
    {"option.sendtime", "  -sendtime time    send time (also -time)"},
    {"option.title", "  -title text       document title (also -info)"},
    {"option.user", "  -user name        sending user"},
};

// Set once the application database is open; until then ps_text answers from the table above.
bool have_textdb = false;
PsRun* exit_run = nullptr;

// Removes our private directory with everything in it.
void remove_private(PsRun& run) {
    // An empty name means that there is no directory yet or that it is already gone, so the call
    // does no harm at any stage of the run.
    if (run.privdir.empty()) return;
    if (DIR* d = opendir(run.privdir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
            // unlink takes files, not directories: the private directory has to stay flat, or the
            // rmdir below finds it not empty.
            unlink((run.privdir + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(run.privdir.c_str());
    run.privdir.clear();
}

// Answers the child's exit status, 128 plus the signal number if a signal ended it (signal 9 gives
// 137), or -1 if waiting failed. An interrupted wait is repeated.
int wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Ends a receiver that is still reading: end of its input, then its end.
void end_receiver(PsRun& run) {
    // The pipe is closed before the wait: the receiver reads until the end of its input, so
    // waiting first would leave both sides waiting for each other. On the pipe path settings is
    // the same stream as data and is cleared with it, so that nobody closes it twice.
    if (run.data && run.receiver > 0) {
        fclose(run.data);
        if (run.settings == run.data) run.settings = nullptr;
        run.data = nullptr;
    }
    // The pid is forgotten after the wait, which lets divir_exit call this again. The receiver's
    // exit status is dropped here; the status file decides instead.
    if (run.receiver > 0) {
        wait_child(run.receiver);
        run.receiver = -1;
    }
}

// An absolute name is used as it is, any other is put into the temporary directory.
std::string temp_path(PsRun& run, const std::string& name) {
    std::string p = name[0] == '/' ? name : run.tmpdir + "/" + name;
    if (run.opt.debug) {
        if (p.find('~') != std::string::npos) fprintf(stderr, "possible hidden file\n");
        fprintf(stderr, "tmp_path = '%s'\n", p.c_str());
    }
    return p;
}

// A debug copy in the shared temporary directory: never through a link.
FILE* open_debug(PsRun& run, const char* name, const char* mode) {
    std::string path = temp_path(run, name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // The test is made on the open descriptor, so the file that was tested is the one that gets
    // written. errno is set after close because the caller prints it.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    return fdopen(fd, mode);
}

// The job's user: the process's own, or with -user another one for an
// account that may act for others (the SETUSER rule of username()).
void fix_user(PsRun& run) {
    std::string own = username();
    run.job_user = own;
    // Without -user, with an empty name or with one's own name there is nothing to ask, and
    // job_user stays the own name.
    if (!run.opt.user || run.opt.user->empty() || *run.opt.user == own) return;
    const std::string& want = *run.opt.user;
    // Asks username() with SETUSER set to the wanted name for just this call. The old value is
    // copied first, since setenv may invalidate what getenv returned, and a variable that was not
    // set is removed again.
    auto as_other = [&want] {
        const char* old = getenv("SETUSER");
        std::string keep = old ? old : "";
        setenv("SETUSER", want.c_str(), 1);
        std::string name = username();
        if (old)
            setenv("SETUSER", keep.c_str(), 1);
        else
            unsetenv("SETUSER");
        return name;
    };
    // The answer is compared with at most ten characters of the wanted name: for -user
    // abcdefghijkl the answer abcdefghij is a consent, and that short form becomes job_user.
    std::string got = as_other();
    // Without BackupLogoId the rule learns the logo id from alpha's
    // configuration; the super-user needs no such answer.
    if (got != want.substr(0, 10) && !getenv("BackupLogoId")) {
        InitApp(IAR_LOGO, 0, 0);
        got = as_other();
    }
    if (got != want.substr(0, 10)) {
        fprintf(stderr, ps_text("user_not_allowed").c_str(), want.c_str());
        fputc('\n', stderr);
        ps_log(3, "$ps.user_refused: %s", want.c_str());
        divir_exit(run, PS_ARGS);
    }
    run.job_user = got;
}

// Takes up to four bytes from the stream into run.intro. An empty input, or one whose first byte
// is 4, ends the run, so intro_len is at least 1 afterwards.
void read_intro(PsRun& run) {
    int c = getc(run.in);
    if (c == EOF || c == 4) {
        fprintf(stderr, "%s\n", ps_text("no input").c_str());
        divir_exit(run, PS_NOINPUT);
    }
    ungetc(c, run.in);
    run.intro_len = static_cast<int>(fread(run.intro, 1, 4, run.in));
}

// False when fewer than n bytes were read, so that bytes of run.intro which were never filled are
// not compared.
bool intro_is(const PsRun& run, const char* sig, int n) {
    return run.intro_len >= n && memcmp(run.intro, sig, n) == 0;
}

// A different header is only logged; the conversion goes on.
void check_ps_header(PsRun& run) {
    if (intro_is(run, "%!PS", 4)) return;
    std::string got(reinterpret_cast<const char*>(run.intro), run.intro_len);
    ps_log(2, "$ps.bad_ps_header: <%s> <%%!PS> expected", got.c_str());
}

void recognise(PsRun& run) {
    // The length test matters because memcmp over no bytes reports equality. An input shorter than
    // four bytes matches if it agrees with the beginning of the signature.
    static const char eps[] = "\xC5\xD0\xD3\xC6";
    // The signature over the bytes that were read.
    bool eps_sig = run.intro_len > 0 && memcmp(run.intro, eps, run.intro_len) == 0;
    if (run.filter == FT_POSTSCRIPT) {
        if (eps_sig) {
            run.binary_eps = true;
            ps_log(1, "$ps.binary_eps:");
        } else {
            check_ps_header(run);
        }
    } else if (run.filter == FT_UNKNOWN) {
        // The start of the input decides only when no option named a type. "%!PS" gives
        // PostScript, "%!ab" gives PostScript with a logged warning, "%PDF" gives PDF, a first
        // byte of 27 gives PCL, and all else is plain text. Telex, SMS and voice are not
        // recognised; they need their option.
        if (intro_is(run, "%!", 2)) {
            run.filter = FT_POSTSCRIPT;
            check_ps_header(run);
        } else if (eps_sig) {
            run.filter = FT_POSTSCRIPT;
            run.binary_eps = true;
            ps_log(1, "$ps.binary_eps:");
        } else if (intro_is(run, "%PDF", 4)) {
            run.filter = FT_PDF;
        } else if (run.intro[0] == 27) {
            run.filter = FT_PCL;
        } else {
            run.filter = FT_ASCII;
        }
    }
    if (run.opt.debug) {
        fprintf(stderr, "postscript_intro=");
        for (int i = 0; i < run.intro_len; ++i)
            if (run.intro[i] < 33)
                fprintf(stderr, "<%d>", run.intro[i]);
            else
                fprintf(stderr, "%c", run.intro[i]);
        fprintf(stderr, "\nfilter_type=%d\n", run.filter);
    }
    // Debian carries no PCL interpreter: without one the input is refused
    // before anything reaches alpha.
    if (run.filter == FT_PCL && access("pcl/pcl5", X_OK) != 0) {
        fprintf(stderr, "%s\n", ps_text("pcl_not_installed").c_str());
        ps_log(3, "$ps.no_pcl_interpreter: pcl/pcl5");
        divir_exit(run, PS_ARGS);
    }
    // A UTF-8 byte order mark counts only for the text types, and only if neither -charset nor
    // -encoding has spoken. set_mapping then loads no character map, whatever LANGUAGE_IDENTIFIER
    // says.
    if (!run.opt.charset && !run.opt.encoding && run.filter <= FT_VOICE &&
        intro_is(run, "\xEF\xBB\xBF", 3))
        run.utf8 = true;
}

void make_private_dir(PsRun& run) {
    std::string tmpl = run.tmpdir + "/psconvert.XXXXXX";
    // mkdtemp writes the final name into tmpl. On failure privdir is still empty, so divir_exit
    // has no directory to remove.
    if (!mkdtemp(tmpl.data())) {
        ps_log(4, "cannot open %s: errno = %d", tmpl.c_str(), errno);
        divir_exit(run, PS_ARGS);
    }
    run.privdir = tmpl;
    // The status file is only named here, not created, since its existence later means success.
    // The receiver learns the name from its environment, so this must run before spawn_receiver
    // copies the environment.
    run.status_file = run.privdir + "/divir.status";
    setenv("FAXSTATUSFILE", run.status_file.c_str(), 1);
    if (run.opt.debug) fprintf(stderr, "endefile = %s\n", run.status_file.c_str());
}

void set_mapping(PsRun& run) {
    const char* lang = getenv("LANGUAGE_IDENTIFIER");
    // -charset comes before LANGUAGE_IDENTIFIER, which comes before the built-in value.
    std::string value = run.opt.charset ? *run.opt.charset : lang ? lang : "english_us.8859";
    run.input_mapping = "INPUT_MAPPING=" + value;
    if (run.opt.debug) fprintf(stderr, "%s\n", run.input_mapping.c_str());
    // For text a value with "utf-8" in it sets utf8, and any other value loads a map unless
    // recognise already found the UTF-8 mark. With -encoding no map is loaded at all.
    if (run.filter <= FT_VOICE && !run.opt.encoding) {
        if (value.find("utf-8") != std::string::npos) {
            run.utf8 = true;
        } else if (!run.utf8) {
            setenv("INPUT_MAPPING", value.c_str(), 1);
            Init_Maps();
        }
    } else if (run.filter == FT_PCL) {
        // The part behind the last dot chooses the symbol set: "x.roman8" gives 8U and the file
        // pcl/inipcl8U, while "english_us.8859" or a value without a dot gives 0N.
        size_t dot = value.rfind('.');
        std::string tail = dot == std::string::npos ? "" : value.substr(dot + 1);
        std::string set = tail == "pc8" ? "10U" : tail == "roman8" ? "8U" : "0N";
        std::string path = "pcl/inipcl" + set;
        // Kept without "pcl/" because the interpreter is started inside that directory.
        run.pcl_init = "inipcl" + set;
        // The file is written once for each set and reused by later runs. If it cannot be created,
        // the name is cleared and receiver_of leaves the argument out.
        if (access(path.c_str(), F_OK) != 0) {
            FILE* f = fopen(path.c_str(), "wb");
            if (!f) {
                ps_log(2, "cannot open %s: errno = %d", path.c_str(), errno);
                run.pcl_init.clear();
            } else {
                fprintf(f, "%c(%s", 27, set.c_str());
                fprintf(f, "%c&k2G", 27);
                fclose(f);
            }
        }
        if (run.opt.debug) fprintf(stderr, "pclinifile=%s\n", path.c_str());
    }
}

// How to start a receiver: args[0] is a program inside dir, and dir is relative to our working
// directory.
struct Receiver {
    std::string dir;
    std::vector<std::string> args;
    std::string gs_lib; // empty: unchanged
};

// Builds the command for the type without changing run. For PCL and PDF the file names go into the
// arguments, so prepare_files must have run before.
Receiver receiver_of(const PsRun& run) {
    switch (run.filter) {
    case FT_TELEX:
    case FT_ASCII:
        return {"ghostscript",
                {"gs", "-sDEVICE=quorixhigh", "-sOutputFile=NUL", "--", "../asctofax.ps"},
                "../fonts:./fonts:."};
    case FT_SMS:
    case FT_VOICE:
        return {".", {"pagebuild"}, ""};
    case FT_POSTSCRIPT:
        // The "-" makes gs read the document from its standard input, which is our pipe.
        return {"artifex5",
                {"gs", "-sDEVICE=quorixhigh", "-sOutputFile=NUL", "-", "quit.ps"},
                "./fonts:."};
    case FT_PCL: {
        Receiver r{"pcl", {"pcl5", "-sDEVICE=quorixpcl", "-sOutputFile=NUL", "-dNOPAUSE"}, ""};
        if (!run.pcl_init.empty()) r.args.push_back(run.pcl_init);
        r.args.push_back(run.data_file);
        return r;
    }
    default:
        // This is the PDF case: the settings file stands before the document, so that the
        // interpreter has run it when the document begins.
        return {"artifex5",
                {"gs", "-sDEVICE=quorixhigh", "-sOutputFile=NUL", "-dNOPAUSE", run.args_file,
                 run.data_file},
                ""};
    }
}

// Starts the receiver in its directory, without a shell: its standard
// input is in_fd (or ours), its standard output the debug file or nothing.
pid_t spawn_receiver(PsRun& run, const Receiver& r, int in_fd, std::string* shown) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return -1;
    // The program path is made absolute because the child changes its directory before it executes
    // the program.
    std::string dir = std::string(cwd) + "/" + r.dir;
    std::string prog = dir + "/" + r.args[0];
    *shown = prog;
    for (size_t i = 1; i < r.args.size(); ++i)
        *shown += " " + r.args[i];
    // The interpreter's messages (an error that ends the document among
    // them) are kept, so that a failed conversion can say why.
    run.receiver_out = run.opt.debug          ? temp_path(run, "gsdebug.err")
                       : run.privdir.empty() ? std::string()
                                             : run.privdir + "/divir.err";
    int out_fd = run.receiver_out.empty()
                     ? -1
                     : open(run.receiver_out.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Without a file for the messages the output goes to /dev/null, and the cleared name tells
    // report_receiver_error that there is nothing to read.
    if (out_fd < 0) {
        run.receiver_out.clear();
        out_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    // The child gets a copy of our environment. An inherited GS_LIB is dropped only where the
    // receiver brings its own, an inherited QX_CONVDIR in every case, so that only the value added
    // below can reach the interpreter.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if ((r.gs_lib.empty() || strncmp(*e, "GS_LIB=", 7) != 0) &&
            strncmp(*e, "QX_CONVDIR=", 11) != 0)
            env.push_back(*e);
    if (!r.gs_lib.empty()) env.push_back("GS_LIB=" + r.gs_lib);
    // The only directory the interpreter lets the document reach.
    char own[PATH_MAX];
    if (!run.privdir.empty() && realpath(run.privdir.c_str(), own))
        env.push_back(std::string("QX_CONVDIR=") + own);
    // These arrays point into the strings of env and args, so neither may change between here and
    // the spawn. Both end with a null pointer, as posix_spawn requires.
    std::vector<char*> envp, argv;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = r.args;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The descriptors were opened close-on-exec; the copies made on 0 and 1 are not, so the child
    // keeps just those. With in_fd -1 it inherits our standard input.
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    // The receiver gets the signals' usual behaviour back.
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    // psconvert_main ignores SIGPIPE, and an ignored signal stays ignored across exec unless it is
    // reset like this.
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&at, &def);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, prog.c_str(), &fa, &at, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    close(out_fd);
    // posix_spawn returns its error instead of setting errno. It is stored after the clean-up
    // calls, which could overwrite it, because the callers log errno.
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

// After a conversion that made no document: the interpreter's error lines
// into the central log, onto the error stream and into the caller's
// conversion log, so that the caller sees why.  Only a few lines, cut to a
// line's length, with control characters as blanks: the text comes from
// the document.
void report_receiver_error(PsRun& run) {
    if (run.receiver_out.empty()) return;
    FILE* f = fopen(run.receiver_out.c_str(), "r");
    if (!f) return;
    std::vector<std::string> said;
    char line[512];
    // At most four matching lines are kept. A line longer than the buffer arrives in pieces of 511
    // characters, and each piece is judged by itself.
    while (said.size() < 4 && fgets(line, sizeof line, f)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // Matches "Error" as well as "error".
        if (text.find("rror") == std::string::npos) continue;
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
        said.push_back(text.substr(0, 200));
    }
    fclose(f);
    if (said.empty()) return;
    FILE* log = nullptr;
    if (run.opt.logfile && !run.opt.logfile->empty()) {
        // The conversion log is opened for appending, so entries already in it stay. If it cannot
        // be opened, the lines still go to the central log and to the error stream.
        int fd = open(run.opt.logfile->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0 && !(log = fdopen(fd, "a"))) close(fd);
    }
    for (const std::string& text : said) {
        ps_log(4, "%s", text.c_str());
        fprintf(stderr, "%s\n", text.c_str());
        if (log) fprintf(log, "ERROR %s\n", text.c_str());
    }
    if (log) fclose(log);
}

void start_pipe_receiver(PsRun& run) {
    int fds[2];
    // Filled in advance, so that the message below can name the program even when the pipe itself
    // fails.
    std::string shown = receiver_of(run).args[0];
    pid_t pid = -1;
    // Close-on-exec matters for the writing end: a receiver that inherited it would hold its own
    // input open and never see the end.
    if (pipe2(fds, O_CLOEXEC) == 0) {
        pid = spawn_receiver(run, receiver_of(run), fds[0], &shown);
        // close may change errno, and the message below needs the value from the failed start.
        int err = errno;
        close(fds[0]);
        if (pid < 0) close(fds[1]);
        errno = err;
    }
    if (pid < 0) {
        ps_log(4, "execute %s: errno = %d", shown.c_str(), errno);
        divir_exit(run, PS_ARGS);
    }
    run.receiver = pid;
    // Settings and document share the one pipe, so the receiver gets them in the order in which
    // they are written.
    run.data = run.settings = fdopen(fds[1], run.filter <= FT_ASCII ? "w" : "wb");
}

// Creates a new file and does not return on failure, so callers need no null test. O_EXCL refuses
// a name that already exists.
FILE* open_private(PsRun& run, const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!f) {
        ps_log(4, "cannot open %s: errno = %d", path.c_str(), errno);
        divir_exit(run, PS_ARGS);
    }
    return f;
}

void prepare_files(PsRun& run) {
    // With -infile the receiver opens the named file itself and no copy is made; standard input
    // has to be stored first. Only PDF gets a separate settings file.
    if (run.opt.infile) {
        run.data_file = *run.opt.infile;
    } else {
        run.data_file = run.privdir + "/divir.data";
        run.data = open_private(run, run.data_file);
    }
    if (run.filter == FT_PDF) {
        run.args_file = run.privdir + "/divir.args";
        run.settings = open_private(run, run.args_file);
    }
}

// fclose writes out the last buffered bytes, so a full disk may show only here. The pointer is
// cleared to prevent a second close; a null pointer counts as success.
bool close_file(FILE*& f) {
    if (!f) return true;
    bool ok = fclose(f) == 0;
    f = nullptr;
    return ok;
}

void run_file_receiver(PsRun& run) {
    // Both files must be complete on disk before the receiver opens them. In the second line the
    // call stands before "&& ok", so that the settings are closed even if closing the data failed.
    bool ok = close_file(run.data);
    ok = close_file(run.settings) && ok;
    if (!ok) {
        ps_log(4, "cannot write %s: errno = %d", run.privdir.c_str(), errno);
        divir_exit(run, PS_ARGS);
    }
    std::string shown;
    // Puts out what we have buffered so far, so that it comes before the receiver's own messages.
    fflush(nullptr);
    pid_t pid = spawn_receiver(run, receiver_of(run), -1, &shown);
    if (pid < 0) {
        ps_log(4, "execute %s: errno = %d", shown.c_str(), errno);
        divir_exit(run, PS_ARGS);
    }
    int ret = wait_child(pid);
    // Unlike on the pipe path, a non-zero status ends the run at once. The report comes first
    // because divir_exit deletes the receiver's messages with the private directory.
    if (ret != 0) {
        ps_log(4, "execute %s: ret = %d", shown.c_str(), ret);
        report_receiver_error(run);
        divir_exit(run, PS_ARGS);
    }
    if (run.filter == FT_PDF) {
        if (run.opt.debug) {
            // A debug run moves the settings file out of the private directory, which is deleted
            // at the end. If the move fails, the file is removed.
            std::string keep = temp_path(run, "pdf.inp");
            unlink(keep.c_str());
            if (rename(run.args_file.c_str(), keep.c_str()) != 0) unlink(run.args_file.c_str());
        } else {
            unlink(run.args_file.c_str());
        }
    }
}

void open_input(PsRun& run) {
    if (!run.opt.infile) return;
    const char* name = run.opt.infile->c_str();
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    struct stat st;
    // Opening a directory for reading succeeds and only the later read would fail, so it is turned
    // into an ordinary open error for perror.
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        fd = -1;
        errno = EISDIR;
    }
    if (fd < 0) {
        perror(name);
        exit(PS_ARGS);
    }
    // The file takes the place of standard input, which a receiver started without a pipe
    // inherits.
    if (dup2(fd, 0) < 0) {
        perror(name);
        exit(PS_ARGS);
    }
    close(fd);
    clearerr(stdin);
}

} // namespace

const char* filter_name(int type) {
    // The position in the table is the value of the type, so a new type needs its name at the
    // matching place and a higher limit below.
    static const char* const names[] = {"unknown", "telex",      "ascii", "sms",
                                        "voice",   "postscript", "pcl",   "pdf"};
    return type >= 0 && type <= 7 ? names[type] : "unknown";
}

std::string ps_text(const char* key) {
    if (have_textdb) {
        char buf[LIBSTR_SIZE];
        // An answer equal to the key counts as missing. The built-in table comes next, and at last
        // the key itself, so a caller gets some text in any case.
        get_apl_str(buf, key);
        if (strcmp(buf, key) != 0) return buf;
    }
    for (const DefaultText& t : kTexts)
        if (!strcmp(t.key, key)) return t.text;
    return key;
}

void ps_log(long severity, const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    // Cuts the message at 1023 characters.
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    write_log(severity, LOG_CLASS, text);
}

void ps_usage(const char* argv0) {
    printf("%s %s\n", argv0, ps_text("usage").c_str());
    // The table gives the order and the set of lines, while ps_text may replace each text by the
    // one from the database.
    for (const DefaultText& t : kTexts)
        if (!strncmp(t.key, "option.", 7)) printf("%s\n", ps_text(t.key).c_str());
}

void divir_exit(PsRun& run, int code) {
    // The order matters: the receiver must have ended before its directory is removed, and the log
    // is closed last because the messages below still use it. Each step skips what is not there,
    // so this can be called from any stage of the run. It does not return.
    end_receiver(run);
    close_file(run.settings);
    close_file(run.data);
    close_file(run.debug_copy);
    remove_private(run);
    if (code == 0)
        ps_log(1, "$ps.normal_exit:");
    else if (code == PS_NODOC)
        ps_log(4, "$ps.fatal_exit:");
    else if (code == PS_INTERNAL)
        ps_log(4, "$ps.fatal_exit: internal error");
    else
        ps_log(4, "$ps.fatal_exit: $errcode:=%d", code);
    if (run.client) clnt_destroy(run.client);
    run.client = nullptr;
    exit_log();
    exit(code);
}

int psconvert_main(int argc, char** argv) {
    static PsRun run;
    exit_run = &run;
    // A receiver that ends early must not end us: a failed write stops the
    // copying and the missing status file tells the rest.
    signal(SIGPIPE, SIG_IGN);
    InitEnvironmentFlags();
    init_sys_texte();
    if (InitApplicationDefaultDataBase() != -1) {
        read_apl_def("conv_auto");
        have_textdb = true;
    }
    run.argv0 = argc > 0 ? argv[0] : "psconvert";
    // An empty TMP or TMPDIR counts as not set.
    const char* tmp = getenv("TMP");
    if (!tmp || !*tmp) tmp = getenv("TMPDIR");
    run.tmpdir = tmp && *tmp ? tmp : "/tmp";
    // Looked for before the log is opened and the options are checked, so the usage also appears
    // beside wrong options.
    for (int i = 1; i < argc; ++i)
        if (!strcmp(argv[i], "-?")) {
            ps_usage(run.argv0.c_str());
            return 0;
        }
    init_log("psconvert", 6);
    ps_log(1, "$ps.version: psconvert 1.0");
    ps_parse_options(run, argc, argv);

    if (run.opt.debug) {
        run.debug_copy = open_debug(run, "gsdebug.inp", "wb");
        if (!run.debug_copy) {
            int e = errno;
            ps_log(2, "$ps.bad_debug_file: %s $errno:=%d", "gsdebug.inp", e);
            fprintf(stderr, "fatal exit for gsdebug.inp : errno = %d\n", e);
            divir_exit(run, PS_ARGS);
        }
    }
    // From here the order is fixed: the type is known, and unusable input refused, before the
    // server is contacted.
    open_input(run);
    read_intro(run);
    recognise(run);

    // The receivers take these from us, so that nothing in the document
    // can speak for another user, server or log.
    std::string host = run.opt.alphahost ? *run.opt.alphahost : alphahost();
    // The variables are set before a receiver starts, because it gets a copy of the environment as
    // it is at that moment.
    setenv("ALPHAHOST", host.c_str(), 1);
    setenv("LOGFILENAME", run.opt.logfile ? run.opt.logfile->c_str() : "", 1);
    run.client = qx_clnt_create(host.c_str(), ALPHA_PROG_BASE, 1);
    if (!run.client) {
        clnt_pcreateerror(host.c_str());
        divir_exit(run, PS_ARGS);
    }
    fix_user(run);
    // Only after fix_user, whose username() calls depend on SETUSER.
    setenv("SETUSER", run.job_user.c_str(), 1);

    // Both branches below need the private directory: for the status file, the receiver's messages
    // and the stored input.
    make_private_dir(run);
    set_mapping(run);
    // The range covers telex, text, SMS, voice and PostScript; PCL and PDF take the other branch.
    if (run.filter >= FT_TELEX && run.filter <= FT_POSTSCRIPT)
        start_pipe_receiver(run);
    else
        prepare_files(run);

    ps_write_job(run);

    if (run.data) fflush(run.data);
    if (run.settings) fflush(run.settings);
    // Both branches return only after the receiver has ended, so the test for the status file
    // below cannot come too early.
    if (run.filter == FT_PCL || run.filter == FT_PDF)
        run_file_receiver(run);
    else
        end_receiver(run);
    close_file(run.debug_copy);

    struct stat st;
    if (stat(run.status_file.c_str(), &st) == 0) {
        if (unlink(run.status_file.c_str()) != 0)
            ps_log(2, "$ps.cant_delete %s", run.status_file.c_str());
        divir_exit(run, PS_OK);
    }
    // errno is saved at once because the report may change it. The report must come before
    // divir_exit, which deletes the file it reads.
    int err = errno;
    report_receiver_error(run);
    fprintf(stderr, "%s, open %s returns errno =%d\n", ps_text("doc_not_created").c_str(),
            run.status_file.c_str(), err);
    divir_exit(run, PS_NODOC);
}
