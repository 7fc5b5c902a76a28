// pagebuild: reads one device stream and stores its documents.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "proto/alpha.h"

struct PbSpecial {
    std::string text;
    long x, y;
};

struct PbRun {
    // settings
    std::string user;           // the sending user: the process's, never the stream's
    std::string alphahost;      // the alpha host of the environment
    std::string logname;        // conversion log file name
    bool logname_fixed = false; // LOGFILENAME was set (even empty): the stream cannot change it
    std::string comment, sendtime;
    bool telexmode = false, cutpage = false, sms = false, voice = false;
    bool temporary = false, delete_after = false;
    long incoming_id = 0, delayed = 0, priority = 1, dial_retry = 1, error_retry = 0;
    long send_resolution = 1, resolution = 1, paper = 0, paperid = 0;
    // lists
    std::vector<std::string> phones, groups;
    std::vector<PbSpecial> specials;
    std::string special_text;
    bool special_pending = false;
    std::vector<long> attach;
    // page
    bool barcode = false, sign = false;
    long barcode_x = 0, barcode_y = 0, sign_x = 0, sign_y = 0;
    std::string text;
    Bitmap* bitmap = nullptr;
    // document
    long faxid = 0;
    int page_count = 0;
    std::vector<uint32_t> page_flags;
    int jobs_created = 0;
    // run
    CLIENT* client = nullptr;
    struct PbSender* sender = nullptr; // the page parts in transfer (pbsender.cpp)
    bool have_user_rec = false;
    a_user_rec user_rec{};
    std::string barcode_header;
    bool input = false, doc_ended = false, fatal = false, success = true;
    FILE* trace = nullptr;
    FILE* convlog = nullptr;
};

// Severity-level log line of pagebuild (origin class 16, message class 32).
void pb_log(long severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints the abort line, logs and ends the process with 1.
[[noreturn]] void pb_fatal_exit(PbRun& run);

// The whole run over the stream; answers the exit status.
int pb_main(FILE* in);

// ---- alpha side (pbalpha.cpp) ---------------------------------------------
// Each ends the run through pb_fatal_exit where a failure is fatal.
void pb_connect(PbRun& run);
void pb_overlays(PbRun& run, Bitmap* page); // barcode, signature, forms
void pb_store_stored(PbRun& run, const unsigned char* data, long length, int code, long blocksize);
void pb_attach(PbRun& run, long doc);
void pb_end_stored(PbRun& run);
void pb_journal(PbRun& run, const std::string& text);

// ---- page sender (pbsender.cpp) --------------------------------------------
// Queues a page part of the current document and page for alpha; a failed
// part before it ends the run fatally.
void pb_store_part(PbRun& run, const unsigned char* data, long length, int code, long blocksize);
// Waits until every queued part is stored; a failed one ends the run fatally.
void pb_wait_stored(PbRun& run);
// The client for a call of this thread: once every queued part is stored.
CLIENT* pb_client(PbRun& run);
// Stores what is queued (on the way out, fatal or not) and ends the sender.
void pb_end_sender(PbRun& run);
