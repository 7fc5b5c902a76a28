// jobsend [-d level] < script
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "jobsend.h"
#include "proto/alpha_clnt.h"
#include "proto/initapp.h"
#include "stdenv/envfile.h"

namespace jobsend {

// Runs one job script from standard input. main reads the switches, connects to the server,
// creates the conversion log and hands stdin to run_script, whose result goes to ende. The one st
// is shared by the whole run, and ende takes from it which temporary documents and which log to
// remove. main fills the client handle, the login and the log name before the script starts, so
// the script code relies on them being set.
State st;
int debug = 0;

// Returns the code unchanged, so a call can be wrapped in place and tested; after a 16 control
// does not come back to the caller.
int acmd_ok(int rc) {
    if (rc == 16) {
        fputs("Error RPC-Call\n", stderr);
        ende(4);
    }
    return rc;
}

// NODELETE keeps the pool documents, but the log goes in either case. The deletes are called bare,
// not through acmd_ok, because a 16 there would enter ende again.
void ende(int status) {
    if (!getenv("NODELETE") && st.clnt) {
        long base = st.o_dok, send = st.dok;
        st.o_dok = st.dok = 0; // a failing delete must not come back here
        if (base && a_del_dok_lib(st.clnt, st.login.c_str(), 2, base, 1) != 0)
            fprintf(stderr, "Warning: pool document %ld not deleted\n", base);
        // Base and send document can be the same number, which is then deleted just once.
        if (send && send != base && a_del_dok_lib(st.clnt, st.login.c_str(), 2, send, 1) != 0)
            fprintf(stderr, "Warning: pool document %ld not deleted\n", send);
    }
    if (!st.logfile.empty()) unlink(st.logfile.c_str());
    fflush(stdout);
    exit(status);
}

} // namespace jobsend

namespace {

void usage(const char* prog) {
    fprintf(stderr, "Usage: %s [-d <level>]\n", prog);
    fputs(" -d prints debug information\n", stderr);
    fprintf(stderr, " %s reads from stdin\n", prog);
    fputs(" Syntax: Keyword [value] \n", stderr);
    fputs("         Keyword [value] \n", stderr);
    fputs("         Keyword [value] \n", stderr);
    fputs("            ...        \n", stderr);
    fputs("         one document page and one adress at minimum \n", stderr);
    fputs(" document type keywords are\n", stderr);
    fputs(" \tasciifile, pclfile, pdffile, psfile, tifffile, xbmfile,\n\tsenddoc, recdoc, pooldoc \n",
          stderr);
    fputs(" they are connected to one sending doc\n\n", stderr);
    fputs(" the following are options (uppercase indicates default):\n", stderr);
    fputs(" \tDay, Fine, night, normal, setbif, Nobif    (switches)\n", stderr);
    fputs(" \tmerge, paperid, paper, priority, retry     (numbers)\n", stderr);
    fputs(" \tcomment, costunit, user, user1file         (strings)\n", stderr);
    fputs(" \ttime, timeout                              (time-type strings)\n", stderr);
    fputs(" \tvalidity (timeout as of now in hours,mins) (hh[:mm])\n", stderr);
    fputs(" each option is valid until reset\n\n", stderr);
    fputs(" the address is given by: \n", stderr);
    fputs(" \tfax, gettele, receivergroup, newpool \n", stderr);
    fputs(" \nnew docid(s) to stdout\n", stderr);
}

// A private conversion log for this run: parallel runs never read each
// other's document numbers.
std::string private_log() {
    for (std::string dir : {std::string("."), std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp")}) {
        // mkstemp fills in the six X in place and creates the file, so the name is reserved for
        // this run.
        std::string name = jobsend::fix_path(dir + "/tmp.XXXXXX");
        int fd = mkstemp(name.data());
        if (fd >= 0) {
            close(fd);
            return name;
        }
    }
    return "";
}

} // namespace

int main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    int c;
    while ((c = getopt(argc, argv, "d:")) != -1) {
        if (c == 'd') {
            char* end = nullptr;
            long level = strtol(optarg, &end, 10);
            // A level with trailing text, such as "3x", counts as 0.
            jobsend::debug = end && *end == '\0' ? static_cast<int>(level) : 0;
        } else {
            usage(argv[0]);
            return -1;
        }
    }
    if (optind < argc) {
        usage(argv[0]);
        return -1;
    }
    setdebuglevel(jobsend::debug);
    InitApp(IAR_ALPHACLNT | IAR_USERNAME | IAR_LOGO, IA_EXIT | IA_REPORT, 0);
    jobsend::st.clnt = iaAlphaClnt();
    jobsend::st.login = iaUserName();
    // Jobs go out under the login unless a USER line changes this.
    jobsend::st.opt.user = jobsend::st.login;
    jobsend::st.logfile = private_log();
    if (jobsend::st.logfile.empty()) {
        fputs("conversion log not created\n", stderr);
        return 3;
    }
    jobsend::ende(jobsend::run_script(stdin));
}
