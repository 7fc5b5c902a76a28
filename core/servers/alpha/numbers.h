// Destinations of send jobs: the mapping of what the user gave to the
// number the line dials, the zone of a number from omega's DEST entries,
// the cheap-tariff times of a zone and the routes of a zone to other
// document servers.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

// ---- mapping and zones ------------------------------------------------------

// The outcome of MapNumber.  unreachable: omega could not be asked (the
// phone book, INT_PREFIX or a SPECDIAL rule is unknown), so the job must
// wait rather than be cancelled as a number that does not exist.
enum class MapResult { mapped, missing, unreachable };

// Maps a destination (a number beginning with "+" or a digit, or a phone
// book entry "book:entry" or "entry" of the book "common") to the class
// letter and the digits to dial.  tebu (31 bytes) receives the phone-book
// form, mapped (31 bytes) the mapped number ("" unless mapped); *nettype
// becomes the phone-book entry's network type.
MapResult MapNumber(const char* user, const char* dest, char* tebu, char* mapped, char* log,
                    size_t logsize, int* nettype);

// The zone of a number while the DEST table is incomplete (omega stopped
// answering while it was read): not known yet, the job waits.
constexpr int ZONE_UNKNOWN = INT_MIN;

void SetupNumberAssignment();
void ClearNumberAssignment();
// True while the DEST table could not be read whole.
bool NumberAssignmentIncomplete();
// The zone of "<network type name>:<mapped number>": 0 to 99, -1 none, -2
// incomplete, -3 rejected, -4 illegal; ZONE_UNKNOWN while the table is
// incomplete and omega still does not answer.
int GetNumberAssignment(const char* key);
// The zone of a mapped number of a network type.
int zone_of(int nettype, const char* mapped);
// Passes for 0 to 99 and -1; appends the reason otherwise.
bool CheckZone(int zone, char* log, size_t logsize);
// An optional minus sign and decimal digits (blanks removed); false for an
// empty text or a value outside int.
bool str2int(int* value, const char* text);
// One DEST value: key, comma, zone.  Empty reason when accepted.
bool parse_dest_entry(const char* value, std::string* key, int* zone, std::string* reason);

// ---- cheap tariffs ------------------------------------------------------------

struct RateInterval {
    int sh, sm, eh, em;
};
// One RATE value "days,HHMM-HHMM[,...]": false with the reason when it
// does not parse.  days: the weekdays 0 (Sunday) to 6.
bool parse_rate_entry(const char* value, std::vector<int>* days, std::vector<RateInterval>* iv,
                      std::string* reason);
void InitRates();
// The intervals of a zone's weekday (read again after 600 seconds); null
// for a zone above 99, a column other than 0 or a weekday above 6.
const std::vector<RateInterval>* GetRate(int zone, int column, int weekday);
// The start of zone's next cheap period at or after t (local time), t when
// the zone has none; plus the routing second for a routed zone.
long GetNightTime(int zone, long t);
long GetNightTimeWithMappingNew(const char* user, const char* dest, int nettype, long t);

// ---- routes ---------------------------------------------------------------------

// Route 1 or (second) 2 of a zone: user (11 bytes, ".routing" when none)
// and host (36 bytes).
bool GetRoute(int zone, bool second, char* user, char* host);
bool CheckRouteRequested(int zone);
long GetTimeWithRoutingDelayNew(const char* user, const char* dest, int nettype, long status,
                                long t);
// The time by which the routed send job's result must be back.
long GetRouteTimeout(long faxid);
