// textdb_build: compiles a text source file ("key: text" lines, ";"
// comments, "+" series) into the text database the programs open as
// "textdb".  Keys and texts are stored with their terminating NUL.
//   textdb_build <text_source_file> <text_compiled_file>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// The gdbm header declares the ndbm calls without C linkage.
extern "C" {
#include <ndbm.h>
}

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The text after the key's ":": leading blanks and one opening quote
// dropped, trailing blanks dropped up to and including a closing quote.
std::string value_of(const char* p) {
    while (blank(*p))
        ++p;
    if (*p == '"') ++p;
    std::string v = p;
    while (!v.empty()) {
        char c = v.back();
        if (c == '"') {
            v.pop_back();
            break;
        }
        if (c != ' ' && c != '\t') break;
        v.pop_back();
    }
    return v;
}

// One source line into line (at most 1023 characters, its line end
// dropped): 1 read, 0 end of the source, -1 longer than that, -2 a NUL
// byte in it.
int read_line(FILE* in, char (&line)[1024]) {
    size_t n = 0;
    bool nul = false;
    int c;
    while ((c = std::getc(in)) != EOF && c != '\n') {
        if (n == sizeof line - 1) return -1;
        if (c == '\0') nul = true;
        line[n++] = static_cast<char>(c);
    }
    if (c == EOF && n == 0) return 0;
    line[n] = '\0';
    if (nul) return -2;
    // A carriage return ends the line's text (sources written on DOS).
    line[std::strcspn(line, "\r")] = '\0';
    return 1;
}

bool create_empty(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    close(fd);
    return true;
}

int build(const char* source, const std::string& base) {
    std::string dir = base + ".dir", pag = base + ".pag";
    DBM* db = nullptr;
    FILE* in = nullptr;
    // A failed step: its number on the standard output, then on the error
    // stream what could not be done with which path, and why.
    auto fail = [&](const char* step, const char* doing, const std::string& path) {
        if (step != nullptr) {
            int e = errno ? errno : EIO;
            std::printf("%s", step);
            std::fflush(stdout);
            std::fprintf(stderr, "%s %s: %s\n", doing, path.c_str(), std::strerror(e));
        }
        if (db != nullptr) dbm_close(db);
        if (in != nullptr) std::fclose(in);
        unlink(dir.c_str());
        unlink(pag.c_str());
        return 1;
    };
    if (!create_empty(dir)) return fail("1 - ", "cannot create", dir);
    if (!create_empty(pag)) return fail("2 - ", "cannot create", pag);
    db = dbm_open(const_cast<char*>(base.c_str()), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (db == nullptr) return fail("3 - ", "cannot open the database", base);
    in = std::fopen(source, "r");
    if (in == nullptr) return fail("4 - ", "cannot read the source", source);
    char line[1024];
    int lines = 0, keys = 0, series_nr = 0;
    std::string series;
    for (int got; (got = read_line(in, line)) != 0;) {
        ++lines;
        if (got == -1) {
            std::fprintf(stderr, "%s, line %d: line too long\n", source, lines);
            return fail(nullptr, nullptr, "");
        }
        if (got == -2) {
            std::fprintf(stderr, "%s, line %d: NUL byte in line\n", source, lines);
            return fail(nullptr, nullptr, "");
        }
        const char* p = line;
        while (blank(*p))
            ++p;
        if (*p == '\0' || *p == ';') continue;
        ++keys;
        const char* colon = std::strchr(p, ':');
        if (colon == nullptr) {
            std::fprintf(stderr, "%s, line %d: syntax error in `%s'!\n", source, lines, p);
            return fail(nullptr, nullptr, "");
        }
        std::string key(p, colon - p), value = value_of(colon + 1);
        // "+" alone (blanks after it belong to nothing) continues the series.
        bool more = key.find_first_not_of(" \t", 1) == std::string::npos && key[0] == '+';
        if (more) {
            if (series.empty()) {
                std::fprintf(stderr, "%s, line %d: key value not initialized in `%s'!\n", source,
                             lines, value.c_str());
                return fail(nullptr, nullptr, "");
            }
            key = series + std::to_string(++series_nr);
        } else if (!key.empty() && key.back() == '+') {
            series = key;
            series_nr = 0;
        } else {
            series.clear();
        }
        datum k{key.data(), static_cast<int>(key.size() + 1)};
        datum old = dbm_fetch(db, k);
        if (old.dptr != nullptr) {
            std::fprintf(stderr, "%s, line %d: key `%s' is duplicate!\n", source, lines,
                         key.c_str());
            return fail(nullptr, nullptr, "");
        }
        datum v{value.data(), static_cast<int>(value.size() + 1)};
        if (dbm_store(db, k, v, DBM_INSERT) != 0) {
            std::perror(base.c_str());
            return fail(nullptr, nullptr, "");
        }
    }
    std::fclose(in);
    in = nullptr;
    std::printf("%s: %d lines, %d keys.\n", source, lines, keys);
    dbm_close(db);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <text_source_file> <text_compiled_file>\n", argv[0]);
        return 1;
    }
    return build(argv[1], argv[2]);
}
