// The line mask of textadmin: one omega line record on two pages, the
// common fields and the advanced ones (charging, direct dial-in, scanning,
// ISDN), with the rules of the line's type.
#pragma once

#include "proto/omega.h"

#include <string>

namespace adm_faxl {

void FaxlMask();

// The checks of a line before it is stored: 0 valid, else the result whose
// message and field faxl_check_message and faxl_check_field give.  The
// theta and alpha lookups are the caller's.  Bit 7 of hwallow is set first
// when the line does not offer receiving itself.
int faxl_check(o_faxl_v0* line, const o_faxg& type, bool receive_offered, bool theta_known,
               bool alpha_known);
const char* faxl_check_message(int result);
int faxl_check_field(int result);

// The one-line summary of a feature set: the short texts of the set bits
// (row 9 joins bits 7 and 8, and 9 and 10, when both are set), cut at 44
// characters with ".." after it.
std::string postconf_summary(int postconf);
std::string hwallow_summary(int hwallow);

// Text of a default scan resolution.
std::string defres2str(int value);

// The receive bit is offered by every type but fax modems.
bool receive_offered_by(const char* typid);

} // namespace adm_faxl
