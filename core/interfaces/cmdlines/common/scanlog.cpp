#include "scanlog.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "proto/alpha.h"
#include "rpccheck.h"

namespace {

bool starts(const char* line, const char* prefix) {
    return strncmp(line, prefix, strlen(prefix)) == 0;
}

void scan_line(const char* line, ScanLog* out, const char* separator) {
    if (starts(line, "SEND_CP : ")) {
        const char* p = line + strlen("SEND_CP : ");
        char* end = nullptr;
        long n = strtol(p, &end, 10);
        out->source = end != p ? n : 0;
        if (end != p && *end == ' ') {
            const char* at = strchr(end + 1, '@');
            if (at) {
                size_t len = static_cast<size_t>(at - (end + 1));
                if (len > 10) len = 10;
                memcpy(out->user, end + 1, len);
                out->user[len] = '\0';
            }
        }
        return;
    }
    if (*line) {
        const char* dollar = strchr(line + 1, '$');
        if (dollar && (starts(dollar, "$a_sending_request_for") || starts(dollar, "$a_restarted"))) {
            out->tics = 0;
            return;
        }
    }
    if (starts(line, "$cdr_tics: : ")) {
        out->tics += atol(line + strlen("$cdr_tics: : "));
        return;
    }
    if (starts(line, "$a_gamma.routed_to: : ")) {
        char receiver[101] = "";
        if (sscanf(line + strlen("$a_gamma.routed_to: : "), "%100s", receiver) != 1) return;
        size_t have = strlen(out->receivers);
        size_t need = (have ? strlen(separator) : 0) + strlen(receiver);
        if (have + need > 100) return;
        if (have) strcat(out->receivers, separator);
        strcat(out->receivers, receiver);
    }
}

// One "%" sequence of a format: [-][width][separator]letter.
struct Sequence {
    size_t end = 0; // index after the letter
    bool left = false;
    int width = -1;
    std::string separator;
    char letter = '\0';
};

Sequence parse(const char* format, size_t i, int basket) {
    Sequence s;
    size_t j = i + 1;
    if (format[j] == '-') {
        s.left = true;
        ++j;
    }
    if (isdigit(static_cast<unsigned char>(format[j]))) {
        s.width = 0;
        while (isdigit(static_cast<unsigned char>(format[j]))) {
            if (s.width <= 100) s.width = s.width * 10 + (format[j] - '0');
            ++j;
        }
        if (s.width > 100) s.width = 100;
    }
    if (basket == 1)
        while (format[j] && ispunct(static_cast<unsigned char>(format[j])) && format[j] != '%' &&
               s.separator.size() < 100)
            s.separator += format[j++];
    s.letter = format[j];
    s.end = format[j] ? j + 1 : j;
    return s;
}

bool journal_letter(int basket, bool old_form, char letter) {
    if (basket == 0) return old_form ? strchr("tUF", letter) && letter : letter == 'F';
    return basket == 1 && letter == 'U';
}

std::string value_of(CLIENT* clnt, const Sequence& s, long faxid, int basket, bool* once,
                     ScanLog* v) {
    if (!*once) {
        *v = ScanLog{};
        scan_log(clnt, basket, faxid, v, s.separator.empty() ? " " : s.separator.c_str());
        *once = true;
    }
    char text[32];
    switch (s.letter) {
    case 'F': snprintf(text, sizeof text, "%ld", v->source); return text;
    case 't': snprintf(text, sizeof text, "%ld", v->tics); return text;
    default: break;
    }
    if (basket == 1) return v->receivers;
    const char* u = v->user;
    while (*u == ' ')
        ++u;
    return u;
}

std::string at_width(const Sequence& s, const std::string& value) {
    if (s.width < 0) return value;
    char cell[128];
    snprintf(cell, sizeof cell, s.left ? "%-*.*s" : "%*.*s", s.width, s.width, value.c_str());
    return cell;
}

} // namespace

void scan_log(CLIENT* clnt, int basket, long faxid, ScanLog* out, const char* separator) {
    a_get_logl_i in{};
    my_strncpy(in.userid, "FAXADM", 10);
    in.topf = static_cast<short>(basket);
    in.faxid = static_cast<int>(faxid);
    in.pos = 0;
    in.lng = 10;
    for (;;) {
        a_get_logl_o* r = a_ok(a_get_logl_1(&in, clnt));
        bool any = false;
        for (text_ll* l = r->lines; l; l = l->next) {
            char line[102];
            size_t n = strnlen(l->text, sizeof l->text);
            memcpy(line, l->text, n);
            line[n] = '\0';
            scan_line(line, out, separator);
            any = true;
        }
        in.pos = r->pos;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_logl_o), reinterpret_cast<char*>(r));
        if (!any) break;
    }
}

void scan_and_replace(CLIENT* clnt, const char* format, long faxid, int basket, bool old_form,
                      char* out, bool* once, ScanLog* values) {
    constexpr size_t room = 100;
    std::string text;
    for (size_t i = 0; format[i] && text.size() < room;) {
        if (format[i] != '%') {
            text += format[i++];
            continue;
        }
        Sequence s = parse(format, i, basket);
        if (!journal_letter(basket, old_form, s.letter)) {
            text.append(format + i, s.end - i);
            i = s.end;
            continue;
        }
        std::string value = value_of(clnt, s, faxid, basket, once, values);
        value = at_width(s, value);
        if (text.size() + value.size() > room) {
            if (s.width >= 0) text += value.substr(0, room - text.size());
            break;
        }
        text += value;
        i = s.end;
    }
    if (text.size() > room) text.resize(room);
    memcpy(out, text.c_str(), text.size() + 1);
}

std::string shell_word(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string quote_format(CLIENT* clnt, const char* format, long faxid, int basket, bool old_form,
                         bool* once, ScanLog* values,
                         const std::function<std::string(const std::string&)>& record) {
    std::string text;
    for (size_t i = 0; format[i];) {
        if (format[i] != '%') {
            text += format[i++];
            continue;
        }
        Sequence s = parse(format, i, basket);
        if (!s.letter) break;
        std::string value;
        if (journal_letter(basket, old_form, s.letter))
            value = at_width(s, value_of(clnt, s, faxid, basket, once, values));
        else
            value = record(std::string(format + i, s.end - i));
        text += shell_word(value);
        i = s.end;
    }
    return text;
}
