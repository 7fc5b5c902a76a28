// Messages of the gateway's tests from and to text.
#pragma once

#include <gmime/gmime.h>

#include <string>

namespace gwtest {

// Turns text into a GMime message and back; the message belongs to the caller, who drops it with
// g_object_unref.
inline GMimeMessage* parse_message(const std::string& text) {
    GMimeStream* s = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
    GMimeParser* p = g_mime_parser_new_with_stream(s);
    GMimeMessage* m = g_mime_parser_construct_message(p, nullptr);
    g_object_unref(p);
    g_object_unref(s);
    return m;
}

inline std::string message_text(GMimeMessage* m) {
    char* t = g_mime_object_to_string(GMIME_OBJECT(m), nullptr);
    std::string out = t;
    // GMime's string is the caller's to free, hence the copy first.
    g_free(t);
    return out;
}

} // namespace gwtest
