// The incoming pass: the complete received documents of the gateway
// user's in-tray mailed to their users, then deleted from alpha.
#pragma once

#include <gmime/gmime.h>

#include <cstdint>
#include <string>
#include <vector>

#include "proto/alpha.h"

// The compatibility level alpha reported at start.
extern int GwCompat;

uint32_t ProcessIncoming(int* loginid, int* idle);
// At most anz complete received documents of the gateway user from document
// number pos on; *gone when alpha no longer knows the login.
uint32_t ListIncoming(int loginid, long pos, long anz, std::vector<a_e_rec_v1>* out, bool* gone);
uint32_t ProcessIncomingDoc(const a_e_rec_v1& rec);
// A number or station id as the local part of a mail address.
std::string CleanLocalPart(const char* text);
// A text from outside (station id, sender name, comment) fit for a header:
// control bytes dropped, blanks kept.
std::string CleanHeaderText(const char* text);
