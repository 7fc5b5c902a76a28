// The Unix calls the system's code is written against.  Linux has nearly all
// of them natively (sleep, link, opendir/readdir/telldir/seekdir, popen and
// pclose, the user and group ids, uname, gettimeofday, bcopy/bzero/bcmp,
// index/rindex); including this header brings those in.  Only the option
// scanner is our own, because its messages are the system's own: it lives in
// namespace qx so that it does not clash with the C library's getopt.
//
// Note for callers of snprintf: the native call answers the length the text
// would have had; a text was cut when the result is >= the buffer size (or
// negative on an output error).
#pragma once

#include <dirent.h>
#include <strings.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace qx {

// Index of the next argument (starts at 1), print errors (starts on), the
// argument of the last option, the last option character.
extern int optind;
extern int opterr;
extern char* optarg;
extern int optopt;

// The classic option scanner.  Errors go to stderr as argv[0] followed by
// ": unknown option, -" or ": argument missing for -", the option character
// and a newline; the result is then '?'.  -1 at the end of the options.
int getopt(int argc, char* const* argv, const char* options);

// Starts a new scan: optind 1, opterr on, optarg null, optopt 0.
void getopt_reset();

} // namespace qx
