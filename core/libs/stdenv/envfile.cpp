#include "stdenv/envfile.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "stdenv/statefile.h"

extern char** environ;

namespace {

[[noreturn]] void out_of_memory(const char* where) {
    std::perror(where);
    std::abort();
}

char* dup_or_die(const std::string& text, const char* where) {
    char* copy = strdup(text.c_str());
    if (copy == nullptr) out_of_memory(where);
    return copy;
}

size_t list_length(char** list) {
    size_t n = 0;
    while (list != nullptr && list[n] != nullptr)
        ++n;
    return n;
}

// "name=" at the start of the entry.
bool entry_has_name(const char* entry, const char* name) {
    size_t n = std::strlen(name);
    return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

std::string expand_root(const char* text) {
    const char* root = std::getenv("FAXROOT");
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '?')
            out += root != nullptr ? root : "";
        else
            out += *p;
    }
    return out;
}

bool regular_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directories of the list variable, tried in order.
std::string search_dirs(const char* file, const char* variable) {
    const char* list = variable != nullptr ? std::getenv(variable) : nullptr;
    if (list == nullptr) return "";
    std::string name = file;
    for (char& c : name)
        if (c == '\\') c = '/';
    std::string dir;
    for (const char* p = list;; ++p) {
        if (*p == ':' || *p == ';' || *p == '\0') {
            if (!dir.empty()) {
                for (char& c : dir)
                    if (c == '\\') c = '/';
                std::string path = dir + "/" + name;
                if (path.size() <= 259 && regular_file(path)) return path;
            }
            dir.clear();
            if (*p == '\0') break;
        } else {
            dir += *p;
        }
    }
    return "";
}

void replace_last_component(std::string& dir, const char* from) {
    size_t n = std::strlen(from);
    if (dir.size() >= n && dir.compare(dir.size() - n, n, from) == 0)
        dir.replace(dir.size() - n, n, "/bin");
}

} // namespace

char** ReadEnvFile(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return nullptr;
    std::vector<std::string> lines;
    std::string line;
    int number = 0;
    bool cut = false;
    auto finish = [&](bool at_end) {
        if (at_end && line.empty() && !cut) return;
        ++number;
        // The line break of a file written on the other platform is CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > ENV_LINE_MAX) cut = true;
        if (cut) {
            std::fprintf(stderr, "ReadEnvFile: %s line %d longer than %zu characters, ignored\n",
                         path, number, ENV_LINE_MAX);
        } else if (line.empty() || line[0] != '#') {
            if (lines.size() < ENV_LINES_MAX)
                lines.push_back(line);
            else if (lines.size() == ENV_LINES_MAX)
                std::fprintf(stderr, "ReadEnvFile: %s holds more than %zu lines, line %d ignored\n",
                             path, ENV_LINES_MAX, number);
        }
        line.clear();
        cut = false;
    };
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            finish(false);
        } else if (line.size() < ENV_LINE_MAX + 1) {
            line += static_cast<char>(c);
        } else {
            cut = true;
        }
    }
    finish(true);
    std::fclose(f);
    auto** list = static_cast<char**>(std::calloc(lines.size() + 1, sizeof(char*)));
    if (list == nullptr) out_of_memory("ReadEnvFile()");
    for (size_t i = 0; i < lines.size(); ++i)
        list[i] = dup_or_die(lines[i], "ReadEnvFile()");
    return list;
}

void SetEnvFile(char** list) {
    if (list == nullptr) return;
    // FAXROOT first, so that "?" in lines before its own line expands too.
    const char* root = __GetEnvFileValue(list, "FAXROOT");
    if (root != nullptr && setenv("FAXROOT", root, 1) != 0) out_of_memory("SetEnvFile()");
    for (size_t i = 0; list[i] != nullptr; ++i) {
        std::string entry = expand_root(list[i]);
        size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string name = entry.substr(0, eq);
        if (setenv(name.c_str(), entry.c_str() + eq + 1, 1) != 0) {
            if (errno == ENOMEM) out_of_memory("SetEnvFile()");
        }
    }
}

int MergeEnvFile(const char* path) {
    char** list = ReadEnvFile(path);
    if (list == nullptr) return 0;
    SetEnvFile(list);
    FreeEnvFile(list);
    return 1;
}

void FreeEnvFile(char** list) {
    if (list == nullptr) return;
    for (size_t i = 0; list[i] != nullptr; ++i)
        std::free(list[i]);
    std::free(list);
}

int WriteEnvFile(const char* path, char** list) {
    std::string text;
    for (size_t i = 0; list != nullptr && list[i] != nullptr; ++i) {
        text += list[i];
        text += '\n';
    }
    return write_state_file(path, text.data(), text.size());
}

char* __GetEnvFileValue(char** list, const char* name) {
    for (size_t i = 0; list != nullptr && list[i] != nullptr; ++i)
        if (entry_has_name(list[i], name)) return list[i] + std::strlen(name) + 1;
    return nullptr;
}

char** __SetEnvFileValue(char** list, const char* name, const char* value) {
    std::string entry = std::string(name) + "=" + value;
    size_t n = list_length(list);
    for (size_t i = 0; i < n; ++i) {
        if (entry_has_name(list[i], name)) {
            char* copy = dup_or_die(entry, "SetEnvFileValue()");
            std::free(list[i]);
            list[i] = copy;
            return list;
        }
    }
    auto** grown = static_cast<char**>(std::realloc(list, (n + 2) * sizeof(char*)));
    if (grown == nullptr) out_of_memory("SetEnvFileValue()");
    grown[n] = dup_or_die(entry, "SetEnvFileValue()");
    grown[n + 1] = nullptr;
    return grown;
}

