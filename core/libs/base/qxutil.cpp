// Small utilities every program links.
#include "base/qxutil.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <glob.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

// Thin wrappers over the C library and POSIX calls, mostly independent of each other. File writers
// that take a descriptor funnel into write_all, which finishes short writes, and count a failed
// close as a failed write. Pipes started from an argument vector are entered in a table under a
// mutex, and close_pipe looks there to decide how to wait for the program. The status file pair
// shares one word table and a three-line layout of process id, time and state. Several functions
// return static buffers, so a result must be used before the next call.
extern char** environ;

int32_t debuglevel = 0;

// The index is the state number: write_ss_file prints the word and read_ss_file compares it letter
// for letter. A changed word makes files already on disk read as unknown, and the order must match
// the SS_ constants.
const char* const ss_state_words[5] = {"stopped", "running", "shutdown", "resync", "converting"};

namespace {

constexpr size_t PATH_MAX_TEXT = 255;

// The cast matters because isspace is defined for unsigned char values and EOF, while a plain char
// above 127 may be negative.
bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Writes all bytes to fd; false on any failure.
bool write_all(int fd, const char* data, long length) {
    // A write may take fewer bytes than asked, so done counts what is already out and the loop
    // continues from there. A signal before any byte was written gives EINTR, which is retried and
    // not counted as a failure.
    long done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, data + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

// Takes over fd and closes it on success and failure alike, so callers must not close it again.
// Some file systems report a write error as late as close, hence its result counts too.
bool write_file_fd(int fd, long length, const char* data) {
    bool good = write_all(fd, data, length);
    if (::close(fd) != 0) good = false;
    return good;
}

} // namespace

// ---------------------------------------------------------------- strings

char* my_strncpy(char* dst, const char* src, size_t n) {
    // With n = 3, "abcdef" becomes "abc" and the terminator goes to dst[3], the fourth byte. A
    // null src gives "".
    size_t i = 0;
    if (src)
        for (; i < n && src[i]; ++i)
            dst[i] = src[i];
    dst[i] = '\0';
    return dst;
}

char* my_getenv(const char* name, size_t n, char* dst) {
    const char* v = std::getenv(name);
    return my_strncpy(dst, v ? v : "", n);
}

char* my_sprintf(char* buf, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsprintf(buf, format, ap);
    va_end(ap);
    return buf;
}

const char* bool_string(int flag) {
    return flag ? "true" : "false";
}
const char* ok_string(int flag) {
    return flag ? "ok" : "not ok";
}

char upperchar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // Characters that are not lower case in the current locale come back untouched.
    return std::islower(u) ? static_cast<char>(std::toupper(u)) : c;
}

char* upperline(char* text) {
    for (char* p = text; *p; ++p)
        *p = upperchar(*p);
    return text;
}

int char2jn(char c) {
    char u = upperchar(c);
    return u == 'J' || u == 'Y';
}

char j_n(int flag) {
    return flag ? 'J' : 'N';
}

char* unquote(const char* text, char* dst) {
    static char buf[1004];
    if (text == nullptr) return nullptr;
    char* out = dst ? dst : buf;
    // The caller's dst is not limited here, so it must hold the whole text and its terminator. The
    // static buffer keeps 1000 characters.
    const size_t room = dst ? SIZE_MAX : 1000;
    const char* p = text;
    while (*p && is_space(*p))
        ++p;
    const char* from = text;
    size_t len = std::strlen(text);
    // Blanks around the quotes are skipped just for the test. For blank, "ab", blank, p stands on
    // the first quote and last on the second, so from and len cover ab. Without a matching pair
    // from and len still mean the whole text, blanks included.
    if (*p == '"' || *p == '\'') {
        const char* last = text + std::strlen(text);
        while (last > p && is_space(last[-1]))
            --last;
        --last; // last non-blank character
        // A single quote character alone has last equal to p and is not a pair, so it stays as it
        // is.
        if (last > p && *last == *p) {
            from = p + 1;
            len = static_cast<size_t>(last - from);
        }
    }
    if (len > room) len = room;
    // The memmove allows dst to be text itself, where source and target overlap.
    std::memmove(out, from, len);
    out[len] = '\0';
    return out;
}

