// gamma_server, the file-transfer server of a host: transfer sets arrive in
// gamma/e (its working directory) under scratch ids it issued and are
// handed to alpha, to pi's print directory or to a line directory.
#pragma once

#include <rpc/rpc.h>

#include <string>

#include "proto/gamma.h"
#include "stdenv/ringlog.h"

namespace gamma_srv {

extern RingLog log;
extern int stop_gamma;

// The mark of a set that alpha did not take: "<id>.again" beside its files.
// Marked sets are offered to alpha again; a set still arriving has no mark.
constexpr const char* AGAIN_EXT = ".again";
// Seconds between two offers of the marked sets.
constexpr long AGAIN_INTERVAL = 600;
// Scratch ids and open files one server keeps at most.
constexpr size_t MAX_ACTIVE_IDS = 4096;
constexpr size_t MAX_OPEN_FILES = 64;

// Start: the log and the directories (faxroot is the installation's root;
// the working directory is gamma/e).
void init_gamma(const char* faxroot);
// Offers every marked set again (to alpha, or its move into pi or theta);
// answers the sets handed on.
int offer_again();
// The record of the ids in flight, beside the sets in gamma/e.
constexpr const char* ISSUED_FILE = ".issued";
// Closes the open files and forgets the scratch ids in memory (the end,
// and tests); their record stays for the next start.
void reset_state();
// At the start: removes the files of the sets that the last run issued and
// did not finish (their senders have gone and keep their own copies), and
// begins a new record.  Answers the files removed.
int purge_unfinished();
// Ids issued and not finished; files open (for the tests).
size_t active_ids();
size_t open_files();
// Marks an id as issued, as g_get_scratch_id_1 does (for the tests).
void issue_id(const std::string& id);

int gamma_main(int argc, char** argv);
void gamma_program_1(struct svc_req* request, SVCXPRT* transp);

// The procedures under the names of their stubs; request may be null in
// the process's own calls (a trusted caller).
namespace procs {
void* g_stop_1_svc(void*, struct svc_req* request);
g_log_tail_o* g_log_tail_1_svc(int* position, struct svc_req*);
char* g_get_scratch_id_1_svc(void*, struct svc_req* request);
int* g_open_file_1_svc(char* name, struct svc_req* request);
bool_t* g_write_block_1_svc(g_write_block_i* in, struct svc_req* request);
void* g_close_file_1_svc(int* fd, struct svc_req* request);
void* g_purge_scratch_files_1_svc(char* id, struct svc_req* request);
short* g_proc_mok_1_svc(char* id, struct svc_req* request);
short* g_log_put_1_svc(bool_t* on, struct svc_req* request);
} // namespace procs

} // namespace gamma_srv
