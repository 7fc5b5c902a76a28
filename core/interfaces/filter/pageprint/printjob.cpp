/*
 * Turns stored page files and their print jobs into structures in memory. A page is read whole,
 * its sides are checked on the first eight decoded bytes, and after that check it is expanded in
 * full and the decoded block itself becomes the Bitmap. A print job is found by the page file's
 * name and read as text lines, after which the record reader goes on in the same stream. Page
 * failures are told through bm_errno, job failures through MokResult and the kind.
 */
#include "pageprint/printjob.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/lib_comp.h"
#include "datlib/systexte.h"
#include "proto/alpha_text.h"

namespace {

struct HeaderCatch {
    unsigned char bytes[8];
    size_t got = 0;
};

// Collects over as many calls as the decoder makes; bytes past the eighth are dropped.
bool catch_header(void* ctx, const unsigned char* data, size_t n) {
    auto* h = static_cast<HeaderCatch*>(ctx);
    while (n > 0 && h->got < sizeof h->bytes) {
        h->bytes[h->got++] = *data++;
        --n;
    }
    return h->got < sizeof h->bytes; // enough: stop the decoder
}

struct MemReader {
    const unsigned char* p;
    const unsigned char* end;
};

// Gives 0 once the block is used up, which is how the decoder sees the end of its input.
long mem_read(void* ctx, unsigned char* buf, size_t n) {
    auto* r = static_cast<MemReader*>(ctx);
    size_t left = static_cast<size_t>(r->end - r->p);
    if (n > left) n = left;
    memcpy(buf, r->p, n);
    r->p += n;
    return static_cast<long>(n);
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the sign
// of an int. 00 00 06 C0 gives 1728.
uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The sides in the stream's first 8 decoded bytes, without decoding more.
bool peek_sides(const std::string& data, long* width, long* height) {
    HeaderCatch h;
    MemReader r{reinterpret_cast<const unsigned char*>(data.data()),
                reinterpret_cast<const unsigned char*>(data.data()) + data.size()};
    // The decoder hands one context to both callbacks, so reader and catcher travel together.
    struct Both {
        MemReader* r;
        HeaderCatch* h;
    } both{&r, &h};
    // The result is not looked at, because catch_header breaks off the decoding on purpose; the
    // count of caught bytes decides.
    lzw_code(
        true,
        [](void* c, unsigned char* b, size_t n) {
            return mem_read(static_cast<Both*>(c)->r, b, n);
        },
        [](void* c, const unsigned char* d, size_t n) {
            return n == 0 || catch_header(static_cast<Both*>(c)->h, d, n);
        },
        &both);
    if (h.got < 8) return false;
    *width = static_cast<int32_t>(be32(h.bytes));
    *height = static_cast<int32_t>(be32(h.bytes + 4));
    return true;
}

bool read_whole(const char* path, std::string* out) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    bool ok = !ferror(f);
    // fclose may change errno, and the caller reports the number of the failed read.
    int e = errno;
    fclose(f);
    errno = e;
    return ok;
}

// Clears *ok at the end of the file but never sets it, so several reads can be checked once at the
// end.
std::string line_of(FILE* f, bool* ok) {
    char buf[512];
    if (!fgets(buf, sizeof buf, f)) {
        *ok = false;
        return "";
    }
    std::string s = buf;
    if (s.empty() || s.back() != '\n') {
        // an overlong line is read over to its end
        int c;
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Digits with spaces around them pass; an empty line, a sign or a tab fails.
bool unsigned_line(const std::string& s) {
    size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    size_t j = i;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9')
        ++j;
    return j > i && s.find_first_not_of(' ', j) == std::string::npos;
}

std::string format_time(time_t t, const char* fmt) {
    struct tm tm {};
    localtime_r(&t, &tm);
    char buf[81];
    // When the text does not fit, strftime leaves the buffer undefined, hence the empty text.
    if (strftime(buf, sizeof buf, fmt, &tm) == 0) buf[0] = '\0';
    return buf;
}

} // namespace

Bitmap* bm_CreateBitmapFromCompBitmapFile(const char* path) {
    std::string data;
    // Keeps an older errno from being reported; a null path then gives EINVAL.
    errno = 0;
    if (!path || !read_whole(path, &data)) {
        bm_errno = errno ? errno : EINVAL;
        return nullptr;
    }
    long width = 0, height = 0;
    if (!peek_sides(data, &width, &height) || width < 1 || height < 1 ||
        width > PAGEFILE_MAX_SIDE || height > PAGEFILE_MAX_SIDE) {
        bm_errno = EINVAL;
        return nullptr;
    }
    // A page of 1728 x 2286 needs 8 + 2286 * 216 = 493784 decoded bytes; more are accepted.
    unsigned char* block = nullptr;
    long length = 0;
    if (uncompress_mem_2_mem_new(reinterpret_cast<const unsigned char*>(data.data()),
                                 static_cast<long>(data.size()), &block, &length) != 0 ||
        !block) {
        free(block);
        bm_errno = EINVAL;
        return nullptr;
    }
    // A page cut short is refused rather than printed with invented rows.
    if (length < 8 + height * ((width + 7) / 8)) {
        free(block);
        bm_errno = EINVAL;
        return nullptr;
    }
    // The eight header bytes are overwritten with the sides in the machine's byte order and the
    // rows stay where they are. The caller owns the block.
    auto* bm = reinterpret_cast<Bitmap*>(block);
    bm->width = static_cast<int32_t>(width);
    bm->height = static_cast<int32_t>(height);
    bm_errno = 0;
    return bm;
}

// A point before the last slash belongs to a directory: "e/1f.2" gives "e/1f.mok", but "a.b/1f"
// gives "a.b/1f.mok".
std::string mok_name_of(const std::string& pagefile) {
    size_t dot = pagefile.rfind('.');
    size_t slash = pagefile.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return pagefile + ".mok";
    return pagefile.substr(0, dot + 1) + "mok";
}

int page_number_of(const std::string& pagefile) {
    size_t dot = pagefile.rfind('.');
    if (dot == std::string::npos) return 0;
    return atoi(pagefile.c_str() + dot + 1);
}

MokResult read_mok_file(const std::string& pagefile, MokJob* job) {
    *job = MokJob{};
    std::unique_ptr<FILE, int (*)(FILE*)> f(fopen(mok_name_of(pagefile).c_str(), "r"), fclose);
    if (!f) return MOK_MISSING;
    bool ok = true;
    for (int n = 1; n <= 7 && ok; ++n) {
        std::string s = line_of(f.get(), &ok);
        if (ok && n >= 4 && n <= 6) ok = unsigned_line(s);
    }
    std::string text = line_of(f.get(), &ok);
    std::string kind = line_of(f.get(), &ok);
    if (!ok || !unsigned_line(kind)) return MOK_BAD;
    snprintf(job->text, sizeof job->text, "%s", text.c_str());
    job->kind = atoi(kind.c_str());
    switch (job->kind) {
    case 0:
        ok = frd_a_s_rec(f.get(), &job->s) == 1;
        break;
    case 1: {
        a_e_rec_new e{};
        ok = frd_a_e_rec(f.get(), &e) == 1;
        job->e = e.a_e_rec_new_u.v1;
        break;
    }
    case 2:
        ok = frd_a_p_rec(f.get(), &job->p) == 1;
        break;
    default:
        return MOK_BAD; // a kind of record that no print job holds; kind says which
    }
    if (!ok) {
        // Sets a damaged record of a known kind apart from an unknown kind, which keeps its
        // number.
        job->kind = -1;
        return MOK_BAD;
    }
    return MOK_OK;
}

std::string mok_date(time_t t) {
    return format_time(t, txt_datefmt);
}

std::string mok_time(time_t t) {
    return format_time(t, txt_timefmt);
}