int str2long(const char* text, long* out) {
    long v;
    // Leading white space is skipped and text after the number is ignored: "12abc" succeeds with
    // 12, while "abc" and "" fail.
    if (text && std::sscanf(text, "%ld", &v) == 1) {
        *out = v;
        return 1;
    }
    *out = 0;
    return 0;
}

int hex2long(const char* text, long* out) {
    unsigned long v;
    // The digits may carry a 0x prefix: "ff" and "0xff" both give 255.
    if (text && std::sscanf(text, "%lx", &v) == 1) {
        *out = static_cast<long>(v);
        return 1;
    }
    *out = 0;
    return 0;
}

const char* long2dez(long n) {
    static char buf[24];
    std::snprintf(buf, sizeof buf, "%ld", n);
    return buf;
}

const char* long2dezu(unsigned long n) {
    static char buf[24];
    std::snprintf(buf, sizeof buf, "%lu", n);
    return buf;
}

const char* long2hex(long n) {
    static char buf[24];
    // The value is cut to 32 bits and padded on the left with blanks, not zeros: 255 gives six
    // blanks and ff, -1 gives ffffffff.
    std::snprintf(buf, sizeof buf, "%8x", static_cast<unsigned>(static_cast<uint32_t>(n)));
    return buf;
}

// Unlike long2hex there is no padding, so 255 gives "ff". The longest result has 8 digits, so buf
// needs 9 bytes.
char* long2fn(long n, char* buf) {
    std::sprintf(buf, "%x", static_cast<unsigned>(static_cast<uint32_t>(n)));
    return buf;
}

char* trailspacestrip(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && is_space(text[n - 1]))
        --n;
    text[n] = '\0';
    // The address before the text's start when nothing is kept; computed as an
    // integer so that no out-of-range pointer arithmetic takes place.
    return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(text) + n - 1);
}

long Maximum(long a, long b) {
    return a > b ? a : b;
}
long Minimum(long a, long b) {
    return a < b ? a : b;
}

unsigned long bit_i(int n) {
    // A bit number outside 0 to 31 gives an empty mask. Through it bit_set leaves the word
    // unchanged and bit_test answers 0.
    return (n >= 0 && n < 32) ? (1UL << n) : 0UL;
}

void bit_set(unsigned long* word, int n, int flag) {
    if (flag)
        *word |= bit_i(n);
    else
        *word &= ~bit_i(n);
}

int bit_test(unsigned long word, int n) {
    return (word & bit_i(n)) ? 1 : 0;
}

int WriteLong(FILE* f, long value) {
    unsigned long v = static_cast<unsigned long>(value);
    // The bytes are picked by shifts, so the file looks the same whatever the machine's byte
    // order: 0x01020304 is written as 04 03 02 01. Bits above the 32nd are dropped.
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return std::fwrite(b, 1, 4, f) == 4;
}

int WriteShort(FILE* f, int value) {
    unsigned v = static_cast<unsigned>(value);
    // The value 258 is written as 02 01; bits above the 16th are dropped.
    unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    return std::fwrite(b, 1, 2, f) == 2;
}

// ---------------------------------------------------------------- files

namespace {

// *stream is read before it is set, so it must hold null or an open stream on entry. A refused
// path returns before freopen and leaves that stream open.
int open_text(FILE** stream, const char* path, const char* mode, int* ok) {
    *ok = 0;
    if (path == nullptr || std::strlen(path) > PATH_MAX_TEXT) {
        // A cut path would name another file: refuse it.
        errno = ENAMETOOLONG;
        return 0;
    }
    FILE* f = *stream ? std::freopen(path, mode, *stream) : std::fopen(path, mode);
    *stream = f; // freopen closes the old stream even when it fails
    *ok = f != nullptr;
    return *ok;
}

} // namespace

