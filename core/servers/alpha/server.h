// Server state that the request frame reads between rounds, the start,
// dispatch and shut-down steps it calls, and the state and helpers the
// procedures of alpha share.
#pragma once

#include <rpc/rpc.h>

#include <cstdio>

#include "proto/alpha.h"
#include "proto/omega.h"
#include "stdenv/docstore.h"
#include "stdenv/dirbucket.h"

struct FileDes;

// The largest time value: "never".
constexpr long NEVER = 2147483647L;

// Set when the server is to end; the loop stops after the current round.
extern int stop_alpha;
// The tables or the document store could not be opened: alpha ends with
// status 1 without serving.
extern int store_unusable;
// Set by a dispatch pass that left work over.
extern int speed_dispatch;

// Run levels: 1 exit, 2 shutdown, 3 maintenance, 4 single user, 5 multi
// user.  A requested change waits in pendingrunlevel until pendingtime.
extern int runlevel;
extern int pendingrunlevel;
extern long pendingtime;

// Documents still to be forwarded, and events still to be sent.
bool forward_list_pending();
int event_queue_count();
// The shut-down's last passes: the dispatch cycle runs while forwards are
// queued and a pass hands one out; what no pass can deliver is logged.
void finish_forwards();

// Start: tables, counters, store check, nue, omega, settings.
void initA();
// One bounded dispatch pass.
void AlphaDispatch();
// The shut-down steps without the end of the process.
void closeA(const char* text);
// Shut-down; the optional text is logged first.  Ends the process with 0.
[[noreturn]] void endA(const char* text);

// ---- procedure log ----------------------------------------------------

// Lines logged to the file while set; `debug` adds the storage Parts'
// explanation lines.  Both 1 during start, then the logging switch.
extern int logon;
extern int debug;
extern long debug_level;
extern long maxlogsize;
// The procedure log file and the characters written to it since opening.
extern FILE* alpha_logfile;
extern long log_written;

constexpr int KZG_SLOTS = 26;
constexpr int KZG_WIDTH = 100;
// The recent lines: line n lies in slot n modulo 26.
struct Kzg {
    long count = 0;
    char lines[KZG_SLOTS][KZG_WIDTH + 1] = {};
};
extern Kzg kzg;

