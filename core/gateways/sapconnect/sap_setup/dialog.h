// The console dialogue of sap_setup: answers read one line each, texts of
// the application "sapinst", the installation log and the alpha calls.
#pragma once

#include <rpc/rpc.h>

#include <functional>
#include <string>

namespace sapsetup {

// The end of the input in the middle of the dialogue: the run ends as an
// abort, nothing more is written.
struct EndOfInput {};

// One answer of at most width characters; the rest of the line is dropped.
std::string ask(int width);
// The same without echo while the input is a terminal: the echo goes off
// before prompt() shows the question.
std::string ask_secret(int width, const std::function<void()>& prompt);
// First character of the answer in upper case, or 0.
char letter(const std::string& answer);
// The text of the key (the key itself when it has none) as a format with
// the arguments, and a line feed.
void show(const char* key, ...);
std::string text(const char* key);
// The same line to the installation log (time-stamped) and the central log.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void clog(int severity, int cls, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Opens the installation log anew with its two header lines.
bool open_install_log(const std::string& path);
void close_install_log();

// The cached alpha handle; a failed call passes through sap_a_ok, which
// drops it so that the next call reconnects.
CLIENT* sap_a_clnt();
void* sap_a_ok(void* result);
template <class T> T* sap_ok(T* r) {
    return static_cast<T*>(sap_a_ok(r));
}
// A configuration value through alpha; false when it cannot be read.
bool get_config(const char* name, std::string* value);
// LOGOSTRING (10 characters), else "Quorix".
std::string product_name();

// The administrator's password, asked once after the kind menu.
extern std::string admin_password;
extern std::string faxroot;

// Runs the program with its arguments and waits: its exit status, -1 when
// it could not be started.
int run(const std::string& program, std::initializer_list<const char*> args);
// "****" in place of a secret in a preview.
std::string masked(const std::string& secret);
// Day, month and year of now.
void today(int* day, int* month, int* year);
// Opens for appending (creating it with owner-only access).
FILE* open_private(const std::string& path);
// The existing file linked to its dated name and its old name removed.
bool save_old(const std::string& path);

// The parts of the installer.
int set_etc_config(std::string* logdir, const std::string& gwdir);
int sap_set_qxconfig(const char* name);
int put_user(const char* who, const std::string& user, const std::string& password);
void config_scon(const std::string& ini);
int write_sideinfo(const std::string& profile);
int write_sapcommcfg(const std::string& profile, bool* check);
int check_configuration(const std::string& root, const std::string& profile);
int create_qx_user(const std::string& profile, std::string* user, std::string* password,
                   int* typed);

} // namespace sapsetup