int OpenRead(FILE** stream, const char* path, int* ok) {
    return open_text(stream, path, "r", ok);
}
int OpenWrite(FILE** stream, const char* path, int* ok) {
    return open_text(stream, path, "w", ok);
}

void CloseText(FILE** stream) {
    if (*stream) std::fclose(*stream);
    *stream = nullptr;
}

int fileopenc(FILE* stream) {
    return stream != nullptr;
}

int SeekText(FILE* f, long offset) {
    return std::fseek(f, offset, SEEK_SET) == 0;
}
long TellText(FILE* f) {
    return std::ftell(f);
}

void rd_file(const char* path, long* length, char** data, int* ok) {
    *ok = 0;
    *length = 0;
    *data = nullptr;
    struct stat st;
    if (::stat(path, &st) != 0) return;
    long size = static_cast<long>(st.st_size);
    // One byte more than the file holds leaves room for the terminator. It also makes an empty
    // file a success with a one-byte buffer and length 0.
    char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (!buf) return;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::free(buf);
        return;
    }
    size_t got = std::fread(buf, 1, static_cast<size_t>(size), f);
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    // A short read means the file changed under us or could not be read:
    // not a success.
    if (bad || got != static_cast<size_t>(size)) {
        std::free(buf);
        return;
    }
    buf[size] = '\0';
    *data = buf;
    *length = size;
    *ok = 1;
}

// Reading past the end is no failure: the count is then smaller than size, or 0, and ok is still
// 1. Callers find the end by comparing count with size. The buffer is not terminated.
void rd_block(const char* path, long offset, long size, char* buffer, long* count, int* ok) {
    *ok = 0;
    *count = 0;
    if (size == 0) {
        struct stat st;
        if (::stat(path, &st) == 0) {
            *count = static_cast<long>(st.st_size);
            *ok = 1;
        }
        return;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) return;
    if (std::fseek(f, offset, SEEK_SET) == 0) {
        size_t got = std::fread(buffer, 1, static_cast<size_t>(size), f);
        *count = static_cast<long>(got);
        *ok = std::ferror(f) == 0;
    }
    std::fclose(f);
}

void wr_file(const char* path, long length, const char* data, int* ok) {
    *ok = 0;
    // An existing file keeps its permissions, since 0600 applies when the file is created. The old
    // content is gone as soon as the open succeeds.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    *ok = write_file_fd(fd, length, data);
}

void wr_block(const char* path, long offset, long length, const char* data, int* ok) {
    // Offset 0 creates or truncates, so a file written in blocks must get its first block first;
    // writing it last would throw away the later ones.
    if (offset == 0) {
        wr_file(path, length, data, ok);
        return;
    }
    *ok = 0;
    // Without O_CREAT the file must already exist for any other offset, and without O_TRUNC the
    // bytes around the block stay.
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (::lseek(fd, offset, SEEK_SET) != offset) {
        ::close(fd);
        return;
    }
    *ok = write_file_fd(fd, length, data);
}

void ap_file(const char* path, long length, const char* data, int* ok) {
    *ok = 0;
    // O_APPEND moves each write to the current end of the file, even when another process has made
    // it longer since the open.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    *ok = write_file_fd(fd, length, data);
}

void cp_file(const char* from, const char* to, int* ok) {
    *ok = 0;
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return;
    }
    // A failed read or write is a failure too: a half copy must not count as
    // a copy.
    bool good = true;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            good = false;
            break;
        }
        if (n > 0 && !write_all(out, buf, n)) {
            good = false;
            break;
        }
        if (n < static_cast<ssize_t>(sizeof buf)) break;
    }
    ::close(in);
    if (::close(out) != 0) good = false;
    *ok = good;
}

