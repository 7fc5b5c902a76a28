// setup: installs, updates and removes an installation of the system in a
// root directory.  What one installation asks (the dialogs' fields) is one
// record; an answer file fills it, and the same steps run from there.
#pragma once

#include <string>

namespace setup {

// Components of an installation: update only alone, or any of the servers.
constexpr int KIND_UPDATE = 1, KIND_OMEGA = 2, KIND_ALPHA = 4, KIND_THETA = 8, KIND_PI = 16;

struct Answers {
    int language = 1; // texts: 0 german, 1 english, 2 french
    std::string root;
    int kind = KIND_OMEGA | KIND_ALPHA | KIND_THETA | KIND_PI;
    std::string omega_host; // when omega is not installed here
    std::string country = "usa";
    std::string qxlang, codeset; // empty: the country's
    std::string mail = "none";   // smtp, mapi or none
    std::string smtp_host, smtp_user, mapi_profile, mapi_user, mapi_domain, mapi_password;
    std::string company, admin, phone, fax;
    std::string admin_password; // FAXADM's and omega's administrator password
};

// The directory of setup's own program file: the medium.
std::string SelfDir();
// "ZAR Azazar" and the version of the medium's VERSION file.
std::string ProductText(const std::string& medium);

// Reads an answer file into a; false with the message printed.
bool LoadAnswers(const std::string& path, Answers* a);
// Runs an installation or update; the exit status.
int Install(const Answers& a);
// Removes the installation in root after the question (stdin); the exit
// status: 0 removed or declined, 1 when anything stayed.
int Remove(int language, const std::string& root, bool assume_yes);

} // namespace setup
