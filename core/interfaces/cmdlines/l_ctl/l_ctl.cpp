// l_ctl: lambda's central log, process table and files, and the start and
// stop of the system, its servers, lines, gateways and daemons.
#include <rpc/rpc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/rpcsettings.h"
#include "cmdsel.h"
#include "datlib/dat_env.h"
#include "datlib/metastr.h"
#include "datlib/textdb.h"
#include "proto/lambda.h"
#include "proto/logclient.h"
#include "stdenv/envfile.h"

namespace {

CLIENT* clnt = nullptr;
bool translate = false;

void check_usage(int argc, char** argv, const char* synopsis) {
    if (argc > 1 && std::strcmp(argv[1], "-?") == 0) utSelectCmdUsage(argv[0], synopsis);
}

void need_args(int argc, char** argv, int count, const char* usage) {
    if (argc != count + 1) {
        std::fprintf(stderr, usage, argv[0]);
        std::exit(35);
    }
}

void connect() {
    clnt = qx_clnt_create(lambdahost(), LAMBDA_PROG_BASE, 1);
    if (clnt == nullptr) {
        clnt_pcreateerror(lambdahost());
        std::exit(19);
    }
}

[[noreturn]] void call_failed(const char* stub, int status = 19) {
    clnt_perror(clnt, stub);
    std::exit(status);
}

// The id goes into lambda's 11-byte field; a longer one would name another.
void take_id(LambdaCmdId id, int argc, char** argv, const char* synopsis) {
    check_usage(argc, argv, synopsis);
    need_args(argc, argv, 1, "usage: %s <id>\n");
    if (std::strlen(argv[1]) >= sizeof(LambdaCmdId)) {
        std::fprintf(stderr, "usage: %s <id>\n", argv[0]);
        std::exit(35);
    }
    std::memset(id, 0, sizeof(LambdaCmdId));
    std::memcpy(id, argv[1], std::strlen(argv[1]));
    connect();
}

using IdStub = bool_t* (*)(char*, CLIENT*);
using PlainStub = bool_t* (*)(void*, CLIENT*);

void id_command(int argc, char** argv, const char* synopsis, IdStub stub, const char* stub_name,
                const char* refusal) {
    LambdaCmdId id;
    take_id(id, argc, argv, synopsis);
    bool_t* ok = stub(id, clnt);
    if (ok == nullptr || !*ok) {
        std::fprintf(stderr, refusal, argv[1]);
        if (ok == nullptr) call_failed(stub_name);
        std::exit(19);
    }
}

void plain_command(int argc, char** argv, PlainStub stub, const char* stub_name,
                   const char* refusal) {
    check_usage(argc, argv, "");
    connect();
    bool_t* ok = stub(nullptr, clnt);
    if (ok == nullptr || !*ok) {
        std::fputs(refusal, stderr);
        if (ok == nullptr) call_failed(stub_name);
        std::exit(19);
    }
}

long stat_file(const char* name) {
    l_statfile_i in{const_cast<char*>(name)};
    l_statfile_o* out = l_statfile_1(&in, clnt);
    if (out == nullptr || !out->exists) {
        std::fprintf(stderr, "cannot stat file %s\n", name);
        if (out == nullptr) call_failed("l_statfile_1");
        std::exit(19);
    }
    return out->size;
}

// Up to len bytes from offset to standard output; the count received.
int read_block(const char* name, long offset, int len) {
    l_readfile_i in{const_cast<char*>(name), static_cast<int>(offset), len};
    l_readfile_o* out = l_readfile_1(&in, clnt);
    if (out == nullptr || !out->ok) {
        std::fprintf(stderr, "cannot read file %s\n", name);
        if (out == nullptr) call_failed("l_readfile_1");
        std::exit(19);
    }
    int count = out->count;
    if (count < 0) count = 0;
    if (count > 512) count = 512;
    if (count > 0) std::fwrite(out->data, 1, static_cast<size_t>(count), stdout);
    std::fflush(stdout);
    return count;
}

// Copies from offset up to size; stops early when lambda has no more
// (the file shrank) and answers the offset reached.
long copy_range(const char* name, long offset, long size) {
    while (offset < size) {
        int got = read_block(name, offset, 512);
        if (got == 0) break;
        offset += got;
    }
    return offset;
}

long pr_logbuch(long next) {
    for (;;) {
        int* count = l_get_nr_recs_1(nullptr, clnt);
        if (count == nullptr) call_failed("l_get_nr_recs_1");
        if (next > *count) return next;
        int n = static_cast<int>(next);
        l_log_rec* rec = l_get_rec_1(&n, clnt);
        if (rec == nullptr) call_failed("l_get_rec_1");
        const char* text = l_log_rec_2_str(rec);
        if (translate) {
            static char translated[4096];
            utMetastrTranslate(translated, text, sizeof translated);
            text = translated;
        }
        std::printf("%s", text);
        std::fflush(stdout);
        ++next;
    }
}

void print_log(int argc, char** argv) {
    check_usage(argc, argv, "[seconds]");
    connect();
    long next = pr_logbuch(1);
    if (argc < 2) return;
    int seconds = std::atoi(argv[1]);
    if (seconds < 1) seconds = 1;
    for (;;) {
        sleep(static_cast<unsigned>(seconds));
        next = pr_logbuch(next);
    }
}

} // namespace

