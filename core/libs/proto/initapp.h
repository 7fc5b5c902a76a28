// The start of a client program: the alpha and omega handles, alpha's
// range of client versions, the user name the program acts as, whether it
// may act for others, and the logo texts, in process-wide variables read
// through accessors that stop the program when asked for something that
// InitApp was not told to set up.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>

// Request flags (and the bits of iaState).
constexpr int32_t IAR_ALPHACLNT = 0x01;
constexpr int32_t IAR_OMEGACLNT = 0x02;
constexpr int32_t IAR_LAMBDACLNT = 0x04;
constexpr int32_t IAR_LAMBDA_IMPLIED = 0x08;
constexpr int32_t IAR_USERNAME = 0x10;
constexpr int32_t IAR_CHANGELOGIN = 0x20;
constexpr int32_t IAR_LOGO = 0x40;

// Option bits: stop at the first failure (exit status 1), report on the
// standard error stream.
constexpr int IA_EXIT = 1;
constexpr int IA_REPORT = 2;

// Sets up what the flags ask for; answers the parts that failed (0x01
// alpha, 0x02 omega, 0x40 logo).  A version other than 0 is checked
// against alpha's range.
int32_t InitApp(int32_t flags, int options, int version);

CLIENT* iaAlphaClnt();
CLIENT* iaOmegaClnt();
CLIENT* iaLambdaClnt();
const char* iaUserName();
int32_t iaChangeLogin();
const char* iaLogoString();
const char* iaLogoId();
int32_t iaCompatLow();
int32_t iaCompatHigh();
int32_t iaState();
// Acts as another user: only with the change-login right or for the same
// name, and only for a user alpha knows.  1 when vUserName changed.
int iaSetUserName(const char* name);

CLIENT* piaAlphaClnt();
CLIENT* piaOmegaClnt();
CLIENT* piaLambdaClnt();
int32_t piaChangeLogin();
int32_t piaCompatLow();
int32_t piaCompatHigh();
int piaSetUserName(const char* name);
// Copies into the caller's buffer (11, 81 and 11 bytes) and returns it.
char* piaUserName(char* buffer);
char* piaLogoString(char* buffer);
char* piaLogoId(char* buffer);

// The user the process acts as, at most 10 characters: the account of the
// effective user id, or SETUSER when that account may act for others.
const char* username();
