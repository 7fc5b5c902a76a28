#include "envelope.h"

#include <strings.h>

namespace {

struct TextHeader {
    const char* name;
    std::optional<std::string> EnvelopeAdditions::*field;
};
const TextHeader kTexts[] = {
    {"Return-Receipt", &EnvelopeAdditions::return_receipt},
    {"X-Priority", &EnvelopeAdditions::priority},
    {"X-MSMail-Priority", &EnvelopeAdditions::mail_priority},
    {"X-DSN-Envelope-ID", &EnvelopeAdditions::dsn_envid},
    {"X-DSN-Ret", &EnvelopeAdditions::dsn_ret},
    {"X-DSN-Notify", &EnvelopeAdditions::dsn_notify},
    {"X-Fax-CoverPage-ID", &EnvelopeAdditions::cover_id},
    {"X-Ums-Msg-Type", &EnvelopeAdditions::msg_type},
    {"X-Mailer", &EnvelopeAdditions::mailer},
    {"X-MS-TNEF-Correlator", &EnvelopeAdditions::tnef},
};
struct ListHeader {
    const char* name;
    InternetAddressList* EnvelopeAdditions::*field;
};
const ListHeader kLists[] = {
    {"X-Korvalis-To", &EnvelopeAdditions::env_to},
    {"X-Korvalis-From", &EnvelopeAdditions::env_from},
    {"Content-Disposition-To", &EnvelopeAdditions::disp_to},
};

// The value with the blanks of unfolding trimmed at its start.
std::string value_of(GMimeHeader* h) {
    const char* raw = g_mime_header_get_raw_value(h);
    std::string v = raw ? raw : "";
    // Unfold: line ends dropped, tabs as blanks.
    std::string out;
    for (char c : v) {
        if (c == '\r' || c == '\n') continue;
        out += c == '\t' ? ' ' : c;
    }
    size_t a = out.find_first_not_of(' ');
    size_t b = out.find_last_not_of(' ');
    return a == std::string::npos ? "" : out.substr(a, b - a + 1);
}

} // namespace

EnvelopeAdditions::~EnvelopeAdditions() {
    for (const ListHeader& l : kLists)
        if (this->*l.field) g_object_unref(this->*l.field);
}

void EnvelopeAdditions::Read(GMimeObject* object) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    int count = g_mime_header_list_get_count(headers);
    for (int i = 0; i < count; i++) {
        GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
        const char* name = g_mime_header_get_name(h);
        for (const TextHeader& t : kTexts)
            if (strcasecmp(name, t.name) == 0) this->*t.field = value_of(h);
        for (const ListHeader& l : kLists) {
            if (strcasecmp(name, l.name) != 0) continue;
            InternetAddressList* parsed = internet_address_list_parse(nullptr, value_of(h).c_str());
            if (!parsed) continue;
            if (!(this->*l.field)) this->*l.field = internet_address_list_new();
            internet_address_list_append(this->*l.field, parsed);
            g_object_unref(parsed);
        }
    }
}

void EnvelopeAdditions::Write(GMimeObject* object, bool resent) const {
    std::string prefix = resent ? "ReSent-" : "";
    for (const TextHeader& t : kTexts)
        if ((this->*t.field).has_value())
            g_mime_object_append_header(object, (prefix + t.name).c_str(),
                                        (this->*t.field)->c_str(), nullptr);
    for (const ListHeader& l : kLists) {
        InternetAddressList* list = this->*l.field;
        if (!list || internet_address_list_length(list) == 0) continue;
        char* text = internet_address_list_to_string(list, nullptr, TRUE);
        g_mime_object_append_header(object, (prefix + l.name).c_str(), text, nullptr);
        g_free(text);
    }
}
