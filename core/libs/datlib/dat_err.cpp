#include "datlib/dat_err.h"

#include "datlib/dat_env.h"
#include "datlib/systexte.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

FILE* run_log = nullptr;
char log_program[LIBSTR_SIZE] = "";
struct tm log_started = {};

const char run_log_name[] = "pstatus.tmp";

void close_run_log() {
    if (run_log != nullptr) fclose(run_log);
    run_log = nullptr;
    ErrorLogInitialized = 0;
}

// The ISAM kit keeps nothing that must be handed back before an abort.
void isam_end_of_use() {}

} // namespace

void errlog_start(const char* program_name) {
    time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    errlog_start_at(program_name, local);
}

void errlog_start_at(const char* program_name, const struct tm& started) {
    snprintf(log_program, sizeof log_program, "%s", program_name ? program_name : "");
    log_started = started;
    errlog_writestart();
}

void errlog_writestart() {
    close_run_log();
    run_log = fopen(run_log_name, "w");
    if (run_log == nullptr) return;
    fprintf(run_log, "PROGRAMM =%s\n", log_program);
    fprintf(run_log, "DATUM    =%02d-%02d-%04d\n", log_started.tm_mday, log_started.tm_mon + 1,
            log_started.tm_year + 1900);
    fprintf(run_log, "UHRZEIT  =%02d:%02d:%02d\n", log_started.tm_hour, log_started.tm_min,
            log_started.tm_sec);
    // A program that dies before its end still leaves its start lines.
    fflush(run_log);
    ErrorLogInitialized = 1;
}

void errlog_refresh() {
    errlog_writestart();
}

void errlog_ende() {
    if (run_log == nullptr) return;
    fprintf(run_log, "EXIT     =OK\n");
    close_run_log();
}

void errlog_log(int code) {
    if (run_log == nullptr) return;
    fprintf(run_log, "EXIT     =ERROR\n");
    fprintf(run_log, "FEHLER   =%4d\n", code);
    close_run_log();
}

void translate_error(char* out, int code) {
    const char* text = err_unknown;
    if (code >= 1 && code <= 69)
        text = syserr_text(code);
    else if (code >= 100 && code <= 999)
        text = err_100;
    else if (code >= 1000 && code <= 9999)
        text = err_1000;
    snprintf(out, LIBSTR_SIZE, "%s", text);
}

void display_error(int code) {
    char text[LIBSTR_SIZE];
    translate_error(text, code);
    // The screen is put back first: ending it clears the terminal, which
    // would take the error text with it.
    dat_exit_display();
    fprintf(stderr, "%.6s\n%10d\n%.60s\n%s\n%s\n", err_error, code, text, err_txt1, err_txt2);
    fflush(stderr);
}

void err__(int code) {
    isam_end_of_use();
    errlog_log(code);
    display_error(code);
    dat_exit_display();
    abort();
}

void minor_err__(int code) {
    errlog_ende();
    display_error(code);
}