int Copy_File(const char* from, const char* to) {
    FILE* in = std::fopen(from, "rb");
    if (!in) return -1;
    FILE* out = std::fopen(to, "wb");
    if (!out) {
        // The fclose may change errno, and the caller is to see why the target could not be
        // opened.
        int e = errno;
        std::fclose(in);
        errno = e;
        return -1;
    }
    static char buf[32768];
    int result = 0;
    int err = 0;
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        if (std::fwrite(buf, 1, n, out) != n || std::ferror(out)) {
            err = errno;
            result = -1;
            break;
        }
    }
    if (result == 0 && std::ferror(in)) {
        err = errno;
        result = -1;
    }
    std::fclose(in);
    // The last buffered bytes reach the file in this fclose, so a full disk may show up here
    // first. An earlier error keeps its own errno.
    if (std::fclose(out) != 0 && result == 0) {
        err = errno;
        result = -1;
    }
    if (result != 0) errno = err;
    return result;
}

int Move_File(const char* from, const char* to) {
    return std::rename(from, to);
}

void mv_file(const char* from, const char* to, int* ok) {
    *ok = std::rename(from, to) == 0;
}

int ln_file(const char* from, const char* to, int* ok) {
    *ok = ::link(from, to) == 0;
    return *ok;
}

void rm_file(const char* path, int* ok) {
    *ok = ::unlink(path) == 0 || errno == ENOENT;
}

int Kill_File(const char* path) {
    return ::unlink(path);
}

int Exist_File(const char* path) {
    // The test is for write permission, so a file that can be read but not written answers 0.
    return ::access(path, W_OK) == 0;
}

// One file that cannot be deleted does not stop the loop; the others are still tried and the
// result becomes -1. A file that vanished between glob and unlink counts as deleted.
int Kill_Multiple(const char* pattern) {
    glob_t g;
    std::memset(&g, 0, sizeof g);
    int rc = ::glob(pattern, GLOB_MARK, nullptr, &g);
    if (rc == GLOB_NOMATCH) {
        globfree(&g);
        return 0;
    }
    if (rc != 0) {
        globfree(&g);
        return -1;
    }
    int result = 0;
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        const char* p = g.gl_pathv[i];
        size_t n = std::strlen(p);
        if (n > 0 && p[n - 1] == '/') continue; // GLOB_MARK: a directory; only files are deleted
        if (::unlink(p) != 0 && errno != ENOENT) result = -1;
    }
    globfree(&g);
    return result;
}

int KeepBackupFile(const char* from, const char* to) {
    // Having no earlier backup is the normal first case, so ENOENT passes.
    if (::unlink(to) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "can't remove %s, errno=%d\n", to, errno);
        return 0;
    }
    if (std::rename(from, to) != 0) {
        std::fprintf(stderr, "can't rename %s to %s, errno=%d\n", from, to, errno);
        return 0;
    }
    return 1;
}

int LinkToLogging(const char* file, const char* name) {
    char root[211];
    my_getenv("FAXROOT", 210, root);
    std::string target = std::string(root) + "/logging/" + name;
    ::unlink(target.c_str());
    // A missing link only costs the administrator a shortcut.
    if (::link(file, target.c_str()) != 0) return 0;
    return 0;
}

char* last_text_line(const char* path, char* dst, size_t n) {
    // Set first, so each early return leaves an empty text in dst.
    dst[0] = '\0';
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return dst;
    char tail[4096];
    off_t size = lseek(fd, 0, SEEK_END);
    // For a file of 10000 bytes reading starts at 5904, so a line that begins before that point is
    // seen without its start.
    off_t from = size > static_cast<off_t>(sizeof tail) ? size - static_cast<off_t>(sizeof tail) : 0;
    ssize_t got = size > 0 ? pread(fd, tail, static_cast<size_t>(size - from), from) : 0;
    close(fd);
    // The lines from the end: the first one with more than blanks.
    size_t end = got > 0 ? static_cast<size_t>(got) : 0;
    while (end > 0) {
        size_t begin = end;
        while (begin > 0 && tail[begin - 1] != '\n') --begin;
        bool text = false;
        for (size_t k = begin; k < end; ++k) {
            // The unsigned cast keeps bytes from 128 up, such as accented letters, from counting
            // as negative and being blanked.
            if (static_cast<unsigned char>(tail[k]) < 0x20) tail[k] = ' ';
            if (tail[k] != ' ') text = true;
        }
        if (text) {
            size_t len = end - begin < n ? end - begin : n;
            std::memcpy(dst, tail + begin, len);
            dst[len] = '\0';
            return dst;
        }
        // Steps over the newline before this line. For "a", newline, newline, end goes 3, 2, 1:
        // two empty lines are passed and then "a" is found.
        end = begin > 0 ? begin - 1 : 0;
    }
    return dst;
}

