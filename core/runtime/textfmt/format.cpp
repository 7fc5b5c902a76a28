#include "format.h"

#include "datlib/dat_env.h"
#include "datlib/systexte.h"
#include "datlib/textdb.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void put(char c) {
    std::putchar(c);
}

bool take(FormatRun& run, std::string& arg) {
    if (run.next >= run.args.size()) {
        std::fprintf(stderr, "missing argument\n");
        run.stop = true;
        run.status = 1;
        return false;
    }
    arg = run.args[run.next++];
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The directive with its typed length letter (if any) replaced by the one
// of the value passed: a long for the integer conversions, none else.
std::string with_length(const std::string& directive, char conversion) {
    std::string d = directive;
    if (!d.empty() && (d.back() == 'l' || d.back() == 'L' || d.back() == 'h')) d.pop_back();
    if (std::strchr("diouxX", conversion) != nullptr) d += 'l';
    return d + conversion;
}

// A "*" value: the next argument as a decimal number.
bool star_value(FormatRun& run, int& value, const char* negative) {
    std::string arg;
    if (!take(run, arg)) return false;
    value = static_cast<int>(std::strtol(arg.c_str(), nullptr, 10));
    if (value < 0) std::fprintf(stderr, "%s", negative);
    return true;
}

template <typename T>
void print_value(const std::string& fmt, const int* w, const int* p, T value) {
    if (w != nullptr && p != nullptr)
        std::printf(fmt.c_str(), *w, *p, value);
    else if (w != nullptr)
        std::printf(fmt.c_str(), *w, value);
    else if (p != nullptr)
        std::printf(fmt.c_str(), *p, value);
    else
        std::printf(fmt.c_str(), value);
}

} // namespace

void print_esc_char(char c, FormatRun& run) {
    switch (c) {
    case 'a':
        put('\a');
        break;
    case 'b':
        put('\b');
        break;
    case 'f':
        put('\f');
        break;
    case 'n':
        put('\n');
        break;
    case 'r':
        put('\r');
        break;
    case 't':
        put('\t');
        break;
    case 'v':
        put('\v');
        break;
    case 'c':
        run.stop = true;
        run.status = 0;
        break;
    default:
        put(c);
        break; // the double quote and the backslash
    }
}

const char* print_esc(const char* p, FormatRun& run) {
    if (*p == 'x') {
        // Two hexadecimal digits make a byte, as in the shell's printf.
        int code = 0, n = 0;
        for (++p; n < 2 && hex_digit(*p) >= 0; ++n, ++p)
            code = code * 16 + hex_digit(*p);
        if (n == 0) std::fprintf(stderr, "missing hexadecimal number in escape\n");
        put(static_cast<char>(code));
        return p;
    }
    if (*p == '0') {
        int code = 0, n = 0;
        for (++p; n < 3 && *p >= '0' && *p <= '7'; ++n, ++p)
            code = code * 8 + (*p - '0');
        put(static_cast<char>(code));
        return p;
    }
    if (*p == '\0') { // a backslash at the very end stays
        put('\\');
        return p;
    }
    if (std::strchr("\"\\abcfnrtv", *p) != nullptr) {
        print_esc_char(*p, run);
        return p + 1;
    }
    std::fprintf(stderr, "\\%c: invalid escape\n", *p);
    put(*p);
    return p + 1;
}

void print_esc_string(const char* text, FormatRun& run) {
    for (const char* p = text; *p && !run.stop;) {
        if (*p == '\\')
            p = print_esc(p + 1, run);
        else
            put(*p++);
    }
}

void print_direc(const std::string& directive, char conversion, const int* star_width,
                 const int* star_precision, FormatRun& run) {
    std::string arg;
    if (!take(run, arg)) return;
    std::string fmt = with_length(directive, conversion);
    const int *w = star_width, *p = star_precision;
    if (std::strchr("eEfgG", conversion) != nullptr) {
        print_value(fmt, w, p, std::strtod(arg.c_str(), nullptr));
    } else if (std::strchr("diouxX", conversion) != nullptr) {
        // printf with "#" and a typed width reads 0x.. and 0.. as written.
        bool own_base = run.printf_mode && directive.find('#') != std::string::npos && w == nullptr;
        long v = std::strtol(arg.c_str(), nullptr, own_base ? 0 : 10);
        print_value(fmt, w, p, v);
    } else if (conversion == 'c') {
        print_value(fmt, w, p, static_cast<int>(static_cast<unsigned char>(arg[0])));
    } else {
        print_value(fmt, w, p, arg.c_str());
    }
}

void print_errno(FormatRun& run) {
    std::string arg;
    if (!take(run, arg)) return;
    int n = static_cast<int>(std::strtol(arg.c_str(), nullptr, 10));
    if (n < 0) {
        std::fprintf(stderr, "negative errno\n");
        run.stop = true;
        run.status = 1;
        return;
    }
    // A number the C library has no text for is shown as the number.
    if (strerrorname_np(n) == nullptr)
        std::printf("errno: %d", n);
    else
        std::fputs(std::strerror(n), stdout);
}

namespace {

// The directive at p ("%" already read); answers the character after it.
const char* directive(const char* p, FormatRun& run) {
    const char* start = p - 1;
    int width = 0, precision = 0;
    bool star_w = false, star_p = false;
    std::string d = "%";
    if (*p && std::strchr("-+ #", *p) != nullptr) d += *p++;
    if (*p == '*') {
        if (!star_value(run, width, "negative field width\n")) return p;
        star_w = true;
        d += *p++;
    } else {
        while (*p >= '0' && *p <= '9')
            d += *p++;
    }
    if (*p == '.') {
        d += *p++;
        if (*p == '*') {
            if (!star_value(run, precision, "negative precision\n")) return p;
            star_p = true;
            d += *p++;
        } else {
            while (*p >= '0' && *p <= '9')
                d += *p++;
        }
    }
    if (*p == 'l' || *p == 'L' || *p == 'h') d += *p++;
    if (*p == '\0') { // the format ends inside the directive
        std::fprintf(stderr, "%s: invalid directive\n", start);
        return p;
    }
    char conversion = *p++;
    if (std::strchr("diouxXfeEgGcs", conversion) == nullptr) {
        std::fprintf(stderr, "%%%c: invalid directive\n", conversion);
        return p;
    }
    print_direc(d, conversion, star_w ? &width : nullptr, star_p ? &precision : nullptr, run);
    return p;
}

} // namespace

bool print_format(const char* format, FormatRun& run) {
    for (const char* p = format; *p && !run.stop;) {
        if (*p == '\\') {
            p = print_esc(p + 1, run);
        } else if (*p != '%' || run.percent_plain) {
            put(*p++);
        } else if (p[1] == '%') {
            put('%');
            p += 2;
        } else if (p[1] == 'b') {
            std::string arg;
            p += 2;
            if (take(run, arg)) print_esc_string(arg.c_str(), run);
        } else if (p[1] == 'm' && run.printf_mode) {
            p += 2;
            print_errno(run);
        } else {
            p = directive(p + 1, run);
        }
    }
    return !run.stop;
}

void open_language_texts() {
    InitEnvironmentFlags();
    init_sys_texte();
    if (InitApplicationDefaultDataBase() == -1) {
        std::fprintf(stderr, "%stextdb\n", txt_apldefloaderr);
        return;
    }
    read_apl_def("");
}
