// psconvert: turns one input (PostScript, PDF, PCL, text, SMS or voice
// text) into a pool document with its send jobs.  It reads the job
// options, recognises the input, starts the receiver (an interpreter, or
// pagebuild itself for SMS and voice), writes the job settings and the data
// to it, and learns the outcome from the status file pagebuild makes.
#pragma once

#include <rpc/rpc.h>
#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

enum FilterType {
    FT_UNKNOWN = 0,
    FT_TELEX = 1,
    FT_ASCII = 2,
    FT_SMS = 3,
    FT_VOICE = 4,
    FT_POSTSCRIPT = 5,
    FT_PCL = 6,
    FT_PDF = 7,
};
const char* filter_name(int type);

// Exit codes.
constexpr int PS_OK = 0, PS_ARGS = 1, PS_NOINPUT = 2, PS_NODOC = 3, PS_INTERNAL = 4;

// Longest settings text with its line end, and longest picker line.
constexpr size_t PS_SETTING_MAX = 1023;
constexpr size_t PS_PICKER_LINE = 255;
constexpr size_t PS_BLOCK = 1024;

struct PsOptions {
    bool debug = false, delayed = false, now = false, abort = false, send = false;
    bool pageretry = false, temporary = false, normal = false, fine = false;
    bool gettele = false, cutpage = false, landscape = false;
    long paper = -1, paperid = -1, retries = -1, gammanr = -1, priority = -1;
    std::optional<std::string> infile, alphahost, encoding, charset, title, user, logfile;
    std::optional<std::string> include, sendtime, phone, phonelist, phonegroup, display;
};

struct PsRun {
    int filter = FT_UNKNOWN;
    bool pcl_env = false; // -pcl: the settings go into the environment
    PsOptions opt;
    std::string argv0;
    unsigned char intro[4] = {};
    int intro_len = 0;
    bool binary_eps = false, utf8 = false;
    CLIENT* client = nullptr;
    FILE* in = stdin;
    FILE* data = nullptr;     // pipe to the receiver, or the data file
    FILE* settings = nullptr; // the same pipe, the PDF argument file, or none
    FILE* debug_copy = nullptr;
    pid_t receiver = -1;
    std::string tmpdir;  // the system's temporary directory
    std::string privdir; // our own directory below it
    std::string status_file, data_file, args_file;
    std::string receiver_out; // where the receiver's own messages go
    std::string input_mapping, pcl_init;
    long sms_limit = -1;
    long sms_count = 0;
    int env_index = 0;
    int last_data_byte = -1;
    std::string job_user; // the user the document is made for
};

// ---- texts and exit (psconvert.cpp) -------------------------------------------
// The text of a message key of the conv_auto texts (an English default
// when the text database lacks it).
std::string ps_text(const char* key);
void ps_log(long severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void divir_exit(PsRun& run, int code);
void ps_usage(const char* argv0);

// ---- options (options.cpp) ----------------------------------------------------
// Parses the command line into run; reports and ends the process on an
// error.  Answers true when -? asked for the usage.
bool ps_parse_options(PsRun& run, int argc, char** argv);
// A file argument made absolute against CURR_DIR.
std::string ps_file_arg(const std::string& name);

// ---- settings and data (writer.cpp) ---------------------------------------------
void AddText(PsRun& run, const std::string& text);
void AddStringVal(PsRun& run, const char* header, const char* prologue, const char* line,
                  const std::string& value);
void AddNumVal(PsRun& run, const char* header, const char* prologue, const char* line, long value);
void AddBoolVal(PsRun& run, const char* header, const char* prologue, const char* line, bool on);
void AddPhoneList(PsRun& run);
void AddSendEntries(PsRun& run);
void AddGetTele(PsRun& run);
void AddFile(PsRun& run);
void AddStreams(PsRun& run);
void AddEPSStream(PsRun& run);
void AddBytes(PsRun& run, const unsigned char* data, size_t n);
long GetMaxSMSLen(PsRun& run);
// All settings in order, the include file and the data.
void ps_write_job(PsRun& run);

// The three forms of one value (exposed for the tests).
std::string ps_header_value(const std::string& v);   // "#" removed
std::string ps_prologue_value(const std::string& v); // "(", ")", "\" escaped
// A settings text from a form with one "%s" or "%d": line ends in the value
// become blanks and the value is cut so that the text keeps to
// PS_SETTING_MAX bytes.
std::string ps_format(const char* form, const std::string& value,
                      std::string (*escape)(const std::string&));

// Input mapping with the UTF-8 carry between blocks.
struct PsMapper {
    bool utf8 = false;
    bool active = true; // false: bytes pass unchanged
    std::string carry;  // start of a UTF-8 sequence from the last block
    std::string map(const unsigned char* data, size_t n, bool last);
};
