/*
 * Replaces the keys in a text by scanning it once from left to right and appending what each key
 * stands for. The single-key call and the whole-text calls end in the same lookup, which takes
 * time keys first and then asks either the program's own texts or an open language handle. A
 * handle is opened only for a named language and closed before the call returns. Text that was
 * looked up is not scanned again, so a "$" inside it stays as it is.
 */
#include "datlib/metastr.h"

#include "datlib/textdb.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr size_t max_key = 255;

bool is_time_key(const std::string& key) {
    return key.compare(0, 5, "time ") == 0;
}

// The number starts after the five characters of "time "; a key without digits there counts as 0,
// the epoch. If no date can be made, the key itself comes back.
std::string time_text(const std::string& key) {
    time_t t = static_cast<time_t>(strtol(key.c_str() + 5, nullptr, 10));
    char text[64];
    if (ctime_r(&t, text) == nullptr) return key;
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n') text[n - 1] = '\0';
    return text;
}

std::string lookup(const std::string& key, int handle, bool own_language) {
    if (is_time_key(key)) return time_text(key);
    if (own_language) {
        char text[LIBSTR_SIZE];
        get_apl_str2(text, key.c_str());
        return text;
    }
    const char* text = txt_fetch(handle, key.c_str());
    return text ? std::string(text) : key;
}

std::string translate(const char* source, const char* language) {
    bool own_language = language == nullptr || language[0] == '\0';
    int handle = own_language ? -1 : txt_open(language, "textdb");
    std::string out;
    for (const char* p = source; *p;) {
        if (p[0] != '$') {
            out += *p++;
            continue;
        }
        if (p[1] == '$') {
            out += '$';
            p += 2;
            continue;
        }
        // The key runs to the next ":" or to the end of the text.
        const char* start = p + 1;
        const char* end = strchr(start, ':');
        size_t length = end ? static_cast<size_t>(end - start) : strlen(start);
        // Only the first 255 characters are looked up, but p skips the full length: of a 300
        // character key the last 45 are dropped, not copied out as text.
        std::string key(start, length < max_key ? length : max_key);
        out += lookup(key, handle, own_language);
        p = start + length + (end ? 1 : 0);
    }
    if (handle >= 0) txt_close(handle);
    return out;
}

} // namespace

std::string get_meta_str(const std::string& key, const char* language) {
    bool own_language = language == nullptr || language[0] == '\0';
    if (own_language || is_time_key(key)) return lookup(key, -1, true);
    int handle = txt_open(language, "textdb");
    std::string text = lookup(key, handle, false);
    if (handle >= 0) txt_close(handle);
    return text;
}

char* utMetastrLangTranslate(char* target, const char* source, const char* language, size_t size) {
    if (size == 0) return target;
    // The result is complete before target is written, so source may lie in target. With size 8 a
    // result of 10 characters leaves 7 and the terminator.
    std::string out = translate(source, language);
    size_t n = out.size() < size - 1 ? out.size() : size - 1;
    memcpy(target, out.data(), n);
    target[n] = '\0';
    return target;
}

char* utMetastrTranslate(char* target, const char* source, size_t size) {
    return utMetastrLangTranslate(target, source, nullptr, size);
}
