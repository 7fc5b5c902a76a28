// The installer's toolkit on Linux: the language texts of setup, its
// console (setup.log in the root beside the terminal), the copy list of
// setup.inf with the uninstall data that undoes it, the checks of an
// installation root, tool runs by argument vector, the small profile
// files that stand for the installed-programs record, and answer files.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace setupkit {

// Language texts: "key: value" lines, read into one process-wide table.
// 0 when read, -1 when the file cannot be opened (the table is then
// empty and every lookup answers its key).
int INSTReadAplDef(const char* path);
// The value of the key; else the fallback when given, else the key.
const char* INSTGetAplStr(const char* key, const char* fallback = nullptr);

// The console: every line goes to the error stream and, once opened, to
// the log file (appended).
bool ConsoleOpen(const std::string& path);
void ConsoleClose();
void Console(const char* format, ...) __attribute__((format(printf, 1, 2)));
// While the dialogs own the terminal, the lines of this process go to the
// sink in place of the error stream (the log keeps them all); nullptr
// gives them back to the error stream.
void ConsoleSink(void (*sink)(const char* text));

// Why a text cannot be an installation root ("" when it can): it must be
// absolute, at most max characters, and free of the characters that
// etc/config, PATH and the language search path cannot carry.
std::string RootProblem(const std::string& root, size_t max);
// The root without trailing slashes and "." or ".." parts, lexically.
std::string NormalRoot(const std::string& root);
// Whether the directory lies in the system's own tree ("/", /usr, /etc ...).
bool IsSystemDirectory(const std::string& root);
// The unit-name form of a path (as systemd-escape --path gives it).
std::string EscapePath(const std::string& path);

// One line of the copy list: a file (source relative to the medium),
// a symbolic link (source is the link's text) or a directory.
struct CopyItem {
    enum Kind { File, Link, Dir } kind = File;
    std::string dest;   // relative to the root
    std::string source; // relative to the medium, or the link text
    mode_t mode = 0755;
    bool keep = false; // data: copied only when missing
};
// Reads the section of the inf file: "file DEST SOURCE MODE [keep]",
// "link DEST TARGET", "dir DEST".  false with the line named in err.
bool ReadInf(const std::string& path, const std::string& section, std::vector<CopyItem>* items,
             std::string* err);

// What an installation copied and made, kept as etc/uninstall.dat:
// "F path" per file or link, "D path" per directory it created, and
// "E dir" for the directory that holds its files outside the root (the
// host's /etc, or the one setup was given instead).
struct Uninstall {
    std::vector<std::string> files, dirs;
    std::string host_etc;
    bool Load(const std::string& path);
    bool Save(const std::string& path) const; // through a temporary file
    void AddFile(const std::string& rel);
    void AddDir(const std::string& rel);
};

// Copies the list from the medium into the root: checks the free space
// first, writes every file under a temporary name and renames them only
// when all were written, so that a failure leaves the old files.  New
// files and directories go into u.  false with the path in err.
bool CopyFiles(const std::vector<CopyItem>& items, const std::string& medium,
               const std::string& root, Uninstall* u, std::string* err);
// Removes what u lists below the root (files, then directories deepest
// first, each only when empty); the paths that stayed go into left.
void UndoCopy(const Uninstall& u, const std::string& root, std::vector<std::string>* left);

// Runs a program with its argument vector, standard input from a file
// when given (else /dev/null), output to the console's log and the error
// stream.  The exit status, or -1 when it could not run or was killed.
int RunTool(const std::vector<std::string>& argv, const std::string& input = "");
// The same with the output captured instead.
int RunCapture(const std::vector<std::string>& argv, std::string* out);

// A small "key=value" file in sections, written whole through a
// temporary file with the given mode; false when it cannot be written.
using Ini = std::map<std::string, std::map<std::string, std::string>>;
bool ReadIni(const std::string& path, Ini* ini);
bool WriteIni(const std::string& path, const Ini& ini, mode_t mode);

// An answer file: "key = value" per line; a line whose first character
// other than a blank is "#" is a comment (a "#" elsewhere belongs to the
// value).  Every key must be one of known, must occur once, and every key
// of required must be there; else false with "FILE:LINE: " and the reason
// in err (a missing key names the last line).  lines, when given, gets the
// line of every key, and under "" the last line of the file.
bool ReadAnswers(const std::string& path, const std::vector<std::string>& known,
                 const std::vector<std::string>& required,
                 std::map<std::string, std::string>* answers, std::string* err,
                 std::map<std::string, int>* lines = nullptr);
// The first line of a file that only its owner may read or write; false
// with the reason in err.
bool ReadSecretFile(const std::string& path, std::string* secret, std::string* err);

// Writes a whole file through a temporary name; false when it cannot.
bool WriteFileAtomic(const std::string& path, const std::string& text, mode_t mode);

} // namespace setupkit
