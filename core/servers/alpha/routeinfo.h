// The two small files that travel with a send job as extra content types
// of its page 1: the control info (type 13, "name=value" lines of the send
// parameters) and the routing info (type 12) of a job that one document
// server passed to another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "proto/alpha.h"

constexpr int CODE_ROUTE = 12;
constexpr int CODE_CONTROL = 13;
constexpr uint32_t BIT_ROUTE = 1u << CODE_ROUTE;
constexpr uint32_t BIT_CONTROL = 1u << CODE_CONTROL;
// The line that ends the fixed part of a routing-info file.
constexpr const char* ROUTE_MARKER = "77hostlist77";

// ---- control info -----------------------------------------------------------

using ControlList = std::vector<std::pair<std::string, std::string>>;

ControlList GetControlInfo(int topf, long faxid, const char* user);
// Writes the list (in its order) under a temporary name and renames it over
// the old file; sets the page-list bit first when it is not set.  Control
// characters of a value are written as blanks.
bool WriteControlInfo(int topf, long faxid, const char* user, const ControlList& list);
// Adds the entry at the front, or with replace gives an existing entry the
// new value; false when the entry exists and replace is not set.
bool InsertControlEntry(ControlList* list, const char* name, const char* value, bool replace);
// The value of a name ("" when absent).
std::string control_value(const ControlList& list, const char* name);

// ---- routing info -------------------------------------------------------------

struct RouteInfo {
    std::string origin;              // the document server where the job started
    std::string user;                // the source job's user there
    long source = 0;                 // the source job's number there
    long timeout = 0;                // the time by which the result must be back
    std::vector<std::string> middle; // lines 5 ... before the marker
    std::vector<std::string> hosts;  // the servers that passed it on
};

char* route_info_name(int topf, long faxid, const char* user, char* path);
// False when the file cannot be read or ends before the marker.
bool read_route_info(const char* path, RouteInfo* info);
// Written whole to a temporary file in the directory of path, then renamed.
bool write_route_info(const char* path, const RouteInfo& info);

void WriteRouteInfo(long newjob, long srcjob, const char* srcuser, const char* host, int* ok);
bool CheckRouteCycle(const char* file, const char* host);
bool CheckRouteTimeout(long faxid);
bool CheckRouteIncoming(int topf, long faxid, const char* user, char* log, size_t logsize);
void WriteRouteReply(const a_s_rec_new* rec, int topf, long faxid, int* ok);
bool AppendRouteReply(int topf, long faxid, long* srcjob, char* srcuser, bool* late);
// The transfer control file of a reply: destination, "alpha", an empty
// line, "reply_dest" (to_origin) or "reply_pass", the send record with its
// version line and times as seconds.  9 when the file cannot be written.
int write_reply_kom(const a_s_rec_new* rec, const char* dest, const char* file, bool to_origin);

void ClearPagesExceptRouteInfo(int topf, long faxid);
// Deletes the files of every content type set in *word but the routing
// info; *word becomes 0.
void ClearPage(int topf, long faxid, const char* user, int page, uint32_t* word);

// The send parameters in force for a job: its control info, else the
// user's configuration entries (cached for one user for 600 seconds).
struct SendPar {
    std::string tsi, headline, cpi, pincode;
};
SendPar get_send_par(long faxid, const char* user);
// Empties the cache of get_send_par.
void clear_send_par_cache();
// Stores the request's non-empty values in the new send job's control
// info: 0, 10 when writing failed, 23 for a selection other than 0 or 1.
int add_send_par(const a_send_new_i* request, long faxid, const char* user);
// What logs show of a PIN: "****", or "" for none.
const char* pin_shown(const std::string& pin);
