// a_ctl_spec: the document tools over several alpha procedures, one command
// per name of the table.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmdsel.h"
#include "docfiles.h"
#include "proto/initapp.h"
#include "stdenv/envfile.h"

namespace {

CLIENT* user_set() {
    InitApp(IAR_ALPHACLNT | IAR_USERNAME | IAR_LOGO, IA_EXIT | IA_REPORT, 0);
    return iaAlphaClnt();
}

[[noreturn]] void exp_usage(const char* program) {
    fprintf(stderr, "usage: %s   -p <pool> -f <filename> <faxid>\n", program);
    fputs("    <pool>       0 = SendTopf, 1 = Empf, 2 = Pool\n", stderr);
    fputs("    <filename>   fileprefix (Unix style)\n", stderr);
    exit(35);
}

[[noreturn]] void imp_usage(const char* program) {
    fprintf(stderr, "usage: %s [-v] <filebase> [<filebase> ..]\n", program);
    fputs("    <filebase>   [path/]basename\n", stderr);
    exit(35);
}

void a_exp_docfiles(int argc, char** argv) {
    char prefix[260] = "";
    int topf = -1, verbose = 0, c;
    while ((c = utGetopt(argc, argv, "f:p:v?")) != -1) {
        switch (c) {
        case 'f': snprintf(prefix, sizeof prefix, "%s", optarg); break;
        case 'p': topf = atoi(optarg); break;
        case 'v': verbose = 1; break;
        default: exp_usage(argv[0]);
        }
    }
    if (optind != argc - 1 || topf < 0 || !*prefix) exp_usage(argv[0]);
    long faxid = atol(argv[optind]);
    if (faxid == 0) exp_usage(argv[0]);
    CLIENT* clnt = user_set();
    if (verbose) printf("faxid = %ld, ", faxid);
    int files = 0;
    int rc = export_all(clnt, iaUserName(), faxid, topf, prefix, &files);
    if (rc > 0) fprintf(stderr, "%s: error code %d\n", "export_all", rc);
    if (verbose) printf("%d files exported\n", files);
    exit(rc);
}

void a_imp_docfiles(int argc, char** argv) {
    int verbose = 0, c;
    while ((c = utGetopt(argc, argv, "v?")) != -1) {
        if (c == 'v')
            verbose = 1;
        else
            imp_usage(argv[0]);
    }
    if (optind >= argc) imp_usage(argv[0]);
    CLIENT* clnt = user_set();
    int rc = 0;
    for (int i = optind; i < argc && rc == 0; ++i) {
        long faxid = 0;
        int files = 0;
        rc = import_all(clnt, iaUserName(), argv[i], verbose, &faxid, &files);
        if (rc > 0) fprintf(stderr, "%s: error code %d\n", "import_all", rc);
        if (files == 0 || verbose) printf("%d files imported\n", files);
        if (faxid && verbose) printf("faxid = %ld\n", faxid);
    }
    exit(rc);
}

const utCmdEntry commands[] = {
    {"a_exp_docfiles", a_exp_docfiles},
    {"a_imp_docfiles", a_imp_docfiles},
};

} // namespace

int main(int argc, char** argv) {
    utCmdTable table{commands, static_cast<int16_t>(sizeof commands / sizeof commands[0]), nullptr,
                     nullptr};
    SetStdEnv(argc, argv);
    utSelectCmd(&table, argc, argv);
}
