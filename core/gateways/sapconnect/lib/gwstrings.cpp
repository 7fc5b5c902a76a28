/*
 * Decides from the first line of a text part whether it is a form-merge job, writes the one-line
 * status file, and cuts text at a separator. split_string and subst_separator share cut, which
 * sets the limits on number and length of parts. Nothing is kept between calls. The status file's
 * path comes from gw_workdir, so get_gw_env must have run before write_stat_file.
 */
#include "gwstrings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/timetext.h"
#include "gwtools.h"
#include "proto/logclient.h"

// The outputs are emptied first, so a refusal or an ordinary file leaves no earlier command
// behind. With JF_CMD=/opt/jf and JF_FORM unset, the line "^JOB INVOICE -a" gives /opt/jf/jfmerge,
// INVOICE.mdf and the options "-a ".
int check_jetform(const char* file, std::string* command, std::string* form,
                  std::string* options, int* flag) {
    *flag = 0;
    command->clear();
    form->clear();
    options->clear();
    FILE* f = fopen(file, "r");
    if (!f) {
        writef_log(4, 1, "check_jetform: open_sendfile_failed %s", file);
        GwLogf(1, "check_jetform: open_sendfile_failed %s\n", file);
        GwLog(1, "check_jetform: check_jetform_aborted\n");
        return -1;
    }
    GwLogf(4, "check_jetform: open_sendfile_ok %s \n", file);
    char line[1024] = "";
    if (!fgets(line, sizeof line, f)) line[0] = '\0';
    fclose(f);
    std::vector<std::string> tokens;
    for (char* save = nullptr, *t = strtok_r(line, " \t\r\n", &save); t && tokens.size() < 20;
         t = strtok_r(nullptr, " \t\r\n", &save)) {
        tokens.emplace_back(t, strnlen(t, 80));
        GwLogf(4, "check_jetform: parsed_header_token %s\n", tokens.back().c_str());
    }
    if (tokens.empty() || tokens[0] != "^JOB") {
        GwLog(4, "check_jetform: standard_input_file_found \n");
        return 0;
    }
    GwLog(4, "check_jetform: jetform_input_file_found \n");
    std::string name = tokens.size() > 1 ? tokens[1] : "";
    // The form name comes from the document itself and becomes part of a path, so it is checked
    // before a path is built. A bare ^JOB has no name and is refused as well.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos ||
        name.find("..") != std::string::npos) {
        writef_log(3, 1, "check_jetform: form_name_refused %s", name.c_str());
        GwLogf(1, "check_jetform: form_name_refused %s\n", name.c_str());
        return -1;
    }
    for (size_t i = 2; i < tokens.size(); ++i)
        *options += tokens[i] + " ";
    const char* cmd = getenv("JF_CMD");
    if (cmd) {
        *command = std::string(cmd) + "/jfmerge";
        GwLogf(4, "check_jetform: jfmerge_command_used %s\n", command->c_str());
    } else {
        *command = "jfmerge";
        GwLogf(4, "check_jetform: jfmerge_default_command_used %s\n", command->c_str());
    }
    const char* dir = getenv("JF_FORM");
    if (dir) {
        *form = std::string(dir) + "/" + name + ".mdf";
        GwLogf(4, "check_jetform: jetform_filename_used %s\n", form->c_str());
    } else {
        *form = name + ".mdf";
        GwLogf(4, "check_jetform: jetform_relative_filename_used %s\n", form->c_str());
    }
    GwLogf(4, "check_jetform: jetform_options_chosen %s\n", options->c_str());
    *flag = 1;
    return 1;
}

int write_stat_file(const char* a, const char* b) {
    std::string path = gw_workdir() + "/gateway.sta";
    FILE* f = fopen(path.c_str(), "w");
    if (!f) {
        write_log(3, 1, "write_stat_file: open_stat_file not_ok");
        GwLogf(1, "write_stat_file: open_stat_file %s not ok\n", path.c_str());
        return 0;
    }
    char zt[ZEIT_LEN + 4];
    fprintf(f, "%s\t%s\t%s\n", ZeitString(static_cast<long>(time(nullptr)), zt), a, b);
    fclose(f);
    GwLogf(4, "write_stat_file: write_to_stat_file %s ok\n", path.c_str());
    return 1;
}

namespace {

// The result has 21 elements whatever the text, so callers can index it without checking its size.
// Characters past the 40th of a part are dropped up to the next separator, and a separator that
// would open a 22nd part ends the scan.
std::vector<std::string> cut(const char* text, char sep) {
    std::vector<std::string> parts(1);
    for (const char* p = text; *p; ++p) {
        if (*p == sep) {
            if (parts.size() == 21) break;
            parts.emplace_back();
        } else if (parts.back().size() < 40) {
            parts.back() += *p;
        }
    }
    parts.resize(21);
    return parts;
}

} // namespace

std::vector<std::string> split_string(const char* text) {
    std::vector<std::string> parts = cut(text, 29);
    for (const auto& p : parts)
        if (!p.empty()) GwLogf(4, "split_string: stringpart %s \n", p.c_str());
    return parts;
}

std::string subst_separator(const char* text, char sep, const char* new_sep) {
    std::vector<std::string> parts = cut(text, sep);
    // Counts the parts as cut does, because the padded vector no longer shows where the text
    // ended. "a;b;;c" cut at ';' gives n = 4, so the empty third part survives and joining with
    // "|" yields "a|b||c".
    size_t n = 1;
    for (const char* p = text; *p && n < 21; ++p)
        n += *p == sep;
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        GwLogf(4, "subst_separator: stringpart %s \n", parts[i].c_str());
        if (i) out += new_sep;
        out += parts[i];
    }
    GwLogf(4, "subst_separator: new_string %s \n", out.c_str());
    return out;
}