void writelog(const char* text);
void writelogf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "%sentry point" above debug level 9.
void WriteEntryPointLog(const char* text);
// The settings at the top of a new log file.
void WriteLogHeader();
// Appends printf text to a procedure's log line buffer (size bytes).
void logcat(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- settings ---------------------------------------------------------

extern long dispatch_limit;
extern int dispatch_active;
extern int dispatch_active_copy;
extern long minNextZeit;
extern long nextlogcheck;
extern long nextfscheck;
extern int fswarning;
extern long nextprocevent;
extern int eventerrcount;
extern unsigned long sendebereit;
extern int serialize;
extern long dtablesize;
extern int min_prio_no_routing;
extern char emergency_user[11];

void load_srvconf();
int check_dispatch_off();
void get_new_bucket_values(long* s, long* e, long* p);
void delete_new_bucket_values();
int get_dtablesize(long* out);

// ---- counters and nue -------------------------------------------------

extern long nextEnr, nextSnr, nextPnr;
extern CLIENT* nue_clnt;
extern int nue_err_count;
void init_nextXnr();
long get_next_Enr();
long get_next_Snr();
long get_next_Pnr();
int refresh_Config();
long Nue_Nr();
void resync_errstat();
void mvk_check_convert();

// ---- record storage ---------------------------------------------------

void db_get_a_e_rec(a_e_rec_new* out);
void db_get_a_e_rec_v0(a_e_rec* out);
void db_get_a_p_rec(a_p_rec* out);
void db_get_a_s_rec(a_s_rec* out);
int db_get_a_s_rec_new(a_s_rec_new* out);
void db_get_a_user_rec(a_user_rec* out);

// The writers answer 0 when the row is stored, else 10 (and log why): a
// caller must not report success or hand out a number without its row.
int db_put_a_e_rec(const a_e_rec_new* rec);
int db_put_a_p_rec(const a_p_rec* rec);
int db_put_a_s_rec(a_s_rec* rec);
int db_put_a_s_rec_v1(a_s_rec_v1* rec);
int db_put_a_s_rec_init(a_s_rec* rec);
int db_put_a_s_rec_new(a_s_rec_new* rec);
int db_put_a_user_rec(const a_user_rec* rec);
int db_put_a_usrconf(const a_usrconf_new* rec);

int get_a_user(const char* user, a_user_rec* out, char* msg, size_t msgsize);
// True when USER has the row; the USER row buffer is left as it was.
bool user_exists(const char* user);
int get_usrconf(const char* user, const char* name, char* content);
int put_usrconf(const char* user, const char* name, const char* content);
int del_usrconf(const char* user, const char* name);
int s_attach(long faxid, const char* user, a_s_rec* out, char* msg, size_t msgsize);
int db_attach_s_rec(long faxid, const char* user, a_s_rec_new* out, char* msg, size_t msgsize);
int get_e_doc_new(const char* user, long faxid, a_e_rec_new* out, char* msg, size_t msgsize);
int get_p_doc_new(const char* user, long faxid, a_p_rec* out, char* msg, size_t msgsize);
int get_s_doc_new(const char* user, long faxid, a_s_rec_new* out, char* msg, size_t msgsize);


// ---- new-item flags ---------------------------------------------------

void init_bif_mem();
bool get_bif(const char* user, int kind, int store);
bool get_bif_db(const char* user, int kind, int store);
void note_bif(const char* user, int kind, int store, int flag);

// ---- document store ---------------------------------------------------

char* topf_pfad(char* buffer, int type);
char* MakeAlphaPageFn(char* buffer, int type, long number, int page, int code);
char* make_sig_name(const char* user, char* buffer);
unsigned long setformat(const uint32_t* words, int first, int last, int printer, char* log,
                        size_t logsize);

// ---- omega client -----------------------------------------------------

extern CLIENT* omega_clnt_var;
extern long omega_version;
extern long omega_low;
extern int omega_err_count;
extern long omega_next_try;
extern long omega_next_msg;
extern int omega_first_failure_reported;
// The clock of the back-off and the reports while omega is away (jetzt;
// tests put their own in).
extern long (*omega_clock)();
CLIENT* OpenOmega(const char* host);
CLIENT* OpenNue();
CLIENT* omega_clnt();
int provide_omega(char* log, size_t logsize);
// The call wrapper: calls stub(arg, handle), reconnecting once after a lost
// connection; true when omega answered (*result then holds the answer).
int o_call_raw(void** result, void* (*stub)(void*, CLIENT*), void* arg, char* log, size_t logsize);
template <class R, class A>
int o_call(R** result, R* (*stub)(A*, CLIENT*), A* arg, char* log, size_t logsize) {
    void* r = nullptr;
    int ok = o_call_raw(&r, reinterpret_cast<void* (*)(void*, CLIENT*)>(stub), arg, log, logsize);
    *result = static_cast<R*>(r);
    return ok;
}
void init_config_cache();
int get_config(const char* name, char* value, char* log, size_t logsize);
int get_config_cached(const char* name, int force, char* value, char* log, size_t logsize);
bool get_config_bool(const char* name, char* log, size_t logsize);
int get_o_compat(long* low, long* high, char* log, size_t logsize);
int get_o_alpha(const char* host, o_alpha* out, char* log, size_t logsize);
int get_o_user(const char* host, const char* user, o_user* out, char* log, size_t logsize);
int get_faxl(const char* line, o_faxl* out, char* log, size_t logsize);
int get_faxl_new(const char* line, o_faxl_new* out, char* log, size_t logsize);
bool check_adm_pw(const char* password, char* log, size_t logsize);
int get_config_ll_base(const char* name, int first, int count, int flag, o_get_config_ll_o* out,
                       char* log, size_t logsize);
int get_config_ll_all(const char* name, int count, int flag, o_get_config_ll_o* out, char* log,
                      size_t logsize);
// *unreachable (when given) tells a failed request from a missing entry.
int get_tebul(const char* user, const char* book, const char* entry, o_tebul* out, char* log,
              size_t logsize, bool* unreachable = nullptr);
int put_tebul(const char* host, const char* user, const o_tebul* entry, char* log, size_t logsize);
int lookup_tsi(const char* tsi, const char* selection, int checkall, o_tebul* hit, char* log,
               size_t logsize);
int put_reply_addr(int nettype, const char* tsi, const char* user, const char* host,
                   const char* direntry, const char* phone, int barred, char* log, size_t logsize);
// *answered (when given) tells a bar code omega does not know from a
// question omega did not answer.
int search_barcode(const char* barcode, o_user* out, char* log, size_t logsize,
                   bool* answered = nullptr);
// A line id of up to 20 characters with omega above compatibility 6, else 10.
int apply_route(const char* line, const char* called, o_apply_route_new_o_v0* route, char* log,
                size_t logsize);
// The text naming the sender of a received document (up to 30 characters).
char* lookup_originator(char* out, const char* tsi, const char* host, const char* user);

// ---- distribution lists and forward jobs -------------------------------

// A forward job: the recipients per host, the cursor of the hand-out (the
// current host and member), the target store area (0 send, 1 receive,
// 2 pool) and the record each recipient gets (send and receive records
// in their version 1 form).
struct a_vert {
    a_vert* next;
    o_verteiler_alpha* list;
    o_verteiler_alpha* host;
    str10_ll* member;
    int topf;
    a_s_rec_new s;
    a_e_rec_new e;
    a_p_rec p;
};
// Adds user at host (new hosts and members go to the front); 1 when added,
// 0 when the pair was listed already.
int add_to_verteiler(o_verteiler_alpha** list, const char* host, const char* user);
// A new job with every pair of omega's list but (skip host, skip user);
// the cursor at the first host and its first member.
a_vert* make_a_vert(const o_verteiler_alpha* list, a_vert** job, const char* skip_host,
                    const char* skip_user);
// Appends the job to forward_list, which then owns it.
a_vert* add_a_verteiler(a_vert* job);
// Frees the job with its list and clears the pointer; null does nothing.
void dispose_a_vert(a_vert** job);
a_vert* forward_list_head();
// Takes the first job off forward_list and frees it.
void remove_first_forward();
// The members not yet handed out, over all queued jobs.
long forward_members_left();
// Appends "<prefix><member>@<host>" to the document's log for every member
// of the job; a null job does nothing.
void write_log_vert(const a_vert* job, const char* prefix, int topf, const char* user,
                    long faxid);
// Expands user or group at host through omega and queues a job for the
// record of the kind (0 send, 1 receive, 2 pool); an empty expansion
// defaults to user@host, or without a user to the local host.  True when
// omega answered; *out is then the queued job.
int distribute_doc(const char* host, const char* user, const char* group, int kind,
                   const a_s_rec_new* send, const a_e_rec_new* receive, const a_p_rec* pool,
                   a_vert** out, char* log, size_t logsize);

// ---- boards, events, logins (the parts the start-up and the internal
// procedures use) ---------------------------------------------------------

// Posts (replaces, or with an empty text removes) a user's line of board
// colour 0 or 1; the board's change time becomes now.
void put_board(int color, const char* user, const char* text);
bool check_b_color(int color, char* log, size_t logsize);
struct BoardLine {
    char user[11];
    char text[81];
    long time;
};
int board_lines(int color, const BoardLine** lines);
long board_change(int color);
void init_boards();
// Board-change events for the subscribed clients (logout notices and the
// rest of the events: logins.h).
void CreateBoardEvents(int color);
// The login list and the seed of its ids (the ids themselves are random).
extern long login_counter;
void init_login_list();
// Empties the lists of the versioned list procedures.
void initfront();
void InitDispatch();
// Send queue, number mapping and tariff tables (built with the send queue).
void InitUtils();
void EndUtils();
void init_job_list();
void drop_job_list();
void init_nexttime();
void init_pagetime();
void SetupNumberAssignment();
void ClearNumberAssignment();
void InitRates();
int check_sendjob_available(int nettype);

// Trusted callers of the procedures that stop or steer alpha; others are
// logged and refused.
bool trusted(struct svc_req* request, const char* procedure);

// Logins, events and the document routines of the client procedures.
#include "docs.h"
#include "logins.h"
#include "numbers.h"
