// Transfer sets and their control files: the names of a set's files, the
// commit of a set into the outgoing spool, and every line of every kind of
// control file, one writer and one reader for alpha's producers, gamma, pi
// and linekernel's post-processor.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// --- Names ----------------------------------------------------------------

// A set id as nue's numbers are written: lower-case hexadecimal without
// leading zeros, 1 to 8 digits, never 0.
bool ctl_valid_id(const char* id);
// The file belongs to set `id`: its name begins with the id and its first
// dot follows the id directly ("1ax.inf" is not of set "1a", "1a.1a.bak" is).
bool ctl_file_of_set(const char* name, const char* id);
// The set id of a control file "<id>.kom" (its part from the first dot is
// exactly ".kom", and that dot is not the first character), else "".
std::string ctl_kom_id(const char* name);
// The name a file of a set travels under: the scratch id, the dot and at
// most five characters after the first dot ("1a.1a.bak" -> "<s>.1a.ba").
std::string ctl_transfer_name(const char* scratch, const char* name);
// A name of set `id` that may be moved: "<id>.<ext>", the extension of
// letters, digits and single inner dots, at most 14 characters in all.
// Anything else (paths, "..", blanks, control characters) is refused.
bool ctl_valid_set_name(const char* name, const char* id);
// A plain file name in a directory: not empty, no "/", "\\", no "..".
bool ctl_plain_name(const char* name);

// --- Writing --------------------------------------------------------------

// A text field as it stands on its line: control characters (a line feed
// in a remote station id, a tab in a comment) become blanks, so that no
// field can shift the lines after it; cut to `width` characters when
// width is not 0.
std::string ctl_text(const std::string& text, size_t width = 0);

// The lines of a control file in the making.
struct CtlWriter {
    std::string text;
    void line(const std::string& field, size_t width = 0); // text field, sanitised
    void number(long value);                               // decimal
    void hex(unsigned long value);                         // lower-case hexadecimal
    void right(long value, int width);                     // decimal, right-aligned
};

// Commits a set whose data files are already in `dir`: writes the control
// text under `temp_name` in `dir`, flushes it to the disk and renames it
// to "<id>.kom" as the last step.  False (and no control file) on failure.
bool ctl_commit(const std::string& dir, const std::string& id, const std::string& temp_name,
                const std::string& text);

// --- Reading --------------------------------------------------------------

// Reads a control file line by line: at most `max` characters of a line
// are kept, the rest of a longer line skipped, trailing blanks stripped.
struct CtlReader {
    std::FILE* file = nullptr;
    int line_no = 0;     // lines read so far
    std::string last;    // the last line read (for "error in .mok file, ")
    bool failed = false; // a line was missing or did not parse
    bool at_end = false; // the file ended before a wanted line

    explicit CtlReader(std::FILE* f) : file(f) {}
    // False at the end of the file.
    bool line(std::string* out, size_t max = 80);
    // Numbers with leading blanks allowed and nothing after the digits but
    // blanks; false (failed set) on anything else.
    bool number(long* out);
    bool number16(short* out);
    bool unsigned_number(unsigned long* out);
    bool hex(unsigned long* out);
};

// The three common lines.
struct CtlHead {
    std::string host;   // destination host
    std::string kind;   // "alpha", "driver", "pi", "plus"
    std::string subdir; // line directory, printer id, or empty
};
bool ctl_read_head(CtlReader* r, CtlHead* head, size_t host_width = 80);
void ctl_write_head(CtlWriter* w, const CtlHead& head);
// One of the four destination kinds.
bool ctl_destination_kind(const std::string& kind);
// A subdirectory that may become part of a path: no separator, no "..".
bool ctl_valid_subdir(const std::string& subdir);

// Destination "alpha": line 4, the alpha kind.
bool ctl_alpha_kind(const std::string& kind); // "empfang", "poll", "scan", "weiter", ...

// Receive lines of "empfang" and "poll", lines 5 to 14.
struct CtlReceive {
    std::string userid;       // 10
    unsigned long status = 0; // hexadecimal
    short errstat = 5;
    short pages = 0;
    std::string comment; // 30
    std::string sender;  // 20, the remote station id
    short duration = 0;
    std::string route; // 20, routing address
    unsigned long time = 0;
    bool has_barcode = false;
    std::string barcode; // 20
};
void ctl_write_receive(CtlWriter* w, const CtlReceive& rec);
bool ctl_read_receive(CtlReader* r, CtlReceive* rec);

// Scan lines of "scan", lines 5 to 14.
struct CtlScan {
    std::string userid;
    unsigned long status = 0;
    short pages = 0;
    std::string comment;
    unsigned long time = 0;
    bool has_barcode = false;
    std::string barcode;
};
void ctl_write_scan(CtlWriter* w, const CtlScan& rec);
bool ctl_read_scan(CtlReader* r, CtlScan* rec);

// The record text of "weiter", the replies, "routing" and print jobs: one
// field a line, as the record's text form gives them.  The reader takes
// the lines as they stand (trailing blanks stripped) up to the end.
void ctl_write_record(CtlWriter* w, const std::vector<std::string>& fields);
std::vector<std::string> ctl_read_record(CtlReader* r, size_t max = 80);
// The version line before a send record ("    1").
constexpr long CTL_RECORD_VERSION = 1;

// Destination "pi": lines 4 to 9 after the head (line 3 is the printer id).
struct CtlPrint {
    short first = 1, last = 1, copies = 1;
    std::string filter;     // 80
    std::string alpha_host; // 80
    short topf = 0;         // store area of the document
};
void ctl_write_print(CtlWriter* w, const CtlPrint& job);
bool ctl_read_print(CtlReader* r, CtlPrint* job);

// Destination "driver" (fax printing through the older line program):
// lines 4 to 11 after the head.
void ctl_write_driver(CtlWriter* w, int pages, const std::string& local_host);