void l_catfile_p(int argc, char** argv) {
    check_usage(argc, argv, "<filename>");
    need_args(argc, argv, 1, "usage: %s <filename>\n");
    connect();
    long size = stat_file(argv[1]);
    copy_range(argv[1], 0, size);
}

void l_catlog_p(int argc, char** argv) {
    print_log(argc, argv);
}

void l_exit_p(int argc, char** argv) {
    check_usage(argc, argv, "");
    connect();
    if (l_exit_1(nullptr, clnt) == nullptr) call_failed("l_exit_1");
}

void l_get_nr_recs_p(int argc, char** argv) {
    check_usage(argc, argv, "");
    connect();
    int* count = l_get_nr_recs_1(nullptr, clnt);
    if (count == nullptr) call_failed("l_get_nr_recs_1");
    std::printf("%d\n", *count);
}

void l_ps_p(int argc, char** argv) {
    check_usage(argc, argv, "");
    connect();
    l_ptable* table = l_ps_1(nullptr, clnt);
    if (table == nullptr) call_failed("l_ps_1", 1);
    std::printf("PID SYSPID     STATUS  DIR                  CMD\n");
    for (u_int i = 0; i < table->l_ptable_len; ++i) {
        const l_procentry& e = table->l_ptable_val[i];
        std::printf("%3d ", e.slot);
        if (e.pid == 0)
            std::printf("%6s %10s  ", "", "start");
        else if (e.pid == -1)
            std::printf("%6s %10s  ", "", "failed");
        else if (e.status == -1)
            std::printf("%6d %10s  ", e.pid, "active");
        else if (e.status == -2)
            std::printf("%6d %10s  ", e.pid, "init");
        else
            std::printf("%6d %10d  ", e.pid, e.status);
        std::printf("%-20.64s %.64s\n", e.dir, e.cmd);
    }
}

void l_readfile_p(int argc, char** argv) {
    check_usage(argc, argv, "<filename> <offset> <len, max 512>");
    need_args(argc, argv, 3, "usage: %s <filename> <offset> <len, max 512>\n");
    int offset = 0, len = 0;
    char extra;
    if (std::sscanf(argv[2], "%d%c", &offset, &extra) != 1 ||
        std::sscanf(argv[3], "%d%c", &len, &extra) != 1) {
        std::fprintf(stderr, "usage: %s <filename> <offset> <len, max 512>\n", argv[0]);
        std::exit(35);
    }
    connect();
    read_block(argv[1], offset, len);
}

void l_regserver_p(int argc, char** argv) {
    l_regserver_i in{};
    take_id(in.name, argc, argv, "<serverid>");
    in.ok = TRUE;
    bool_t* ok = l_regserver_1(&in, clnt);
    if (ok == nullptr || !*ok) {
        std::fprintf(stderr, "cannot register server %s\n", argv[1]);
        if (ok == nullptr) call_failed("l_regserver_1");
        std::exit(19);
    }
}

void l_startdaemon_p(int argc, char** argv) {
    id_command(argc, argv, "<daemonid>", l_startdaemon_1, "l_startdaemon_1",
               "cannot start daemon %s\n");
}
void l_startdaemons_p(int argc, char** argv) {
    plain_command(argc, argv, l_startdaemons_1, "l_startdaemons_1", "cannot start daemons\n");
}
void l_startdriver_p(int argc, char** argv) {
    id_command(argc, argv, "<driverid>", l_startdriver_1, "l_startdriver_1",
               "cannot start driver %s\n");
}
void l_startdrivers_p(int argc, char** argv) {
    plain_command(argc, argv, l_startdrivers_1, "l_startdrivers_1", "cannot start drivers\n");
}

// The whole-system requests answer nothing; a call that got none is still
// a failure the caller must see.
void l_startfax_p(int argc, char** argv) {
    check_usage(argc, argv, "");
    connect();
    if (l_startfax_1(nullptr, clnt) == nullptr) call_failed("l_startfax_1");
}