// ---------------------------------------------------------------- pipes

namespace {

// Streams opened by open_pipe_argv and the process behind each one.
std::mutex pipe_mutex;
// Entries are added by open_pipe_argv and removed by close_pipe. A stream closed with plain fclose
// would leave its entry behind, and a later stream at the same address could be taken for it.
std::vector<std::pair<FILE*, pid_t>> pipe_children;

} // namespace

int open_pipe_argv(FILE** stream, const char* const argv[], int write, int* ok) {
    *ok = 0;
    *stream = nullptr;
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') {
        errno = EINVAL;
        return 0;
    }
    int fds[2];
    // Close-on-exec keeps the pipe ends out of the started program, and out of others started
    // meanwhile. The dup2 below makes a copy without that flag, which is the one the program uses.
    if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
    int child_end = write ? fds[0] : fds[1];
    int parent_end = write ? fds[1] : fds[0];
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, child_end, write ? STDIN_FILENO : STDOUT_FILENO);
    pid_t pid = -1;
    // This call returns the error number instead of setting errno, so it is copied to errno below,
    // after the close that might disturb it.
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(child_end);
    if (rc != 0) {
        ::close(parent_end);
        errno = rc;
        return 0;
    }
    FILE* f = ::fdopen(parent_end, write ? "w" : "r");
    if (!f) {
        int e = errno;
        ::close(parent_end);
        int status;
        // The program is already running, so it must be waited for here or it would remain as a
        // zombie. The parent's end is closed first, so a program reading its input sees the end.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = e;
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(pipe_mutex);
        pipe_children.emplace_back(f, pid);
    }
    *stream = f;
    *ok = 1;
    return 1;
}

// The stream is not entered in pipe_children; its absence there tells close_pipe to use pclose.
int open_pipe(FILE** stream, const char* command, int write, int* ok) {
    *stream = ::popen(command, write ? "w" : "r");
    *ok = *stream != nullptr;
    return *ok;
}

int close_pipe(FILE** stream, int* ok) {
    *ok = 1;
    if (*stream == nullptr) return 0;
    FILE* f = *stream;
    *stream = nullptr;
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> lock(pipe_mutex);
        // The entry is taken out under the lock, but the waiting happens after it is released, so
        // a slow program does not hold up other threads opening or closing pipes.
        for (auto it = pipe_children.begin(); it != pipe_children.end(); ++it) {
            if (it->first == f) {
                pid = it->second;
                pipe_children.erase(it);
                break;
            }
        }
    }
    int status;
    if (pid < 0) {
        status = ::pclose(f);
    } else {
        // Must come before the wait: a program reading from this pipe may run until it sees the
        // end of its input, and both sides would wait forever.
        std::fclose(f);
        pid_t r;
        while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (r < 0) status = -1;
    }
    *ok = status == 0;
    return status;
}

// ---------------------------------------------------------------- checks

int legal_id_char(char c) {
    // As unsigned, high bytes compare as 128 to 255. Of these 129 to 254 are accepted, while 128
    // and 255 are refused.
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return 1;
    if (u == '#' || u == '+' || u == '-' || u == '.' || u == '_') return 1;
    return u >= 129 && u <= 254;
}

// An empty text passes, as there is no character to refuse; callers needing an id must check for
// that themselves.
int legal_id_str(const char* text) {
    for (const char* p = text; *p; ++p)
        if (!legal_id_char(*p)) return 0;
    return 1;
}

