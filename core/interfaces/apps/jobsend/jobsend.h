// jobsend: one document, assembled from the parts a job script names, sent
// to each address of the script.  The job state of one run.
#pragma once

#include <rpc/rpc.h>

#include <string>
#include <vector>

namespace jobsend {

struct Options {
    bool night = false;
    bool setbif = false;
    int paper = 7;
    int priority = 10;
    long res = 0;
    int retry = 8;
    long paperid = 0;
    long mergeid = 0;
    long time = 0;
    std::string comment;   // 80
    std::string user;      // 10
    std::string user1file; // 80
    long timeout = 0;
    std::string costunit; // 10
};

struct BannerLine {
    std::string left, right; // right empty: a plain line
};

struct State {
    CLIENT* clnt = nullptr;
    std::string login; // the login user name
    long o_dok = 0;    // base document
    short o_pages = 0;
    long dok = 0; // send document
    short pages = 0;
    long merged = 0; // background of the current merged copy
    std::vector<BannerLine> banner;
    bool banner_page = false;
    bool addressed = false;
    Options opt;
    std::string logfile; // private conversion log (absolute)
};

extern State st;
extern int debug;

// Ends the run: removes the temporary documents (unless NODELETE) and the
// conversion log, and exits with the status.
[[noreturn]] void ende(int status);
// An alpha code of 16 ends the run with "Error RPC-Call" and status 4.
int acmd_ok(int rc);

// doknum: the base and send documents.
void make_o_dok();
void set_o_dok(long faxid);
void make_dok();
void merge_dok();
void make_banner();
void drop_banner();

// Runs argv with extra environment entries; its exit status, or -1 when it
// could not be started (errno set).
int run_command(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
std::string command_text(const std::vector<std::string>& argv);
// Reads "POOLID n" from the conversion log and empties it; 0 when none.
long checklogfile();
// Absolute form of a name (kept when it begins with "/", "\" or "X:").
std::string fix_path(const std::string& name);

// The script reader.
int run_script(FILE* in);

} // namespace jobsend