void l_startgateway_p(int argc, char** argv) {
    id_command(argc, argv, "<gatewayid>", l_startgateway_1, "l_startgateway_1",
               "cannot start gateway %s\n");
}
void l_startgateways_p(int argc, char** argv) {
    plain_command(argc, argv, l_startgateways_1, "l_startgateways_1", "cannot start gateways\n");
}
void l_startserver_p(int argc, char** argv) {
    id_command(argc, argv, "<serverid>", l_startserver_1, "l_startserver_1",
               "cannot start server %s\n");
}

void l_statfile_p(int argc, char** argv) {
    check_usage(argc, argv, "<filename>");
    need_args(argc, argv, 1, "usage: %s <filename>\n");
    connect();
    std::printf("%ld\n", stat_file(argv[1]));
}

void l_stopdaemon_p(int argc, char** argv) {
    id_command(argc, argv, "<daemonid>", l_stopdaemon_1, "l_stopdaemon_1",
               "cannot stop daemon %s\n");
}
void l_stopdaemons_p(int argc, char** argv) {
    plain_command(argc, argv, l_stopdaemons_1, "l_stopdaemons_1", "cannot stop daemons\n");
}
void l_stopdriver_p(int argc, char** argv) {
    id_command(argc, argv, "<driverid>", l_stopdriver_1, "l_stopdriver_1",
               "cannot stop driver %s\n");
}

void l_stopfax_p(int argc, char** argv) {
    check_usage(argc, argv, "");
    connect();
    if (l_stopfax_1(nullptr, clnt) == nullptr) call_failed("l_stopfax_1");
}

void l_stopgateway_p(int argc, char** argv) {
    id_command(argc, argv, "<gatewayid>", l_stopgateway_1, "l_stopgateway_1",
               "cannot stop gateway %s\n");
}
void l_stopgateways_p(int argc, char** argv) {
    plain_command(argc, argv, l_stopgateways_1, "l_stopgateways_1", "cannot stop gateways\n");
}
void l_stopserver_p(int argc, char** argv) {
    id_command(argc, argv, "<serverid>", l_stopserver_1, "l_stopserver_1",
               "cannot stop server %s\n");
}

// Follows the file from its last 512 bytes on; after a truncation it
// starts again at the new end's beginning.
void l_tailfile_p(int argc, char** argv) {
    check_usage(argc, argv, "<filename>");
    need_args(argc, argv, 1, "usage: %s <filename>\n");
    connect();
    const char* name = argv[1];
    long size = stat_file(name);
    long offset = size > 512 ? size - 512 : 0;
    for (;;) {
        if (offset < size) {
            long reached = copy_range(name, offset, size);
            if (reached < size) {
                // No data below the size: it shrank; ask again.
                size = stat_file(name);
                if (size < reached)
                    offset = 0;
                else
                    offset = reached;
                continue;
            }
            offset = reached;
        }
        sleep(1);
        size = stat_file(name);
        if (size < offset) offset = 0;
    }
}

// The text database is opened only here: its note about a missing file
// goes to standard output and would land inside copied files and tables.
void l_translog_p(int argc, char** argv) {
    read_apl_def("");
    translate = true;
    print_log(argc, argv);
}

namespace {

const utCmdEntry commands[] = {
    {"l_catfile", l_catfile_p},
    {"l_catlog", l_catlog_p},
    {"l_exit", l_exit_p},
    {"l_get_nr_recs", l_get_nr_recs_p},
    {"l_ps", l_ps_p},
    {"l_readfile", l_readfile_p},
    {"l_regserver", l_regserver_p},
    {"l_startdaemon", l_startdaemon_p},
    {"l_startdaemons", l_startdaemons_p},
    {"l_startdriver", l_startdriver_p},
    {"l_startdrivers", l_startdrivers_p},
    {"l_startfax", l_startfax_p},
    {"l_startgateway", l_startgateway_p},
    {"l_startgateways", l_startgateways_p},
    {"l_startserver", l_startserver_p},
    {"l_statfile", l_statfile_p},
    {"l_stopdaemon", l_stopdaemon_p},
    {"l_stopdaemons", l_stopdaemons_p},
    {"l_stopdriver", l_stopdriver_p},
    {"l_stopfax", l_stopfax_p},
    {"l_stopgateway", l_stopgateway_p},
    {"l_stopgateways", l_stopgateways_p},
    {"l_stopserver", l_stopserver_p},
    {"l_tailfile", l_tailfile_p},
    {"l_translog", l_translog_p},
};

} // namespace

int main(int argc, char** argv) {
    utCmdTable table{commands, static_cast<int16_t>(sizeof commands / sizeof commands[0]), nullptr,
                     nullptr};
    SetStdEnv(argc, argv);
    InitEnvironmentFlags();
    utSelectCmd(&table, argc, argv);
}
