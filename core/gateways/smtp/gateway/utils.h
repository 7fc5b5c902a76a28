// The gateway's small services: the alpha session of the gateway user,
// RFC 822 dates, the page check of a TIFF file, and the reachability
// checks of the mail receiver's POP3 server and of the mail host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// text into a fixed field of an alpha record, cut to fit.
template <size_t N> void put(char (&field)[N], const char* text) {
    snprintf(field, N, "%s", text ? text : "");
}

// The login id of the gateway user's session.
extern int GwLoginId;

// Logs the gateway user in (SG_GWPWD).  A login still held elsewhere is
// logged out and tried again, three rounds at most; then the alpha-class
// code of the last answer.
uint32_t AlphaLogin(int* loginid);
// Whether the gateway user has new entries of a kind (0 send, 1 received).
uint32_t CheckNew(int kind, bool* isNew);
// The stored mail header of a job (block kind 10 of page 1 of its send
// document) into buffer, cut at size - 1; empty when there is none.
uint32_t Doc2Hdr(long job, char* buffer, size_t size);
// The header text into a pool document's page 1, block kind 10.
uint32_t Hdr2Doc(long doc, const std::string& header);

// "Thu, 15 Oct 2009 14:03:07 +0200" for t in local time.
std::string Rfc822Date(time_t t);

// The check of a TIFF file before conversion; verdict 1 usable as it is,
// 2 scale keeping the aspect ratio, 3 squeeze a page up to a fifth too
// long, 0 not usable (annotated).
uint32_t TiffLibOk(const char* file, int* verdict);

// 1 when the mail receiver's POP3 server takes the login of mailbox 00
// (SG_DMH, SG_DMP3P, SG_MBPWD); once it did, always 1.  Failures back off
// 5 s, then 60 s more each time up to 900 s, and answer 0 meanwhile.
int CheckDaemon();
// 1 when the mail host SG_MAHOST answers on SG_GWSPP; backs off the same.
int CheckSmtp();
// The mail host is to be checked again (a send could not connect).
void ResetSmtpCheck();
// How many times faster than real time the gateway's own pauses run:
// QX_GW_TIMESCALE of the environment, else 1 (the tests shorten them).
long GwTimeScale();
