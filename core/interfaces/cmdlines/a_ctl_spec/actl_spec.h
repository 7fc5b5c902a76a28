// What the a_ctl_spec commands share: start-up, the tool's own login, the
// document helpers and the texts of the record formatter.
#pragma once

#include <rpc/rpc.h>

#include <string>
#include <vector>

#include "proto/alpha.h"

namespace actlspec {

// InitApp with the connection set (0x51 or 1), ending the process when alpha
// cannot be reached or its compatibility range lacks the level.
CLIENT* start(int set, int level);

// The text of "EC_<code>" in the text database "errorcodes".
std::string ec_text(int code);
// Logs in through the library; a refusal prints its text and exits 98.
long login(CLIENT* clnt, const char* user, const char* password);
void logout(CLIENT* clnt, long loginid);
void user_logout(CLIENT* clnt, const char* user, long loginid);
// Alpha refusing prints "error in a_del_dok" and exits 97.
void del_dok(CLIENT* clnt, int basket, long faxid, const char* user, bool journal);
void set_bif(CLIENT* clnt, int basket, long faxid, const char* user, bool value);
// Whether documents of the basket wait with their new flag set.
bool bif(CLIENT* clnt, const char* user, int basket);
// A document left waiting after a failure: standard error and lambda's
// log (severity 3).
void report_kept(const char* program, const char* what, long faxid);
// The journal page written unchanged to path; false when it could not be.
bool get_log(CLIENT* clnt, int basket, long faxid, const char* path);
// Refusal: "a_put_comment returned an error!", exit 97.
void put_comment(CLIENT* clnt, int basket, long faxid, const char* user, const char* comment);

// Copies the password (at most max characters) and overwrites the argument
// with underscores, so that process lists do not show it.
void take_password(char* arg, char* out, size_t max);

// The record formatter's texts from the text database "quorixasc".
void load_formatter_texts();

// Runs text through /bin/sh with the values as positional arguments
// ("$1" ...); the exit status (-1 not run).
int run_with_args(const std::string& command, const std::vector<std::string>& values);

} // namespace actlspec

// The handlers.
void a_find_do_p(int argc, char** argv);
void a_exp_dok_p(int argc, char** argv);
void a_auto_exp_p(int argc, char** argv);
void a_auto_stat_p(int argc, char** argv);
void a_subscribe_p(int argc, char** argv);
void a_unsubscribe_p(int argc, char** argv);
void a_get_actions_p(int argc, char** argv);
void a_put_actions_p(int argc, char** argv);
void a_reload_dest_p(int argc, char** argv);
void a_get_gr_doc_p(int argc, char** argv);