const char* StrAddRoot(const char* text) {
    static char buffer[ROOT_PATH_MAX + 1];
    std::string out = expand_root(text != nullptr ? text : "");
    std::snprintf(buffer, sizeof(buffer), "%s", out.c_str());
    return buffer;
}

int SetEnv(const char* name, const char* value) {
    if (setenv(name, value, 1) != 0) {
        std::perror("SetEnv");
        return 0;
    }
    return 1;
}

char** GetStdEnv() {
    return environ;
}

char* cleanpath(char* path) {
    for (char* p = path; p != nullptr && *p != '\0'; ++p)
        if (*p == '\\') *p = '/';
    return path;
}

void searchonpath(const char* file, const char* variable, char* result) {
    result[0] = '\0';
    std::string found;
    if (regular_file(file))
        found = file;
    else
        found = search_dirs(file, variable);
    if (found.size() <= 259) std::strcpy(result, found.c_str());
}

const char* ShellQuote(const char* text) {
    // Single quotes: inside them the shell expands nothing, so "$(...)",
    // backquotes and "$NAME" in the text stay text; a quote of the text
    // itself ends the word, is given escaped and opens it again.
    thread_local std::string buffer;
    buffer = "'";
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        if (*p == '\'')
            buffer += "'\\''";
        else
            buffer += *p;
    }
    buffer += "'";
    return buffer.c_str();
}

namespace {

std::string lexically_normal(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos
                                                                         : slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

} // namespace

void StdEnvProgramDir(const char* program, char* dir, size_t size) {
    std::string name(program != nullptr ? program : "", 0, 255);
    for (char& c : name)
        if (c == '\\') c = '/';
    // A name with a slash is the program's path; one without was found on
    // PATH by the exec call, never in the current directory.
    std::string found = name.find('/') != std::string::npos ? (regular_file(name) ? name : "")
                                                            : search_dirs(name.c_str(), "PATH");
    std::string path;
    if (found.find('/') != std::string::npos) {
        path = found;
    } else if (name.find('/') != std::string::npos) {
        path = name;
    } else {
        char cwd[4096];
        path = std::string(getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : ".") + "/" + name;
    }
    // A relative name ("./lambda" from its own directory) is taken from the
    // working directory, "." and ".." resolved on the text.
    bool drive = path.size() > 1 && path[1] == ':';
    if (!drive && (path.empty() || path[0] != '/')) {
        char cwd[4096];
        path = lexically_normal(std::string(getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : ".") +
                                "/" + path);
    }
    std::string d = path.substr(0, path.rfind('/'));
    replace_last_component(d, "/lambda");
    replace_last_component(d, "/cmdline");
    replace_last_component(d, "/etc");
    std::snprintf(dir, size, "%s", d.c_str());
}

void SetStdEnv(int, char** argv) {
    char dir[4096];
    StdEnvProgramDir(argv != nullptr ? argv[0] : "", dir, sizeof(dir));
    // "<dir>/../etc/config", resolved on the text, so that it does not
    // depend on the bin directory existing.
    std::string parent = dir;
    size_t slash = parent.rfind('/');
    parent = slash == std::string::npos ? "." : parent.substr(0, slash);
    std::string config = parent + "/etc/config";
    if (!MergeEnvFile(config.c_str())) {
        std::fprintf(stderr, "config not found!!\n");
        std::exit(1);
    }
    const char* root = std::getenv("FAXROOT");
    const char* path = std::getenv("PATH");
    std::string value = std::string(root != nullptr ? root : "") + "/bin";
    if (path != nullptr && *path != '\0') value += std::string(":") + path;
    std::vector<char> clean(value.begin(), value.end());
    clean.push_back('\0');
    cleanpath(clean.data());
    setenv("PATH", clean.data(), 1);
    if (argv != nullptr && argv[0] != nullptr) cleanpath(argv[0]);
}

namespace {

std::vector<const char*> vector_of(const char* path, const char* const argv[]) {
    std::vector<const char*> args;
    for (size_t i = 0; argv != nullptr && argv[i] != nullptr; ++i)
        args.push_back(argv[i]);
    if (args.empty()) args.push_back(path);
    args.push_back(nullptr);
    return args;
}

} // namespace

int StdSysV(const char* path, const char* const argv[]) {
    std::vector<const char*> args = vector_of(path, argv);
    pid_t pid = 0;
    if (!OSProcessStart(path, args.data(), 0, &pid)) return -1;
    int status = -1;
    if (!OSProcessWait(pid, OS_INFINITE, &status)) return -1;
    return status;
}

void StdExecV(const char* path, const char* const argv[]) {
    std::vector<const char*> args = vector_of(path, argv);
    pid_t pid = 0;
    if (!OSProcessStart(path, args.data(), 0, &pid)) return;
    int status = -1;
    if (OSProcessWait(pid, OS_INFINITE, &status)) std::exit(status);
}

int StdSpawnV(const char* path, const char* const argv[]) {
    std::vector<const char*> args = vector_of(path, argv);
    pid_t pid = 0;
    if (!OSProcessStart(path, args.data(), 0, &pid)) return 0;
    // A short lead in priority, so that the started program is up before
    // its launcher goes on; refused without the privilege, which is fine.
    OSSleepMS(100);
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), -10);
    OSSleepMS(100);
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 0);
    OSProcessRelease(pid);
    return 1;
}
