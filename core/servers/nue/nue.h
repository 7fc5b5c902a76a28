// nue, the number server: hands out numbers unique across the installation
// and across restarts.  The counter is (high, low), the number high * 1000 +
// low; nue.dat in the working directory holds the high part of the block
// being issued, and is rewritten before the first number of a new block is
// answered, so a restart continues with the next block and never issues a
// number twice.
#pragma once

#include <rpc/rpc.h>

#include <string>

constexpr unsigned long NUE_BLOCK = 1000;
// The largest high part: the largest 32-bit signed value divided by the
// block size, minus one.
constexpr unsigned long NUE_HIGH_MAX = 2147482;
constexpr const char* NUE_DAT = "nue.dat";

struct NueCounter {
    unsigned long high = NUE_HIGH_MAX;
    unsigned long low = NUE_BLOCK - 1;
};

// The high part written in the text of nue.dat: digits, optionally blanks
// and a line break around them, and at most NUE_HIGH_MAX.  False for
// anything else (empty, signs, other characters, too large).
bool nue_parse_dat(const std::string& text, unsigned long* high);

// Steps the counter; at a block change writes nue.dat and brings it to the
// disk before the number is answered: over the old line in place when that
// is as long, else through a temporary file and a rename.  0 when nue.dat
// cannot be written: the block is not issued and the counter stays as it
// was, so a later draw writes it again.
long nue_inc(NueCounter* counter);
// False (with the severity-3 record) when nue.dat cannot be written.
bool nue_write(unsigned long high);

// Start: the log client, then nue.dat.  A missing or unreadable nue.dat,
// or one whose content is not a number, ends the process with status 1.
void initN();

namespace nue {

int nue_main(int argc, char** argv);
[[noreturn]] void server_exit(int status);
void svc_main(int argc, char** argv);
[[noreturn]] void their_main(int argc, char** argv);
void svc_run();
void nue_program_1(struct svc_req* request, SVCXPRT* transp);

} // namespace nue
