// The document store's file names: store areas and their bucket
// subdirectories, the names of page files, page lists and document logs.
// alpha writes the store; sigma and pi read it through the same names.
#pragma once

#include <string>

// DIRBUCKET.cfg: the bucket counts of the send, receive and pool areas and
// the signature flag, as four lines each beginning with a number.
struct DirBucketCfg {
    long count[3] = {0, 0, 0};
    int sigflag = 0;
    std::string lines[4];
};

// The directory that holds DIRBUCKET.cfg and the store areas, with a
// trailing "/" ("" for the working directory, alpha's own case).  Set by
// the servers that read another server's store; forgets the cached counts.
void docstore_set_dir(const char* dir);
const char* docstore_dir();

// Who may own a scratch document: alpha installs its user check, so that a
// scratch name never names a file of a user it does not know.  Without a
// check every legal id of up to 10 characters is taken.
void docstore_set_user_check(bool (*user_ok)(const char* user));
// Whether a user may own a scratch document (id rules and the check).
bool docstore_scratch_ok(const char* user);

// Reads DIRBUCKET.cfg: 0, 12 when it is missing, 32 when a line does not
// begin with a number of at least 0 or a count is beyond the largest.
int dirbucket_read(DirBucketCfg* cfg);
// Hex digits of the largest bucket number of n buckets.
int dirbucket_width(long n);

// Forgets the cached bucket counts; the next name reads DIRBUCKET.cfg.
void get_num_subs_init();
// The bucket count of a store area (0 for the spools 3 and 4); 24 for an
// area outside 0-4, else the error of DIRBUCKET.cfg.
int get_num_subs(int type, long* count);
// "<bucket>/<hex number>" or "<hex number>" without buckets; an error
// code with "NEGATIVE" or "ERROR<n>" in the buffer.
int a_long2fn(int type, long number, char* buffer);
// Store-relative names, e.g. "s/0a/1a.3a"; number 0 names the scratch
// document of the user, an error gives "<area>EC_<code><ext>".
char* make_topf_inf_name(int type, long number, const char* user, char* buffer);
char* make_topf_log_name(int type, long number, const char* user, char* buffer);
char* make_topf_page_name(int type, long number, const char* user, int page, int code,
                          char* buffer);
// "%s.%d%c": document number in hex, page, 'a' + code.  Returns buf.
char* MakePageFn(char* buf, long faxid, int page, int code);
