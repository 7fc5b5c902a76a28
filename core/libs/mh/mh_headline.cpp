// Headline texts and bitmaps of sent pages.
#include "mh/mh_headline.h"

#include "bitmap/bm_font.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int date_chars = 1024;
constexpr const char* default_date = "%H:%M %d.%m.%y";

[[gnu::format(printf, 4, 5)]] void tracef(MhTrace trace, void* ctx, int level, const char* fmt,
                                          ...) {
    if (!trace) return;
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    trace(ctx, level, text);
}

std::string field(const char* p, size_t width) {
    return std::string(p, strnlen(p, width));
}

bool format_date(const std::string& format, time_t now, std::string& date, MhTrace trace,
                 void* ctx) {
    struct tm tm;
    if (!localtime_r(&now, &tm)) {
        tracef(trace, ctx, 0, "localtime() failed: %s\n", strerror(errno));
        return false;
    }
    // Room beyond the cut, so that a long date is cut rather than lost.
    char text[4 * date_chars];
    size_t n = strftime(text, sizeof text, format.c_str(), &tm);
    if (!n) {
        tracef(trace, ctx, 0, "strftime() failed: %s\n", strerror(errno ? errno : ERANGE));
        return false;
    }
    date.assign(text, std::min<size_t>(n, date_chars));
    return true;
}

// The value of the placeholder $<name>$; false for a letter that names none.
bool placeholder(const HeadlineBlock& b, char name, const std::string& page_text,
                 const std::string& pages_text, std::string& value) {
    const struct {
        char name;
        const char* field;
        size_t width;
    } fields[] = {
        {'H', b.host, sizeof b.host},     {'L', b.lineid, sizeof b.lineid},
        {'R', b.empfnr, sizeof b.empfnr}, {'T', b.stationid, sizeof b.stationid},
        {'U', b.userid, sizeof b.userid},
    };
    for (const auto& f : fields)
        if (f.name == name) {
            value = field(f.field, f.width);
            return true;
        }
    if (name == 'N') value = std::to_string(static_cast<long>(b.faxid));
    if (name == 'P') value = pages_text;
    if (name == 'p') value = page_text;
    return name == 'N' || name == 'P' || name == 'p';
}

} // namespace

std::string mh_ExpandTemplate(const HeadlineBlock& block, const std::string& page_text,
                              const std::string& pages_text, time_t now, MhTrace trace, void* ctx,
                              MhLiteral literal) {
    const std::string tmpl = field(block.headline, sizeof block.headline);
    std::string out;
    for (size_t i = 0; i < tmpl.size(); i++) {
        if (tmpl[i] != '$') {
            if (literal != nullptr)
                literal(ctx, (unsigned char)tmpl[i], out);
            else
                out += tmpl[i];
            continue;
        }
        char name = i + 1 < tmpl.size() ? tmpl[i + 1] : '\0';
        if (name == '$') {
            out += '$';
            i++;
            continue;
        }
        if (name == 'D') {
            size_t close = tmpl.find('$', i + 2);
            std::string date;
            if (close != std::string::npos) {
                std::string format = tmpl.substr(i + 2, close - i - 2);
                if (format_date(format.empty() ? default_date : format, now, date, trace, ctx)) {
                    out += date;
                    i = close;
                    continue;
                }
            }
            out += '$';
            continue;
        }
        std::string value;
        bool known = placeholder(block, name, page_text, pages_text, value);
        if (known && i + 2 < tmpl.size() && tmpl[i + 2] == '$') {
            out += value;
            i += 2;
        } else {
            out += '$';
        }
    }
    return out;
}

std::string mh_HeadlineText(const HeadlineBlock& block, unsigned page, unsigned pages, time_t now,
                            MhTrace trace, void* ctx) {
    char page_text[8], pages_text[8];
    snprintf(page_text, sizeof page_text, "%3hu", static_cast<unsigned short>(page));
    snprintf(pages_text, sizeof pages_text, "%3hu", static_cast<unsigned short>(pages));
    std::string text = mh_ExpandTemplate(block, page_text, pages_text, now, trace, ctx);
    tracef(trace, ctx, 3, "Headline = %s\n", text.c_str());
    if (text.size() > MH_HEADLINE_CHARS) {
        tracef(trace, ctx, 1, "Headline truncated.\n");
        text.resize(MH_HEADLINE_CHARS);
    }
    return text;
}

uint32_t mh_BuildHeadline(const HeadlineBlock& block, unsigned options, unsigned page,
                          unsigned pages, time_t now, Bitmap** bm, int* height, MhTrace trace,
                          void* ctx) {
    *height = 0;
    bm_DeleteBitmap(*bm);
    *bm = nullptr;
    if (options & (MH_HEAD_OFF | MH_HEAD_OFF2)) return 0;
    std::string text = mh_HeadlineText(block, page, pages, now, trace, ctx);
    int h = bm_PrintStringHeight(0, 0, 0, text.c_str());
    int w = bm_PrintStringLength(0, 0, 0, text.c_str());
    tracef(trace, ctx, 3, "len=%d,w=%d,h=%d\n", static_cast<int>(text.size()), w, h);
    Bitmap* b = bm_CreateBitmap(1728, h + 4);
    if (!b) {
        int err = bm_errno ? bm_errno : ENOMEM;
        tracef(trace, ctx, 0, "bm_CreateBitmap() failed: %s\n", strerror(err));
        return 0x40000000u | (static_cast<uint32_t>(err) & 0x0FFFFFFFu);
    }
    bm_PrintToBitmap(b, MH_HEADLINE_X, 0, 0, 0, 0, text.c_str());
    *bm = b;
    *height = h;
    return 0;
}
