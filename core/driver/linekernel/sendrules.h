// The rules of a send job that need no line: the dial string, the status a
// call's result is reported as, the charge and its log text, and the name
// of a voice document's call script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxchannel.h"

struct DialString {
    std::string dial;  // what the driver dials
    std::string shown; // the same with the PIN as "****", for the job log and the trace
    bool polling = false;
};

// number: the kind of number (first character, "A" for an outside number)
// and the digits.  With `templates` the line's prefix template for the
// kind is copied, "X" becoming the PIN and "Z" the digits (appended when
// the template has no "Z").  The digits are put in brackets with
// `brackets`; an "R" among them is left out and makes a polling job.
DialString BuildDialString(const char* number, bool templates, const char* external_prefix,
                           const char* internal_prefix, const char* pin, bool brackets);

// The status of a call's result code.
uint16_t DriverErrorToStatus(uint32_t result);

// The status a finished call is reported as: 3 once the tries made reach
// the tries wanted, else that of the result.  A call that succeeded is done
// (5) whatever the counts say.
uint16_t FinalStatus(uint32_t result, int tries_made, int tries_wanted);

// The charge in ten-thousandths of the line's unit: kind 1 counts units of
// `chargefactor`, kind 2 is an amount times its factor; other kinds have
// none.
long ChargeOf(const tagQXCHARGE& charge, long chargefactor);
// "$cdr_cash: : 1.4400 EUR".
std::string CashLine(long charge, const char* unit);

// The call script named by the first line of a voice document's script
// page: "@name" names it, any other line the default "snd.vdl".  A name that
// could leave the line's script directory ("/", "\\", "..") or is longer
// than 127 characters is refused: false.
bool ScriptName(const std::string& first_line, std::string* name);

// The jobs a line program has in transmission, one file each in the line's
// folder "sending" (the job's number, its tries made and wanted, its alpha
// host), so that a line program started after one that ended in the middle
// of a call can give them back to alpha with the try counted.
constexpr const char* kInTransmissionDir = "sending";
struct JobInTransmission {
    long faxid = 0;
    int tries_made = 0, tries_wanted = 0;
    std::string alphaid;
};
// Written whole (temporary file and rename); false when it could not be.
bool NoteInTransmission(const char* dir, const JobInTransmission& job);
void ForgetInTransmission(const char* dir, long faxid);
std::vector<JobInTransmission> LeftInTransmission(const char* dir);
