/*
 * Runs the outbound client: it logs on to SAP, passes received documents on, then handles the
 * results of send jobs, and repeats this at an interval. client_main owns the loop and the
 * connection handle, where 0 means not connected. With a destination it logs on through qxx_logon
 * from the configuration and spaces its retries with backoff_pause; without one, logon asks for
 * the data at the console or reads it from the answer file. A failed call closes the connection,
 * and the next pass, if there is one, logs on again.
 */
#include "client.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "console.h"
#include "empfang.h"
#include "gwtools.h"
#include "quittung.h"
#include "proto/logclient.h"
#include "rfccall.h"

// The wait in minutes before try n+1, taken as the step between two points of the curve
// limit^(k/20), each cut to hundredths. With limit 60 and n 18 the points are 48.89 and 39.84, so
// the wait is 9.05. Early steps are far smaller, 0.28 for n 1, and are raised to one minute.
double backoff_delay(long limit, int n) {
    auto t = [&](int k) {
        return std::floor(100.0 * std::exp(std::log(double(limit)) * k / 20.0));
    };
    double d = t(n + 1) / 100.0 - t(n) / 100.0;
    return d < 1 ? 1 : d;
}

// The wait is added to *spent before the comparison, so the one that would cross the limit is
// counted but not slept. The caller then sees *spent above the limit and gives up. Limit and
// *spent are in minutes.
void backoff_pause(long limit, int* n, double* spent) {
    double d = backoff_delay(limit, *n);
    *spent += d;
    GwLogf(2, "main: %d_reconnect_tried in %11.2f min\n", *n, d);
    GwLogf(4, "main: total_reconnect_time %11.2f min\n", *spent);
    GwLogf(4, "main: limit_reconnect_time %8ld min\n", limit);
    if (*spent <= limit) {
        // Converts minutes to whole seconds, rounded: 9.05 minutes become 543.
        unsigned s = static_cast<unsigned>(d * 60 + 0.5);
        GwLogf(4, "main: entering_sleep_loop for %u sec\n", s);
        gw_sleep(s);
    }
    ++*n;
}

// Destination, client and user are required, and all lookups run before the check so that one
// attempt logs every missing entry. Password, language and trace may be absent; the latter two
// then become "E" and "0". Each value is cut to a fixed length. Returns 0 if an entry is missing
// or RfcOpen fails.
RFC_HANDLE qxx_logon() {
    GwLog(4, "qxx_logon: qxx_logon called\n");
    bool missing = false, has = false;
    std::string dest = gw_value("DEST", &has).substr(0, 3);
    if (!has) missing = true, GwLog(1, "qxx_logon: destination_not_found \n");
    std::string client = gw_value("GWCLIENT", &has).substr(0, 3);
    if (!has) missing = true, GwLog(1, "qxx_logon: client_not_found \n");
    std::string user = gw_value("GWUSER", &has).substr(0, 12);
    if (!has) missing = true, GwLog(1, "qxx_logon: user_not_found \n");
    std::string password = gw_value("GWPASSWORD", &has).substr(0, 10);
    if (!has) GwLog(1, "qxx_logon: password_not_set \n");
    std::string lang = gw_value("GWLANG", &has).substr(0, 1);
    if (!has) lang = "E", GwLog(1, "qxx_logon: language_not_set \n");
    std::string trace = gw_value("RFC_TRACE", &has).substr(0, 3);
    if (!has) trace = "0", GwLog(1, "qxx_logon: trace_not_set \n");
    GwLog(4, "qxx_logon: GwLookupContentEntry called\n");
    if (missing) {
        write_log(4, 64, "qxx_logon: logon_aborted\n");
        GwLog(1, "qxx_logon: logon_aborted\n");
        rfc_error_text("qxx_logon");
        return 0;
    }
    // The options hold bare pointers into the strings above, which therefore have to stay
    // unchanged until RfcOpen has returned.
    RFC_OPTIONS o{};
    o.destination = dest.c_str();
    o.mode = RFC_MODE_PARAMETER;
    o.client = client.c_str();
    o.user = user.c_str();
    o.password = password.c_str();
    o.language = lang.c_str();
    o.trace = static_cast<int>(strtol(trace.c_str(), nullptr, 10));
    // The settings are logged for diagnosis, without the password.
    GwLog(4, "qxx_logon: logon_settings ...\n");
    GwLogf(4, "qxx_logon: Destination -> %s\n", o.destination);
    GwLogf(4, "qxx_logon: Client -> %s\n", o.client);
    GwLogf(4, "qxx_logon: User -> %s\n", o.user);
    GwLogf(4, "qxx_logon: Language -> %s\n", o.language);
    GwLogf(4, "qxx_logon: Mode Parameter -> %d\n", o.mode);
    GwLogf(4, "qxx_logon: Trace -> %s\n", trace.c_str());
    GwLog(4, "qxx_logon: calling RfcOpen ...\n");
    if (gw_verbose) printf("    Opening...\n");
    RFC_HANDLE h = RfcOpen(&o);
    GwLog(4, "qxx_logon: RfcOpen called\n");
    if (!h) {
        write_log(4, 64, "qxx_logon: RfcOpen_aborted\n");
        rfc_error_text("RfcOpen");
        GwLog(1, "qxx_logon: RfcOpen_aborted\n");
    }
    return h;
}

