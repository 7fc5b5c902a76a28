#include "nue.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <rpc/pmap_clnt.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "proto/logclient.h"
#include "proto/nue.h"
#include "stdenv/envfile.h"
#include "stdenv/srvframe.h"
#include "stdenv/srvreg.h"
#include "stdenv/statefile.h"

namespace {

NueCounter counter;
int stop_nue = 0;
SrvCallLog call_log;

// nue.dat holds one number of at most ten digits: anything longer is not
// a block number.
constexpr ssize_t NUE_DAT_MAX = 64;

// Message classes of the central log: 8 the number file, 9 its failures.
constexpr long NUE_MSG_CLASS = 8;
constexpr long NUE_ERR_CLASS = 9;

[[noreturn]] void refuse_start(const char* console, const char* key) {
    std::fprintf(stderr, "%s\n", console);
    writef_log(4, NUE_MSG_CLASS, "%s: %s", key, NUE_DAT);
    exit_log();
    std::exit(1);
}

} // namespace

bool nue_parse_dat(const std::string& text, unsigned long* high) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    size_t start = i;
    unsigned long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
        if (value > NUE_HIGH_MAX) return false;
        ++i;
    }
    if (i == start) return false;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i != text.size()) return false;
    *high = value;
    return true;
}

namespace {

// The new line over the old one, in place, when nue.dat is a regular file of
// its own (one name) and the old line is exactly as long: then the line
// lies in the first sector of the file's one block, a change of a few bytes
// that the disk writes whole or not at all, and the file's length does not
// change, so fdatasync brings only that block to the disk.  A crash leaves
// the old line or the new one, as the replace does.  False when the file
// is of another kind, of another length or cannot be written: the caller
// then replaces it as a whole, which decides what happens next.
bool overwrite_dat(const char* text, size_t length) {
    int fd = open(NUE_DAT, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
              st.st_size == static_cast<off_t>(length);
    if (ok) {
        ssize_t n;
        do
            n = pwrite(fd, text, length, 0);
        while (n < 0 && errno == EINTR);
        ok = n == static_cast<ssize_t>(length) && fdatasync(fd) == 0;
    }
    if (close(fd) != 0) ok = false;
    return ok;
}

} // namespace

bool nue_write(unsigned long high) {
    char text[32];
    int n = std::snprintf(text, sizeof(text), "%lu\n", high);
    // A line of another length (a new digit, the wrap to 0, a start file
    // with blanks), a file that is not of its own, and any failure of the
    // overwrite: the whole file is replaced and synced.
    if (!overwrite_dat(text, static_cast<size_t>(n)) &&
        !write_state_file(NUE_DAT, text, static_cast<size_t>(n))) {
        std::fprintf(stderr, "nue cannot write %s!\n", NUE_DAT);
        writef_log(3, NUE_ERR_CLASS, "$n_nr_file_write_error: %s", NUE_DAT);
        return false;
    }
    writef_log(0, NUE_MSG_CLASS, "$n_nr_file_write: %lu", high);
    return true;
}

long nue_inc(NueCounter* c) {
    NueCounter before = *c;
    c->low += 1;
    if (c->low >= NUE_BLOCK) {
        c->low = 0;
        c->high += 1;
        // After the last block the numbers start again at 1; 0 is never
        // issued.
        if (c->high > NUE_HIGH_MAX) {
            c->high = 0;
            c->low = 1;
        }
        // A block that is not on the disk is not issued: a restart would
        // hand its numbers out again.  The counter stays before the block
        // change, so the next draw tries the write again.
        if (!nue_write(c->high)) {
            *c = before;
            return 0;
        }
    }
    return static_cast<long>(c->high * NUE_BLOCK + c->low);
}

void initN() {
    // The last block, so that the first request opens block 0 after a wrap.
    counter = NueCounter{};
    init_log("nue", 4);

    // Only a regular file of a block number's size is read: a FIFO would
    // hang the start, a device such as /dev/zero would never end.
    std::string content;
    bool readable = false;
    int fd = open(NUE_DAT, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= NUE_DAT_MAX) {
        char buf[NUE_DAT_MAX + 1];
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n >= 0 && n <= NUE_DAT_MAX) {
            content.assign(buf, static_cast<size_t>(n));
            readable = true;
        }
    }
    if (fd >= 0) close(fd);
    if (!readable) {
        std::fprintf(stderr, "nue cannot read %s!\n", NUE_DAT);
        writef_log(4, NUE_MSG_CLASS, "$n_nr_file_read_error: %s", NUE_DAT);
        exit_log();
        std::exit(1);
    }
    // A damaged file is not taken for block 0: numbers already issued would
    // be issued again.  The administrator sets the right block by hand.
    unsigned long high = 0;
    if (!nue_parse_dat(content, &high)) {
        char text[200];
        std::snprintf(text, sizeof(text),
                      "nue: %s does not hold a block number; not started (write the last block "
                      "issued, e.g. \"42\", into it)",
                      NUE_DAT);
        refuse_start(text, "$n_nr_file_read_error");
    }
    counter.high = high;
    writef_log(1, NUE_MSG_CLASS, "$n_nr_file_read_ok: %s : %lu", NUE_DAT, high);

