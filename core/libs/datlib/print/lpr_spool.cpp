/*
 * Starts one spool command per print job and feeds it bytes through a pipe held in the shared drk.
 * PR_Open fills drk, PR_Print writes to it and PR_Close empties it, so they run in that order. The
 * fax detour parks drk in sav_drk and puts a converter's pipe in its place, so callers of PR_Print
 * print on unchanged.
 */
#include "datlib/print/lpr_spool.h"

#include "base/qxutil.h"

#include <csignal>
#include <cstdlib>

FILE* drk = nullptr;
FILE* sav_drk = nullptr;

std::vector<std::string> split_words(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text;; ++p) {
        // The closing zero counts as a separator too, so the last word is stored before the loop
        // ends; runs of blanks give no empty words.
        if (*p == '\0' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*p == '\0') break;
        } else {
            word += *p;
        }
    }
    return words;
}

std::vector<std::string> spool_command(const char* printer) {
    std::vector<std::string> words;
    std::vector<std::string> rest;
    // "#laser -o raw" becomes lp, -dlaser, -o, raw, while "laser 2" becomes dr, laser, 2.
    if (printer[0] == '#') {
        // "lp -d" followed by the queue: the first word of the rest joins -d.
        rest = split_words(printer + 1);
        words.push_back("lp");
        if (rest.empty()) {
            words.push_back("-d");
        } else {
            words.push_back("-d" + rest[0]);
            words.insert(words.end(), rest.begin() + 1, rest.end());
        }
    } else {
        rest = split_words(printer);
        words.push_back("dr");
        words.insert(words.end(), rest.begin(), rest.end());
    }
    return words;
}

namespace {

FILE* start_writer(const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    // The vector needs its null end, and its pointers stay valid only while words is unchanged.
    argv.push_back(nullptr);
    FILE* stream = nullptr;
    int ok = 0;
    open_pipe_argv(&stream, argv.data(), 1, &ok);
    return ok ? stream : nullptr;
}

} // namespace

void PR_Open(const char* printer) {
    drk = start_writer(spool_command(printer));
}

void PR_Print(const char* bytes, int count, int* error) {
    *error = 0;
    if (drk == nullptr) {
        *error = 1;
        return;
    }
    if (count <= 0) return;
    // A spool that ended early must not take the program with it.
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    size_t n = fwrite(bytes, 1, static_cast<size_t>(count), drk);
    int flushed = fflush(drk);
    sigaction(SIGPIPE, &old, nullptr);
    if (n != static_cast<size_t>(count) || flushed != 0) {
        // The pipe stays open after a failure, so a later call tries again.
        clearerr(drk);
        *error = 1;
    }
}

void PR_Close() {
    if (drk == nullptr) return;
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    int ok;
    close_pipe(&drk, &ok);
    sigaction(SIGPIPE, &old, nullptr);
    drk = nullptr;
}

void reroutetofax_() {
    // There is one slot for the saved pipe, so each detour must be undone before the next. If no
    // converter starts, drk stays null and PR_Print reports 1.
    sav_drk = drk;
    drk = nullptr;
    const char* root = getenv("FAXROOT");
    std::vector<std::string> programs;
    if (root != nullptr && root[0] != '\0')
        programs.push_back(std::string(root) + "/bin/conv_text");
    programs.push_back("/usr/quorix/bin/conv_text");
    programs.push_back("/home/quorix/bin/conv_text");
    for (const std::string& program : programs) {
        drk = start_writer({program, "-charset", "german_germany.ascii"});
        if (drk != nullptr) break;
    }
}

void undoreroutetofax_() {
    if (drk != nullptr) {
        fflush(drk);
        PR_Close();
    }
    drk = sav_drk;
    sav_drk = nullptr;
}
