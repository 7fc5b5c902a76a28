#include "datlib/dat_sys.h"

#include "base/termsignal.h"

#include <poll.h>
#include <pthread.h>

#include <thread>

#include "datlib/dat_env.h"
#include "datlib/dat_err.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

char* element(char* buffer, int offset, int n, int size) {
    return buffer + offset + size * (n - 1);
}
const char* element(const char* buffer, int offset, int n, int size) {
    return buffer + offset + size * (n - 1);
}

} // namespace

void BStoreInt(int value, char* buffer, int offset, int n) {
    unsigned char* p = reinterpret_cast<unsigned char*>(element(buffer, offset, n, 2));
    uint16_t v = static_cast<uint16_t>(value);
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

int BLoadInt(const char* buffer, int offset, int n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(element(buffer, offset, n, 2));
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] << 8 | p[1]));
}

void BStoreLong(long value, char* buffer, int offset, int n) {
    unsigned char* p = reinterpret_cast<unsigned char*>(element(buffer, offset, n, 4));
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

long BLoadLong(const char* buffer, int offset, int n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(element(buffer, offset, n, 4));
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | p[i];
    return static_cast<int32_t>(v);
}

void BStoreReal(double value, char* buffer, int offset, int n) {
    unsigned char* p = reinterpret_cast<unsigned char*>(element(buffer, offset, n, 8));
    uint64_t bits;
    memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

double BLoadReal(const char* buffer, int offset, int n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(element(buffer, offset, n, 8));
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | p[i];
    double value;
    memcpy(&value, &bits, 8);
    return value;
}

void BStoreChar(char value, char* buffer, int offset, int n) {
    *element(buffer, offset, n, 1) = value;
}

char BLoadChar(const char* buffer, int offset, int n) {
    return *element(buffer, offset, n, 1);
}

void BStoreStr(const char* source, char* buffer, int offset, int n, int len) {
    memmove(element(buffer, offset, n, len), source, len);
}

void BLoadStr(char* target, const char* buffer, int offset, int n, int len) {
    memmove(target, element(buffer, offset, n, len), len);
}

void IntToStr(char* target, int value, int width) {
    if (width > LIBSTR_MAX) width = LIBSTR_MAX;
    snprintf(target, LIBSTR_SIZE, "%*d", width, value);
}

void RealToStr(char* target, double value) {
    if (value == 0) {
        strcpy(target, "0");
        return;
    }
    int d = static_cast<int>(std::log10(std::fabs(value)) + 1);
    if (d < 1) d = 1;
    if (d > 12) d = 12;
    int decimals = 12 - d;
    if (decimals > 5) decimals = 5;
    char text[400];
    snprintf(text, sizeof text, "%*.*lf", d, decimals, value);
    if (strchr(text, '.') != nullptr) {
        size_t n = strlen(text);
        while (n > 0 && text[n - 1] == '0')
            text[--n] = '\0';
        if (n > 0 && (text[n - 1] == '.' || text[n - 1] == ',')) text[--n] = '\0';
    }
    snprintf(target, LIBSTR_MAX + 1, "%s", text);
}

void RoundReal(double* result, double value, int n) {
    bool negative = value <= -1e-9;
    double f = std::fabs(value) / std::pow(10.0, -n);
    double h = std::floor(f);
    if (f - h >= 0.5 - 1e-9) h += 1;
    double r = h * std::pow(10.0, -n);
    if (negative) r = -r;
    char text[400];
    snprintf(text, sizeof text, "%.*lf", n < 0 ? 0 : n, r);
    if (sscanf(text, "%lf", result) != 1) *result = r;
}

int StrToInt(char* s) {
    s[250] = '\0';
    int v = 0;
    return sscanf(s, "%d", &v) == 1 ? v : 0;
}

long StrToLongint(char* s) {
    s[250] = '\0';
    long v = 0;
    return sscanf(s, "%ld", &v) == 1 ? v : 0;
}

double StrToReal(char* s) {
    s[250] = '\0';
    double v = 0;
    return sscanf(s, "%lf", &v) == 1 ? v : 0;
}

void* AllocMem(long size) {
    if (size == 0) err__(33);
    void* p = malloc(static_cast<size_t>(size));
    if (p == nullptr) err__(34);
    return p;
}

void ReleaseMem(void** block, long size) {
    if (block == nullptr || *block == nullptr) err__(50);
    if (size <= 0) err__(49);
    free(*block);
    *block = nullptr;
}

void CopyMem(const void* source, void* target, long count) {
    if (count == 0) err__(36);
    memmove(target, source, static_cast<size_t>(count));
}

void StringFill(char* buffer, long count, char c) {
    if (count > 0) memset(buffer, c, static_cast<size_t>(count));
}

void pas2cstr(char* libstr, char* target) {
    libstr[250] = '\0';
    memmove(target, libstr, strlen(libstr) + 1);
}

void c2passtr(const char* text, char* target) {
    // Library strings hold 250 bytes at most before their terminator.
    size_t n = strnlen(text, 250);
    memmove(target, text, n);
    target[n] = '\0';
}

int KillAFile(const char* path) {
    return unlink(path) == 0 ? 0 : -1;
}

int RenameAFile(const char* old_path, const char* new_path) {
    // rename(2) replaces the new name in one step: the old file keeps its
    // name whenever the new one cannot be made, and a file renamed onto
    // itself stays.
    return rename(old_path, new_path) == 0 ? 0 : -1;
}

void GetEnvStr(const char* name, char* target) {
    const char* v = getenv(name);
    snprintf(target, LIBSTR_MAX + 1, "%s", v ? v : "");
}

void SystemZeit(SystemZeitRec* t) {
    time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    t->hour = local.tm_hour;
    t->minute = local.tm_min;
    t->second = local.tm_sec;
    t->year = local.tm_year + 1900;
    t->month = local.tm_mon + 1;
    t->day = local.tm_mday;
    t->weekday = local.tm_wday;
}

void GetCurDateTime(char* date, char* time_text, const char* date_format, const char* time_format) {
    time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    if (strftime(date, 127, date_format, &local) == 0) date[0] = '\0';
    if (strftime(time_text, 127, time_format, &local) == 0) time_text[0] = '\0';
}

void DAT_Sleep(int seconds) {
    if (seconds > 0) sleep(static_cast<unsigned>(seconds));
}

void GetSec100() {}

void sysexec_(const char*) {}

void stop_() {
    dat_exit_display();
    exit(99);
}

void Exit() {
    dat_exit_display();
    exit(0);
}

void Abort() {
    dat_exit_display();
    abort();
}

void err___(int code) {
    err__(code);
}

void startmessage_() {
    fputs("opening database ...\n", stdout);
    fflush(stdout);
}

void TerminateOnSignal(int) {
    // The program's end runs outside any handler: see InitSignalHandler.
    if (dat_endprog_hook != nullptr) dat_endprog_hook();
    exit(1);
}

void InitSignalHandler() {
    // The handler only notes the signal (closing files and writing are not
    // safe inside it).  Programs whose serving loop watches for it have
    // installed term_signal_watch already and end from their loop; for the
    // others a thread of their own waits for the note and ends the
    // program in order.
    if (term_signal_watched()) return;
    term_signal_watch();
    std::thread([] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        pollfd p{term_signal_fd(), POLLIN, 0};
        while (!term_signal_pending())
            poll(&p, 1, -1);
        TerminateOnSignal(SIGTERM);
    }).detach();
}

void SetFileMask(int) {}

namespace {

constexpr std::array<unsigned char, 256> make_ascii2ibm() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = (c >= 32 && c <= 126) ? static_cast<unsigned char>(c) : '.';
    t['@'] = 21;
    t['['] = 142;
    t['\\'] = 153;
    t[']'] = 154;
    t['{'] = 132;
    t['|'] = 148;
    t['}'] = 129;
    t['~'] = 225;
    t[127] = 176;
    t[5] = 174;
    return t;
}

constexpr std::array<unsigned char, 256> make_ibm2ascii() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = (c >= 32 && c <= 126) ? static_cast<unsigned char>(c) : '.';
    t['['] = '<';
    t[']'] = '>';
    t['{'] = '(';
    t['|'] = '!';
    t['}'] = '*';
    t[21] = '@';
    t[132] = '{';
    t[148] = '|';
    t[129] = '}';
    t[142] = '[';
    t[153] = '\\';
    t[154] = ']';
    t[225] = '~';
    t[176] = 127;
    t[174] = 5;
    t[196] = '-';
    return t;
}

void convert(char* target, const char* source, const std::array<unsigned char, 256>& table) {
    size_t i = 0;
    for (; source[i] != '\0'; ++i)
        target[i] = static_cast<char>(table[static_cast<unsigned char>(source[i])]);
    target[i] = '\0';
}

} // namespace

const std::array<unsigned char, 256> ascii2ibm = make_ascii2ibm();
const std::array<unsigned char, 256> ibm2ascii = make_ibm2ascii();

void CONVERT_Ibm2Ascii(char* target, const char* source) {
    convert(target, source, ibm2ascii);
}

void CONVERT_Ascii2Ibm(char* target, const char* source) {
    convert(target, source, ascii2ibm);
}

void* addr_(void* p) {
    return p;
}

int CallProc(int (*proc)()) {
    return proc();
}

int b_and_(int a, int b) {
    return a & b;
}

int b_or_(int a, int b) {
    return a | b;
}

int b_not_(int a) {
    return ~a;
}

double floor_(double x) {
    return std::floor(x);
}
