// filecheck: checks the installed tree in the current directory against
// the release's list "files.list" (one "<length>,<path>" line a file).
// Every missing file or file of another length is one problem; so is an
// entry that is no length and a path, a path that leaves the tree, and a
// path that names no plain file.  The exit status is the count of problems
// (at most 254), or 255 when the list cannot be read or holds fewer entries
// than the release's own list (etc/files.count, written at installation).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char list_name[] = "files.list";
const char count_name[] = "etc/files.count";
constexpr size_t path_max = 259;

// The entry count of the release's list; at least one.
long release_count() {
    FILE* f = std::fopen(count_name, "r");
    long n = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld", &n) != 1) n = 0;
        std::fclose(f);
    }
    return std::max(n, 1L);
}

bool leaves_tree(const std::string& path) {
    if (path.empty() || path[0] == '/') return true;
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (path.compare(at, end - at, "..") == 0) return true;
        at = end + 1;
    }
    return false;
}

// One entry: 0 fine, 1 a problem (reported).
int check(const std::string& line, int number) {
    size_t comma = line.find(',');
    std::string digits = line.substr(0, comma == std::string::npos ? 0 : comma);
    size_t first = digits.find_first_not_of(' ');
    bool number_ok = first != std::string::npos && digits.size() - first <= 10 &&
                     digits.find_first_not_of("0123456789", first) == std::string::npos;
    std::string path = comma == std::string::npos ? "" : line.substr(comma + 1);
    if (!number_ok || path.size() > path_max || leaves_tree(path)) {
        std::fprintf(stderr, "Bad entry in '%s', line %d\n", list_name, number);
        return 1;
    }
    long length = std::strtol(digits.c_str(), nullptr, 10);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "File '%s' not found\n", path.c_str());
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "File '%s' is no plain file\n", path.c_str());
        return 1;
    }
    if (st.st_size != length) {
        std::fprintf(stderr, "File '%s': length %ld does not match %ld\n", path.c_str(),
                     static_cast<long>(st.st_size), length);
        return 1;
    }
    return 0;
}

} // namespace

int main() {
    FILE* list = std::fopen(list_name, "r");
    if (list == nullptr) {
        std::fprintf(stderr, "Cannot open file '%s'\n", list_name);
        return 255;
    }
    int problems = 0, entries = 0;
    std::string line;
    for (int c = 0; c != EOF;) {
        line.clear();
        while ((c = std::getc(list)) != EOF && c != '\n')
            line += static_cast<char>(c);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        ++entries;
        problems += check(line, entries);
    }
    std::fclose(list);
    if (entries < release_count()) {
        std::fprintf(stderr, "Missing files in '%s'\n", list_name);
        return 255;
    }
    return std::min(problems, 254);
}
