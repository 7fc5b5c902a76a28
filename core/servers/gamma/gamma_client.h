// gamma_client: carries the sets of the outgoing spool gamma/s (its
// working directory) to the gamma servers of their destination hosts.
#pragma once

#include <rpc/rpc.h>

#include <string>
#include <vector>

namespace gamma_cl {

// One control file of a pass.
struct QueueEntry {
    std::string id;
    long mtime = 0;
};
// The control files of a listing (names in listing order with their
// modification times), oldest first; among equal times the one met later
// in the listing comes first.
std::vector<QueueEntry> order_queue(const std::vector<QueueEntry>& listed);

// The hosts that did not answer, with the time of their next try.
struct BlacklistEntry {
    std::string host;
    long retry = 0;
    int failures = 0;
};

class Blacklist {
  public:
    // Creates handles; replaced in the tests.
    using Create = CLIENT* (*)(const std::string& host);
    explicit Blacklist(Create create) : create_(create) {}
    // A handle to the host's gamma server, or null.  *message gets the
    // "$not_responding: : ", "$again_responding: : " or
    // "$still_not_responding: : " text with the host, *code 1 for a first
    // failure, 0 for a host not yet due, minus the failure count for a host
    // that answers again, the new failure count for a failed retry.
    CLIENT* bl_create_client(const std::string& host, long now, std::string* message, int* code);
    const std::vector<BlacklistEntry>& entries() const { return entries_; }

  private:
    Create create_;
    std::vector<BlacklistEntry> entries_;
};

// One pass over the spool directory `dir`: every complete set is sent.
// Answers the number of sets that left the spool.
int scan_spool(const std::string& dir, Blacklist* blacklist, long now);

int gamma_client_main(int argc, char** argv);

} // namespace gamma_cl