    LinkToLogging("nohup.out", "n_errfile");
    LinkToLogging("nohup.old", "n_errfile.old");
    // nue has no kind of its own among the call logs: no links, no name.
    srvLogOpen(&call_log, -1, 1000000L, 0);
}

namespace nue {

namespace {

void usage(char** argv) {
    std::fprintf(stderr, "usage: %s\n   %s\n", argv[0], srvBuildText());
}

} // namespace

void server_exit(int status) {
    exit_log();
    std::exit(status);
}

int nue_main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    opterr = 0;
    while (getopt(argc, argv, "?") != -1) {
        usage(argv);
        std::exit(1);
    }
    initN();
    svc_main(argc, argv);
    return 0;
}

void svc_main(int argc, char** argv) {
    unsigned long prognum = static_cast<unsigned long>(rpc_prog_nr(NUE_PROG_BASE));
    if (RegisterServer(prognum, NUE_VERSION, rpc_port_offset(NUE_PROG_BASE), nue_program_1,
                       server_exit)) {
        svc_run();
        std::fprintf(stderr, "svc_run returned\n");
        server_exit(1);
    }
    their_main(argc, argv);
}

void their_main(int, char**) {
    unsigned long prognum = static_cast<unsigned long>(rpc_prog_nr(NUE_PROG_BASE));
    // Two servers on one nue.dat would hand out the same numbers.
    if (server_already_serving(prognum, NUE_VERSION)) {
        std::fprintf(stderr, "nue server already running (program %lu).\n", prognum);
        server_exit(1);
    }
    pmap_unset(prognum, NUE_VERSION);
    SVCXPRT* udp = svcudp_create(RPC_ANYSOCK);
    if (udp == nullptr) {
        std::fprintf(stderr, "cannot create udp service.\n");
        server_exit(1);
    }
    if (!svc_register(udp, prognum, NUE_VERSION, nue_program_1, IPPROTO_UDP)) {
        std::fprintf(stderr, "unable to register (NUE_PROGRAM, NUE_VERSION, udp).\n");
        server_exit(1);
    }
    SVCXPRT* tcp = svctcp_create(RPC_ANYSOCK, 0, 0);
    if (tcp == nullptr) {
        std::fprintf(stderr, "cannot create tcp service.\n");
        server_exit(1);
    }
    if (!svc_register(tcp, prognum, NUE_VERSION, nue_program_1, IPPROTO_TCP)) {
        std::fprintf(stderr, "unable to register (NUE_PROGRAM, NUE_VERSION, tcp).\n");
        server_exit(1);
    }
    svc_run();
    std::fprintf(stderr, "svc_run returned\n");
    server_exit(1);
}

void svc_run() {
    register_server("nue");
    if (!srv_serve_until(&stop_nue, "nue")) return;
    srvLogClose(&call_log);
    exit_log();
    std::exit(0);
}

void nue_program_1(struct svc_req* request, SVCXPRT* transp) {
    srv_note_call(transp);
    switch (request->rq_proc) {
    case NULLPROC:
        adis_svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
        return;
    case n_exit:
        // Stopping the number server stops every number of the system.
        if (!srv_caller_trusted(request)) {
            writef_log(3, NUE_ERR_CLASS, "n_exit_1 refused: caller %s is not trusted",
                       srv_caller_text(request));
            srvLogWritef(&call_log, "n_exit_1(%s) : not ok", srv_caller_text(request));
            svcerr_weakauth(transp);
            return;
        }
        srvLogWrite(&call_log, "n_exit_1() : ok");
        stop_nue = 1;
        adis_svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
        return;
    case n_get_nr: {
        static int result;
        // The numbers are the servers' (alpha asks for them): an ordinary
        // account of this host gets none.
        if (srv_caller_ordinary(request)) {
            writef_log(3, NUE_ERR_CLASS, "n_get_nr_1 refused: caller %s is not trusted",
                       srv_caller_text(request));
            srvLogWritef(&call_log, "n_get_nr_1(%s) : not ok", srv_caller_text(request));
            svcerr_weakauth(transp);
            return;
        }
        result = static_cast<int>(nue_inc(&counter));
        if (result == 0) {
            // nue.dat could not be written (a full disk): this draw fails,
            // nue goes on serving.
            srvLogWrite(&call_log, "n_get_nr_1() : not ok");
            svcerr_systemerr(transp);
            return;
        }
        // nue keeps no lines in memory: with its call log off a line for
        // each number (a time text and a format) would go nowhere.
        if (call_log.on) srvLogWritef(&call_log, "n_get_nr_1() : %d", result);
        if (!adis_svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_int), &result))
            svcerr_systemerr(transp);
        return;
    }
    default:
        svcerr_noproc(transp);
        return;
    }
}

} // namespace nue
