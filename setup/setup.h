// setup: installs, updates and removes an installation of the system in a
// root directory.  What one installation asks (the dialogs' fields) is one
// record; an answer file fills it, and the same steps run from there.
#pragma once

#include <functional>
#include <map>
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
// Whether the root can take an installation from this medium: nullptr
// when it can, else the text key of the refusal, with its reason in detail.
const char* RootRefusal(const std::string& root, std::string* detail);
// The root of the first installation this host keeps a record of ("" when
// none): what the dialogs offer first.
std::string RecordedRoot();
// Whether the root holds a finished installation that can be updated.
bool UpdateOffered(const std::string& root);
// Whether omega answers on the host.
bool OmegaAnswers(const std::string& host);
// The countries (27), languages (3) and codesets (5) the installation
// offers, by index, and a country's own language.
constexpr int kCountryCount = 27, kLanguageCount = 3, kCodesetCount = 5;
const char* CountryKey(int country);
int CountryLanguage(int country);
const char* LanguageName(int language);
const char* CodesetName(int codeset);
// What an installation holds once its servers are up: omega's site values
// by name (LKZ, LKZIDX, COUNTRY, QXLANG, TERRITORY, CHARSET, COMPANY, ADMIN,
// ATELNR, AFAXNR) and etc/mailsend.ini by "section.key" ("smtp.host" ...).
struct Stored {
    std::map<std::string, std::string> site, mail;
};
// The answers of the dialogs that follow the servers' start (country,
// mail, contact), taken from what is stored where it is set; the rest
// keeps its value.
void FromStored(const Stored& s, Answers* a);
// The dialogs that follow the servers' start: they edit the answers,
// starting from what is stored; false for cancel.
using LateDialogs = std::function<bool(const Stored&, Answers*)>;

// The text dialogs in a terminal, then the installation; the exit status.
int Wizard();
// Runs an installation or update; the exit status.  With late dialogs,
// they run once omega answers and the stored values are read.
int Install(const Answers& a, const LateDialogs& late = nullptr);
// Removes the installation in root after the question (stdin); the exit
// status: 0 removed or declined, 1 when anything stayed.
int Remove(int language, const std::string& root, bool assume_yes);

} // namespace setup
