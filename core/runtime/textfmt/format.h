// The format engine of printf and textfmt: a format in the manner of the
// printf command ("%" directives, "\" escapes) printed with a list of
// arguments to the standard output.  Messages go to the standard error
// stream.
#pragma once

#include <string>
#include <vector>

struct FormatRun {
    std::vector<std::string> args; // the arguments left, taken from the front
    size_t next = 0;
    bool printf_mode = false;   // %m, and "#" takes the argument's own base
    bool percent_plain = false; // -e: "%" printed as it is
    // Set when the program must end now, with status.
    bool stop = false;
    int status = 0;
};

// One escape at p (the character after the backslash); answers the
// character after the escape.
const char* print_esc(const char* p, FormatRun& run);
// The character named by an escape letter of "\"\\abcfnrtv"; "c" ends the
// run with status 0.
void print_esc_char(char c, FormatRun& run);
// A text with its escapes interpreted (%b).
void print_esc_string(const char* text, FormatRun& run);
// One directive (from "%" to its conversion letter) with the next
// argument; star_width and star_precision when given by "*".
void print_direc(const std::string& directive, char conversion, const int* star_width,
                 const int* star_precision, FormatRun& run);
// printf's %m: the error text of the next argument's number.
void print_errno(FormatRun& run);

// Prints the whole format; answers false when the run must end (run.stop,
// run.status).
bool print_format(const char* format, FormatRun& run);

// Starts the data library and opens the text database of the configured
// language.  A database that cannot be found is reported on the error
// stream (the output holds only the program's own text); every key then
// stands for itself.
void open_language_texts();