// Null while the questions go to the console, otherwise the open answer file; client_main closes
// it at the end.
FILE* gw_answers = nullptr;

namespace {

// The logon data of the interactive client; they live for the process, as
// the connection may be opened again in a later pass.
struct Interactive {
    std::string destination = "TST", client = "000", user, password, language = "E";
    int trace = 0;
};
// logon changes this one instance in place, so at a later logon an empty answer reuses what was
// entered before, the password included.
Interactive answers;

// The text is the same for every question; only the heading shows which one was asked.
void prompt_help(const char* prompt) {
    printf("  %s:\n", prompt);
    printf("    destination  the DEST of saprfc.ini whose section names the SAP system\n"
           "    client       the SAP client, three digits\n"
           "    user         the SAP user, password its password (not shown)\n"
           "    language     the SAP logon language, one letter\n"
           "    trace        on: the RFC layer traces the connection (RFC_TRACE)\n"
           "    interval     seconds between passes; 0 makes one pass\n"
           "    faxuser      the alpha user whose received documents go to SAP\n"
           "  An empty answer keeps the value in brackets.\n");
}

// One line from the console, without its line end.
bool read_console(std::string* out) {
    char line[1024];
    if (!fgets(line, sizeof line, stdin)) return false;
    *out = line;
    // For a bare line end find_last_not_of gives npos, and npos + 1 is 0, so the whole string is
    // erased and the answer is empty.
    out->erase(out->find_last_not_of("\r\n") + 1);
    return true;
}

// From the answer file: the line after the next one that holds "=" and the
// prompt text, echoed unless it is a password.  The end of the file ends
// the program.
std::string read_answer(const char* prompt, bool secret) {
    // The "=" keeps the mark for "password" from matching a "=faxpassword" line, and likewise
    // "user" from matching "=faxuser". The rest of the prompt has to stand in the file exactly,
    // with its blanks and brackets.
    std::string mark = std::string("=") + prompt;
    char line[1024];
    // The file is only read forward, so its answers must follow the order in which logon asks. A
    // second logon goes on from where the first one stopped.
    while (fgets(line, sizeof line, gw_answers)) {
        if (!strstr(line, mark.c_str())) continue;
        if (!fgets(line, sizeof line, gw_answers)) break;
        std::string a = line;
        a.erase(a.find_last_not_of("\r\n") + 1);
        printf("%s\n", secret ? "" : a.c_str());
        return a;
    }
    printf("error reading input file\n");
    exit(1);
}

// Asks one value; an empty answer keeps *value, "?" shows the help.
void ask(const char* prompt, std::string* value, size_t max, bool upper, bool secret = false) {
    for (;;) {
        std::string a;
        bool read = true;
        {
            // A password's echo goes off before its question shows.
            std::optional<QuietConsole> quiet;
            // The optional is destroyed at the end of this block, before any help text or a
            // repeated question is printed.
            if (secret && !gw_answers) quiet.emplace();
            printf("%-35s : ", prompt);
            fflush(stdout);
            if (gw_answers)
                a = read_answer(prompt, secret);
            else
                read = read_console(&a);
        }
        // The end of console input counts as an empty answer, so the old value stays.
        if (!read) {
            printf("\n");
            a.clear();
        }
        // With an answer file, "?" prints the help and the search goes on to a later line with the
        // same prompt.
        if (a == "?") {
            prompt_help(prompt);
            continue;
        }
        if (a.empty()) return;
        a = a.substr(0, max);
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, which plain char can hold for non-ASCII letters.
        if (upper)
            for (char& ch : a)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        *value = a;
        return;
    }
}

} // namespace

