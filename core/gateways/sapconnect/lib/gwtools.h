// The base of the SAP gateway library: the destination's content list, the
// gateway environment, the dated gateway log with its level filter, the
// cached alpha handle, and the start-up of every gateway program (GwInit).
#pragma once

#include <rpc/rpc.h>

#include <cstdio>
#include <string>

struct GwContentEntry {
    char name[21];
    char value[81];
    GwContentEntry* next;
};

struct GwEnvironment {
    long log_expiration;
    long send_repetitions;
    long tif_format;
    long compat_level;
    short max_pages;
    char tsi[81], cpi[81], pincode[81], headline[81];
    char language[256];
    char charset[256];
    char gwroot[256];
    char faxroot[256];
    char ini_path[256];
};

// Received-document record, filled from the first booked receive record.
struct RecvRecord {
    long faxid;
    long status;
    short errstat;
    short pages;
    char comment[31];
    char sender[21];
    long recv_time;
    short duration;
    char lineid[21];
    char sender_comment[31];
};

extern GwContentEntry* gw_content;
extern GwEnvironment gw_env;
extern char gw_user[11];
extern char gw_password[21];
extern bool gw_german;
extern FILE* gw_log;
extern RecvRecord gw_recv;
extern char gw_msg[1024];

// At most max characters of src, always terminated.
void gw_copy(char* dst, const char* src, size_t max);

int GwInsertContentEntry(GwContentEntry** list, const char* name, const char* value);
GwContentEntry* GwLookupContentEntry(GwContentEntry* list, const char* name);
// The value of a key of the destination's section, or "" when missing.
std::string gw_value(const char* name, bool* found = nullptr);
void get_gw_env();
void fprintf_zeit(const char* text);
int GwLog(int level, const char* text);
// printf-style GwLog through the shared message buffer.
int GwLogf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The gateway's clock for its own pauses and dated files.  QX_GW_TIMESCALE=n
// (unset: 1) shortens its pauses n times and runs its time of day n times
// as fast from the program's start, so that hours of back-off and a change
// of day pass in seconds; the time-outs of calls to alpha and SAP, and the
// times handed to them, stay real.
long gw_now();
// A pause of that many seconds on the gateway's clock.
void gw_sleep(double seconds);
// today and earlier (days before) as YYYYMMDD of the gateway's clock; *mday
// today's day of the month.
long get_akttime(char* today, char* earlier, long days, long* mday);
int check_nextday(long* mday);
CLIENT* gw_a_clnt();
void gw_set_a_clnt(CLIENT* clnt);
template <class T> T* gw_a_ok(T* result);
void* gw_a_ok_void(void* result);
bool a_fun_check();
int d2(const char* text);

int read_inifile(const char* destination);
int open_log(const char* name, int type, long* mday);
void close_log();
int get_compat_level(long* level);
int check_sap_user();
void c_version();
void s_version();
// Program type 0 client, 1 server, 2 starter.  1 success; -2 GWROOT unset,
// -3 log not opened, -6 saprfc.ini not opened, 0 compatibility range not
// readable, -5 gateway user unknown, -4 no alpha connection, -7 the
// section's FAXPASSWORD empty (alpha never takes such a login).
int GwInit(char* logname, const char* destination, int type, long* mday, long* limit);
// The log name from the section's FAXGWCLNT (client) or FAXGWSRV (server):
// "l" and its first three characters; else the name stays.
void gw_log_name(char* logname, int type);
// GW_MAXPAGES of a server section: 0 or less, or above 98, give 99.
short gw_page_limit(const char* value);
// The working directory <FAXROOT>/gateway/sapconnect/<SAP_CON_DEST>.
std::string gw_workdir();
// Makes the working directory when it is missing (its parent must exist);
// true when it is there.  An SAP_CON_DEST that is empty or holds "/", "\"
// or ".." names no directory of its own: false, nothing made.
bool gw_make_workdir();

template <class T> T* gw_a_ok(T* result) {
    return static_cast<T*>(gw_a_ok_void(result));
}
