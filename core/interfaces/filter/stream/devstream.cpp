#include "stream/devstream.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

void put_line(FILE* out, const char* key, const char* value) {
    if (!out) return;
    std::string line = key;
    line += '=';
    size_t room = DS_MAX_LINE - 1 - line.size();
    for (const char* p = value; *p && room > 0; ++p, --room)
        line += (*p == '\n' || *p == '\r') ? ' ' : *p;
    line += '\n';
    fwrite(line.data(), 1, line.size(), out);
    fflush(out);
}

} // namespace

void ds_put_text(FILE* out, const char* key, const char* value) {
    put_line(out, key, value ? value : "");
}

void ds_put_int(FILE* out, const char* key, long value) {
    char buf[32];
    snprintf(buf, sizeof buf, "%ld", value);
    put_line(out, key, buf);
}

void ds_put_flag(FILE* out, const char* key, bool value) {
    put_line(out, key, value ? "1" : "0");
}

void ds_put_pos(FILE* out, const char* key, long x, long y) {
    char buf[48];
    snprintf(buf, sizeof buf, "%ld %ld", x, y);
    put_line(out, key, buf);
}

void ds_put_ascii(FILE* out, const void* data, size_t n) {
    if (!out || n == 0) return;
    ds_put_int(out, "ASCII_DATA", static_cast<long>(n));
    ds_put_bytes(out, data, n);
}

void ds_put_binary_header(FILE* out, long width, long height) {
    char buf[80];
    snprintf(buf, sizeof buf, "%ld %ld %ld", (width + 7) / 8 * height, width, height);
    put_line(out, "BINARY_DATA", buf);
}

void ds_put_bytes(FILE* out, const void* data, size_t n) {
    if (!out) return;
    fwrite(data, 1, n, out);
    fflush(out);
}

DsLineResult ds_get_line(FILE* in, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = getc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        // Room for DS_MAX_LINE - 1 bytes before the line feed; beyond that
        // the line's rest is read and dropped.
        if (line.size() < static_cast<size_t>(DS_MAX_LINE - 1)) line += static_cast<char>(c);
    }
    if (!any) return DS_EOF;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return DS_LINE;
}

const char* ds_value(const std::string& line, const char* key) {
    size_t n = strlen(key);
    if (line.size() <= n || line.compare(0, n, key) != 0 || line[n] != '=') return nullptr;
    return line.c_str() + n + 1;
}

bool ds_get_block(FILE* in, size_t n, std::vector<unsigned char>& data) {
    data.resize(n);
    return n == 0 || fread(data.data(), 1, n, in) == n;
}

bool ds_parse_int(const char* text, long* value) {
    if (!text || !*text) return false;
    char* end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || *end || end == text) return false;
    *value = v;
    return true;
}

bool ds_parse_pos(const char* text, long* x, long* y) {
    if (!text) return false;
    const char* blank = strchr(text, ' ');
    if (!blank) return false;
    std::string first(text, blank);
    return ds_parse_int(first.c_str(), x) && ds_parse_int(blank + 1, y);
}

bool ds_parse_binary(const char* text, long* size, long* width, long* height) {
    long s, w, h;
    char tail;
    if (!text || sscanf(text, "%ld %ld %ld%c", &s, &w, &h, &tail) != 3) return false;
    if (w <= 0 || h <= 0 || w > DS_MAX_SIDE || h > DS_MAX_SIDE || s != (w + 7) / 8 * h)
        return false;
    *size = s;
    *width = w;
    *height = h;
    return true;
}

Bitmap* ds_rows_to_bitmap(const unsigned char* data, size_t size, long width, long height) {
    long stride = (width + 7) / 8;
    if (width <= 0 || height <= 0 || size < static_cast<size_t>(stride * height)) return nullptr;
    Bitmap* bm = bm_CreateBitmap(static_cast<int>(width), static_cast<int>(height));
    if (!bm) return nullptr;
    for (long y = 0; y < height; ++y) {
        unsigned char* row = bm_row(bm, static_cast<int>(y));
        const unsigned char* src = data + y * stride;
        for (long i = 0; i < stride; ++i)
            row[i] = bm_InvByte[src[i]];
    }
    return bm;
}
