// The interpreter host: runs one PostScript or PDF job on libgs, with the
// fax devices on the display device and the job operators as a prologue,
// and writes the pages and their settings as the device stream into a
// pagebuild it starts.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The job state the operators set; the device writes it into the stream.
struct FaxJobState {
    long page_count = 0;
    long paper = 0, paperid = 0;
    bool trace = false, delayed = false;
    long dial_retry = 0, priority = 0, error_retry = 0;
    std::string comment, username, alphahost, logfile, sendtime;
    std::vector<std::string> phones, groups;
    std::vector<long> attach;
    std::string text; // pending text block
    bool telexmode = false, temporary = false, delete_after = false;
    long incoming_id = 0;
    bool sign_set = false, barcode_set = false;
    long sign_x = 0, sign_y = 0, barcode_x = 0, barcode_y = 0;
    struct Special {
        std::string text;
        long x, y;
    };
    std::vector<Special> specials;
    bool lastdocpage = false, cutpage = false, fine = true;
};

// One operator record: applies a checked value to the state; false (state
// unchanged) for an unknown key or a value out of its form.
bool fax_apply_record(FaxJobState& st, const std::string& key, const std::string& value);

// The revision 555 build's defaults from the QX_ environment variables.
void fax_read_env_defaults(FaxJobState& st);

// The page group and the document group of the device stream.
void fax_write_page(FILE* out, FaxJobState& st, const unsigned char* image, int width, int height,
                    int raster);
void fax_write_document(FILE* out, FaxJobState& st);

// The PostScript error name for an interpreter code.
const char* fax_error_name(int code);

// Runs the interpreter with the command line of gs; answers the exit code.
int gshost_main(int argc, char** argv, int revision);