// Asks all values in a fixed order, starting from those of the last logon. The alpha user and
// password go back into the globals gw_user and gw_password. Returns 0 for an empty faxpassword,
// before any connection is tried, or when RfcOpen fails.
RFC_HANDLE logon(long* interval) {
    Interactive& a = answers;
    std::string trace = a.trace ? "on" : "off";
    std::string iv = std::to_string(*interval);
    std::string faxuser = gw_user, faxpassword = gw_password;
    ask("destination     [TST]", &a.destination, 3, true);
    ask("client          [000]", &a.client, 3, false);
    ask("user", &a.user, 12, true);
    ask("password", &a.password, 10, true, true);
    ask("language        [E]", &a.language, 1, true);
    ask("trace           on/[off]", &trace, 3, false);
    // Only "on" and "ON" switch the trace on, as level 3. "On" counts as off, since this answer is
    // not converted to upper case.
    a.trace = trace == "on" || trace == "ON" ? 3 : 0;
    // Text that is no number gives 0, which client_main takes as a single pass.
    ask("interval        [s]", &iv, 10, false);
    *interval = strtol(iv.c_str(), nullptr, 10);
    ask("faxuser", &faxuser, 10, false);
    ask("faxpassword", &faxpassword, 20, false, true);
    gw_copy(gw_user, faxuser.c_str(), 10);
    gw_copy(gw_password, faxpassword.c_str(), 20);
    if (!gw_password[0]) {
        // Alpha takes no login without a password: every pass would fail.
        printf("a faxpassword is required\n");
        GwLog(1, "logon: empty_gateway_password refused\n");
        return 0;
    }
    RFC_OPTIONS o{};
    o.destination = a.destination.c_str();
    o.mode = RFC_MODE_PARAMETER;
    o.client = a.client.c_str();
    o.user = a.user.c_str();
    o.password = a.password.c_str();
    o.language = a.language.c_str();
    o.trace = a.trace;
    printf("    Opening...\n");
    return RfcOpen(&o);
}

void end_of_program_help() {
    printf("\nsap_outbound ended before its work was done; its log tells why.\n"
           "  sap_outbound -d DEST   logs on with the section of saprfc.ini that\n"
           "                         SAP_CON_DEST names (DEST and GWCLIENT)\n"
           "  sap_outbound [-i FILE] asks the logon data (or reads them from FILE)\n");
}

