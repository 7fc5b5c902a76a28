// String helpers of the SAP gateway: form-merge input files, the status
// file and the splitters.
#pragma once

#include <string>
#include <vector>

// Looks at the first line of a text part.  "^JOB FORM OPTIONS...": a
// form-merge job; *command is jfmerge (in JF_CMD when set), *form FORM.mdf
// (in JF_FORM when set), *options every token from the third on, each
// followed by a blank; *flag 1; answers 1.  Any other file: *flag 0, 0.
// A form name holding "/", "\\" or ".." would name a file outside the form
// directory: refused with -1, as is a file that cannot be opened.
int check_jetform(const char* file, std::string* command, std::string* form,
                  std::string* options, int* flag);
// gateway.sta in the working directory: "time\ta\tb\n", replaced each time.
int write_stat_file(const char* a, const char* b);
// The text cut at every character 29 into at most 21 parts of at most 40
// characters.
std::vector<std::string> split_string(const char* text);
// The text cut at sep into at most 21 parts of at most 40 characters,
// joined again with the new separator.
std::string subst_separator(const char* text, char sep, const char* new_sep);
