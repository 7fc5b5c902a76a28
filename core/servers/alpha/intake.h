// The intake of transfer sets: what the gamma server hands over from the
// incoming spool becomes a document of this server.  The set's state while
// one handler works on it, and the reading, moving and logging rules all
// handlers share.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "proto/alpha.h"
#include "stdenv/ctlfile.h"

// The incoming spool, relative to alpha's working directory (store area 4).
constexpr int TOPF_SPOOL_IN = 4;
constexpr const char* SPOOL_IN = "../gamma/e/";
// Status bits of a new document: complete, and new for its owner.
constexpr unsigned long INTAKE_COMPLETE = 0x40ul;
constexpr unsigned long INTAKE_NEW_ITEM = 0x40000000ul;

// What a handler gives: taken, error (the set stays), omega unreachable
// (the set stays).
enum IntakeResult { INTAKE_ERROR = 0, INTAKE_TAKEN = 1, INTAKE_NO_OMEGA = 2 };

struct IntakeSet {
    std::string kom;                // the control file's name
    std::string id;                 // the scratch id, hexadecimal
    long number = 0;                // the scratch id as a number
    std::vector<std::string> files; // the data files, in the order given
    std::FILE* file = nullptr;      // the control file, after line 4
    CtlReader* reader = nullptr;
    // Set by a handler whose set has become a document that no second offer
    // may make again: the control file goes although the handler failed.
    bool consumed = false;
    // The handler's own log line.
    char log[2048] = "";

    void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Appends the reading error of the control file to the handler's line:
// "unexpected end of .mok file, " at the end of the file, else "error in
// .mok file, " and the next line into the procedure log.
void intake_reading_error(IntakeSet* set);
// Moves every data file into store area topf under number nr (its bucketed
// name, a dot, and the name's part after the id's dot).  All files are
// tried; false when one could not be moved.
bool intake_move_files(IntakeSet* set, int topf, long nr);
// Reads a send record with its version line; only version 1 is taken.
bool intake_read_send(IntakeSet* set, a_s_rec_new* rec);
// The user's row when this alpha knows the user (the row's id empty else);
// "unknown user (%s), " appended for an unknown one when told to.
bool intake_user(IntakeSet* set, const char* user, a_user_rec* row, bool say_unknown);

// The handlers of the kinds that alpha servers send each other.
int ag_forward(IntakeSet* set);
int ag_routing(IntakeSet* set, a_s_rec_new* rec);
int ag_reply(IntakeSet* set);
int ag_transit(IntakeSet* set);