// Both ids are cut to 10 characters before the compare, so OPERATOR001 and OPERATOR002 count as
// the same user. Case matters, for FAXADM too.
int LegalUser(const char* owner, const char* user) {
    char o[11], u[11];
    my_strncpy(o, owner, 10);
    my_strncpy(u, user, 10);
    return std::strcmp(o, u) == 0 || std::strcmp(u, "FAXADM") == 0;
}

int LegalUserMsg(const char* owner, const char* user, char* message) {
    if (LegalUser(owner, user)) return 1;
    char o[11], u[11];
    my_strncpy(o, owner, 10);
    my_strncpy(u, user, 10);
    // Appends to what message already holds, so message must be terminated beforehand and have
    // room for the addition.
    std::sprintf(message + std::strlen(message), "illegal user %s (owner %s), ", u, o);
    return 0;
}

int check_tsi_valid(const char* tsi, char* message) {
    if (std::strlen(tsi) < 5) {
        std::strcat(message, "TSI too short, ");
        return 0;
    }
    std::string bad;
    for (const char* p = tsi; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool good = c == ' ' || c == '+' || c == '<' || c == '>' || (c >= '0' && c <= '9') ||
                    (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // All refused characters are gathered, repeats included, so one message names them
        // together: "+49*30*1" reports "**".
        if (!good) bad += *p;
    }
    if (bad.empty()) return 1;
    std::string add = "illegal char \"" + bad + "\", ";
    std::strcat(message, add.c_str());
    return 0;
}

int check_tsi_match(const char* tsi, const char* other) {
    std::string d1, d2;
    int n1 = 0;
    for (const char* p = tsi; *p; ++p) {
        if (*p >= '0' && *p <= '9') d1 += *p;
        if (*p != ' ') ++n1;
    }
    for (const char* p = other; *p; ++p)
        if (*p >= '0' && *p <= '9') d2 += *p;
    // Looks for the longest run of digits from tsi that also occurs in other, trying long runs
    // first; the first hit is therefore the best. Runs under 3 digits count as no match.
    for (size_t l = d1.size(); l >= 3; --l) {
        for (size_t i = 0; i + l <= d1.size(); ++i) {
            if (d2.find(d1.data() + i, 0, l) != std::string::npos) {
                // Half the score is the run's share of the digits in other, half its share of the
                // non-blank characters in tsi. For "+49 30 1234" against "49301234" the run is 8,
                // giving 500 + 444 = 944, since the plus sign counts in n1. A hit means neither
                // divisor is 0.
                double r = 1000.0 * static_cast<double>(l) / 2 / static_cast<double>(d2.size()) +
                           1000.0 * static_cast<double>(l) / 2 / n1;
                return static_cast<int>(r);
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------- names, times, settings

long jetzt() {
    return static_cast<long>(std::time(nullptr));
}
long GetTimeOffset() {
    return 0;
}
long odf_tz_offset() {
    return 0;
}

long Time2Long(int day, int month, int year, int hour, int minute, int second, int weekday) {
    (void)weekday; // the conversion finds the weekday itself
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    tm.tm_mday = day;
    // The struct counts months from 0 and years from 1900, so 1 January 2024 comes in as day 1,
    // month 1, year 124.
    tm.tm_mon = month - 1;
    tm.tm_year = year;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime find out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    return static_cast<long>(std::mktime(&tm));
}

long to_nacht(long t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    if (localtime_r(&tt, &tm) == nullptr) return t;
    // Weekdays count from Sunday as 0, so 1 to 5 is Monday to Friday. Wednesday 17:59 moves to
    // 18:00, while 07:59, 18:00 and all of Saturday stay.
    if (tm.tm_wday < 1 || tm.tm_wday > 5 || tm.tm_hour < 8 || tm.tm_hour > 17) return t;
    tm.tm_hour = 18;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    time_t r = std::mktime(&tm);
    return r == static_cast<time_t>(-1) ? t : static_cast<long>(r);
}

const char* localhostname() {
    static char name[36];
    // The name is looked up once per process; a later change of LOCALHOSTNAME has no effect.
    static bool kept = false;
    if (!kept) {
        my_getenv("LOCALHOSTNAME", 35, name);
        if (name[0] == '\0') {
            struct utsname u;
            if (::uname(&u) == 0) my_strncpy(name, u.nodename, 35);
        }
        kept = true;
    }
    return name;
}

const char* nl_str() {
    return "\n";
}

const char* GetDevelopLogoId() {
    static char id[12];
    // Cleared on each call, so a missing variable or file gives "" and not the id of an earlier
    // call. The file is read anew each time.
    id[0] = '\0';
    const char* root = std::getenv("FAXROOT");
    if (!root) return id;
    std::string path = std::string(root) + "/config/develop.logo";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return id;
    char line[256];
    if (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        my_strncpy(id, line, 10);
    }
    std::fclose(f);
    return id;
}

const char* GetSysErrMsg() {
    static char msg[512];
    // The calls below may change errno, so it is saved and put back, and the caller can still test
    // it after fetching the message.
    int e = errno;
    std::snprintf(msg, sizeof msg, "errno: %d, msg text: '%s'", e, std::strerror(e));
    errno = e;
    return msg;
}

void ResetSysErr() {
    errno = 0;
}

void Qx_WaitSecs(int n) {
    // A signal can end the sleep early, and the rest of the time is not made up.
    if (n > 0) ::sleep(static_cast<unsigned>(n));
}

void setdebuglevel(int32_t n) {
    debuglevel = n;
}
int32_t getdebuglevel() {
    return debuglevel;
}

int set_dtablesize(int n, int* out) {
    (void)n;
    *out = 0;
    return 34;
}

// ---------------------------------------------------------------- server status file

int read_ss_file(unsigned* pid, long* time, int* state) {
    FILE* f = std::fopen("server.sta", "r");
    if (!f) return 12;
    char line[31];
    unsigned p;
    long t;
    // The code starts at 13 and moves to 14 once all three lines are read, then to 0 when the word
    // is known. With 12 or 13 no output is touched; with 14 state keeps its old value.
    int rc = 13;
    if (frdline_s(f, 20, line) && std::sscanf(line, "%u", &p) == 1 && frdline_zeit(f, &t) &&
        frdline_s(f, 30, line)) {
        *pid = p;
        *time = t;
        rc = 14;
        for (int i = 0; i < 5; ++i) {
            if (std::strcmp(line, ss_state_words[i]) == 0) {
                *state = i;
                rc = 0;
                break;
            }
        }
    }
    std::fclose(f);
    return rc;
}

int write_ss_file(int state) {
    if (state < 0 || state > 4) return 10;
    // lambda may read the file at any moment: write a temporary file beside it
    // and rename it over the old one, so a reader sees the old or the new.
    char tmp[] = "server.sta.XXXXXX";
    // The name has no directory, so the file lies beside the target and rename can replace it
    // within one file system. mkstemp creates it for the owner alone, hence the fchmod that lets
    // others read it.
    int fd = ::mkstemp(tmp);
    if (fd < 0) return 9;
    (void)::fchmod(fd, 0644);
    // From here f owns fd, so the later error paths close f and not fd.
    FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        ::unlink(tmp);
        return 9;
    }
    char when[ZEIT_LEN];
    ZeitString(jetzt(), when);
    int n = std::fprintf(f, "%u\n%s\n%s\n", static_cast<unsigned>(::getpid()), when,
                         ss_state_words[state]);
    // The order counts: fflush hands the buffered text to the kernel, then fsync puts it on disk.
    // Both come before the rename, so a crash should not leave an empty file under the real name.
    if (n < 0 || std::fflush(f) != 0 || ::fsync(fd) != 0) {
        std::fclose(f);
        ::unlink(tmp);
        return 10;
    }
    if (std::fclose(f) != 0) {
        ::unlink(tmp);
        return 11;
    }
    if (std::rename(tmp, "server.sta") != 0) {
        ::unlink(tmp);
        return 9;
    }
    return 0;
}