// Exit codes: 1, 2 or 3 when the start fails, 1 when no logon ever succeeded, otherwise the result
// of the last call to SAP.
int client_main(const char* destination, bool verbose) {
    gw_verbose = verbose;
    char logname[16] = "logclnt";
    long mday = 0, limit = 0;
    int init = GwInit(logname, destination, 0, &mday, &limit);
    // Only 1 lets the program go on. For -2 and -3 the message goes to stderr as well as to
    // write_log, and GwLog is not used.
    switch (init) {
    case 1:
        GwLog(3, "main: initialize_successful\n");
        break;
    case -2:
        write_log(4, 64, "main: GwInit_aborted\n");
        fprintf(stderr, "main: GwInit_aborted\n");
        return 1;
    case -3:
        writef_log(3, 1, "GwInit: open_log_not_ok, ERRNO %d", errno);
        fprintf(stderr, "GwInit: open_log_not_ok, ERRNO %d\n", errno);
        return 2;
    case -6:
        writef_log(3, 1, "GwInit: read_rfcini_not_ok, ERRNO %d", errno);
        GwLogf(1, "GwInit: read_rfcini_not_ok, ERRNO %d\n", errno);
        GwLog(1, "main: unexpected end of program \n");
        end_of_program_help();
        return 2;
    case -4:
        write_log(4, 1, "GwInit: a_fun_check not_ok");
        fprintf_zeit("GwInit: a_fun_check not ok\n");
        close_log();
        return 3;
    default:
        write_log(3, 1, "GwInit: unknown_error");
        GwLog(1, "GwInit: unknown_error\n");
        close_log();
        return 1;
    }
    GwLog(4, "main: program_started\n");
    // The error handler is set before the first RfcOpen; env stays alive through the whole loop.
    RFC_ENV env{rfc_error, nullptr};
    RfcEnvironment(&env);
    GwLog(4, "main: RfcEnvironment called\n");
    if (verbose) printf("    SAPconnect client sap_outbound\n    Logon...\n");

    bool interactive = !destination || !*destination;
    // n and spent describe the current run of failed logons, last is the result of the latest
    // call, and ever_connected decides the exit code at the end.
    int n = 1;
    double spent = 0;
    long interval = 0;
    RFC_HANDLE h = 0;
    int last = 0;
    bool ever_connected = false, fatal = false;
    auto logged_on = [&](bool interval_set) {
        ever_connected = true;
        if (interval_set)
            GwLogf(4, "main: client_call_interval %ld\n", interval);
        else
            GwLog(4, "main: client_call_interval_not_set\n");
    };
    for (;;) {
        // Cleared in each pass, since a failed logon sets it and the retry must start without it.
        fatal = false;
        long today = 0;
        check_nextday(&today);
        GwLogf(4, "main: check_nextday %ld \n", today);
        GwLogf(4, "main: open_log lday %ld \n", mday);
        GwLogf(4, "main: open_log_name %s \n", logname);
        // On a new day the log is closed and opened again, and open_log stores its day in mday for
        // the next comparison.
        if (today != mday) {
            close_log();
            open_log(logname, 0, &mday);
        }
        if (!h && !interactive) {
            h = qxx_logon();
            if (h) {
                // A successful logon resets the retry count, so a later loss of the connection
                // gets the full limit again. FAXINTERVAL is read anew here as well.
                n = 1;
                spent = 0;
                bool has = false;
                std::string iv = gw_value("FAXINTERVAL", &has);
                interval = has ? strtol(iv.c_str(), nullptr, 10) : 0;
                logged_on(has);
            } else {
                write_log(4, 64, "main: qxx_logon_aborted\n");
                GwLog(1, "main: qxx_logon_aborted\n");
                fatal = true;
                GwLog(1, "main: unexpected end of program \n");
                end_of_program_help();
                // With a limit of 0 there is no pause, and the test below ends the run after this
                // first failure.
                if (limit != 0) backoff_pause(limit, &n, &spent);
            }
            GwLogf(4, "main: logonid %lu\n", h);
        } else if (!h) {
            // A failed interactive logon does not pause or add to spent. With a limit above 0 the
            // questions therefore come again at once.
            h = logon(&interval);
            if (h) {
                logged_on(interval > 0);
            } else {
                write_log(4, 64, "main: RfcOpen_aborted\n");
                GwLog(1, "main: RfcOpen_aborted\n");
                rfc_error_text("RfcOpen");
                fatal = true;
                GwLog(1, "main: unexpected end of program \n");
                end_of_program_help();
            }
            GwLogf(4, "main: logonid %lu\n", h);
        }
        // Goes back for another logon while the retry time lasts. With limit 60, a spent of 59
        // tries again and 61 falls through to the fatal branch, which ends the loop.
        if (!h && limit != 0 && spent <= limit) continue;
        if (fatal) {
            interval = 0;
            write_log(4, 64, "main: fatal_error! no_logon_retried!\n");
            GwLog(1, "main: fatal_error! no_logon_retried! \n");
        }
        // Received documents first, then the results of send jobs; a failed
        // call drops the connection and the next pass logs on again.
        auto step = [&](int (*call)(RFC_HANDLE, int*), const char* name) {
            int more = 0;
            do {
                last = call(h, &more);
                GwLogf(4, "main: %s called\n", name);
                if (last == 0) {
                    GwLogf(1, "main: %s successful\n", name);
                } else {
                    GwLogf(1, "main: %s not successful\n", name);
                    if (last > 3) rfc_error_text("other failure");
                    RfcClose(h);
                    h = 0;
                }
            } while (more == 1 && last == 0);
        };
        if (h && !fatal) step(cll_sx_object_receive, "cll_sx_object_receive");
        // h is tested again because the first step may have dropped the connection.
        if (h && !fatal) step(cll_sx_object_status_receive, "cll_sx_object_status_receive");
        if (interval > 0) gw_sleep(static_cast<double>(interval));
        // Without an interval one pass is all. With one, a failed call does not end the loop; only
        // a logon that stays refused does.
        if (interval <= 0 || fatal) break;
    }
    // step has already closed a failed connection and set h to 0, so a handle is not closed twice.
    if (h) {
        if (verbose) printf("    Closing...\n");
        RfcClose(h);
        GwLog(4, "main: RfcClose called \n");
    }
    if (gw_protocol) fclose(gw_protocol);
    if (gw_answers) fclose(gw_answers);
    close_log();
    exit_log();
    // A run that never reached SAP did not do its job.
    if (!ever_connected) return 1;
    // After a lost connection that could not be restored, this is still the non-zero code of the
    // call that failed.
    return last;
}
