/*
 * Gathers a mail's extra header fields into one object and puts them back onto a GMime object. Two
 * readers fill the same members: Read walks a parsed header list and skips the envelope names,
 * ReadEnvelope scans raw text and takes only those names, in a fixed order. A later text value
 * replaces an earlier one, while address lists grow. Tables pairing header names with member
 * pointers drive Read and Write, and the list table also drives the destructor, so a new row is
 * enough for these; the envelope order is kept in a table of its own.
 */
#include "envelope.h"

#include <strings.h>

#include <cstring>

namespace {

struct TextHeader {
    const char* name;
    std::optional<std::string> EnvelopeAdditions::*field;
};
// The fields of the mail receiver's envelope block, in the order it writes
// them.
const char* const kEnvelopeOrder[] = {"X-Korvalis-From", "X-Korvalis-To", "X-DSN-Notify",
                                      "X-DSN-Envelope-ID", "X-DSN-Ret"};

bool envelope_name(const char* name) {
    for (const char* e : kEnvelopeOrder)
        if (strcasecmp(name, e) == 0) return true;
    return false;
}

// The row order is the order in which Write appends. The X-DSN rows serve Write alone, as Read
// skips these names before it looks here.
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

// A field's value unfolded (line ends dropped, tabs as blanks), the blanks
// at both ends trimmed.
std::string unfold(const std::string& v) {
    // For example "  a\r\n\tb " first becomes "  a b " and then "a b".
    std::string out;
    for (char c : v) {
        if (c == '\r' || c == '\n') continue;
        out += c == '\t' ? ' ' : c;
    }
    size_t a = out.find_first_not_of(' ');
    size_t b = out.find_last_not_of(' ');
    // A value of nothing but blanks has no first character to keep and gives an empty string.
    return a == std::string::npos ? "" : out.substr(a, b - a + 1);
}

std::string value_of(GMimeHeader* h) {
    const char* raw = g_mime_header_get_raw_value(h);
    // A missing raw value reads as empty text. The field still counts as set, so Write emits it
    // with an empty value.
    return unfold(raw ? raw : "");
}

// Text that does not parse leaves the field as it was, null included. The list is created with the
// first value that parses. Appending takes references of its own to the addresses, so the parsed
// list is released here.
void append_list(InternetAddressList** field, const std::string& value) {
    InternetAddressList* parsed = internet_address_list_parse(nullptr, value.c_str());
    if (!parsed) return;
    if (!*field) *field = internet_address_list_new();
    internet_address_list_append(*field, parsed);
    g_object_unref(parsed);
}

// One header field at pos of text: its name and its raw value with the
// continuation lines; the position behind it.  False at the empty line,
// the end, or a line that is no field.
bool next_field(const std::string& text, size_t pos, std::string* name, std::string* value, size_t* end) {
    size_t eol = text.find('\n', pos);
    size_t line_end = eol == std::string::npos ? text.size() : eol;
    size_t colon = text.find(':', pos);
    // A colon beyond the line end belongs to a later line, so an empty line or plain text fails
    // here, as does a line that starts with its colon.
    if (colon == std::string::npos || colon >= line_end || colon == pos) return false;
    *name = text.substr(pos, colon - pos);
    // Blanks and control characters are refused, also a blank before the colon. Bytes above 127
    // fail one of the two tests whether char is signed or not.
    for (char c : *name)
        if (c <= ' ' || c > '~') return false;
    size_t at = eol == std::string::npos ? text.size() : eol + 1;
    // Lines that start with a blank or tab belong to the value. In "A: x\n y\nB: z" the first
    // field's value is " x\n y\n" and its end is 8, the position of B.
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        size_t next = text.find('\n', at);
        at = next == std::string::npos ? text.size() : next + 1;
    }
    *value = text.substr(colon + 1, at - colon - 1);
    *end = at;
    return true;
}

} // namespace

// The lists are owned by this object alone, which is why copying is deleted: a copy would release
// them twice.
EnvelopeAdditions::~EnvelopeAdditions() {
    for (const ListHeader& l : kLists)
        if (this->*l.field) g_object_unref(this->*l.field);
}

// May be called for several objects in turn: texts are overwritten by the later one, lists collect
// the addresses of all.
void EnvelopeAdditions::Read(GMimeObject* object) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    int count = g_mime_header_list_get_count(headers);
    for (int i = 0; i < count; i++) {
        GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
        const char* name = g_mime_header_get_name(h);
        if (envelope_name(name)) continue; // the client's, not the receiver's
        for (const TextHeader& t : kTexts)
            if (strcasecmp(name, t.name) == 0) this->*t.field = value_of(h);
        for (const ListHeader& l : kLists) {
            if (strcasecmp(name, l.name) == 0) append_list(&(this->*l.field), value_of(h));
        }
    }
}

size_t EnvelopeAdditions::ReadEnvelope(const std::string& text) {
    std::string name, value;
    size_t pos = 0, end = 0;
    // The cover line is only stepped over; its value is not stored. If no block follows, the
    // length answered still includes this line.
    if (next_field(text, pos, &name, &value, &end) && strcasecmp(name.c_str(), "X-Fax-CoverPage-ID") == 0)
        pos = end;
    size_t block = pos;
    size_t next = 0; // the index in kEnvelopeOrder the next field may have at the least
    while (next_field(text, pos, &name, &value, &end)) {
        // The search starts behind the last field taken, so a repeated or earlier name is not
        // found and ends the block. After X-Korvalis-From and X-DSN-Notify next is 3, and an
        // X-Korvalis-To (index 1) stops the loop.
        size_t i = next;
        while (i < std::size(kEnvelopeOrder) && strcasecmp(name.c_str(), kEnvelopeOrder[i]) != 0)
            i++;
        // The block begins with the sender's line; a field out of order
        // ends it.
        if (i == std::size(kEnvelopeOrder) || (next == 0 && i != 0)) break;
        std::string v = unfold(value);
        // The cases are indexes into kEnvelopeOrder and must change together with it; default is
        // the last entry, X-DSN-Ret.
        switch (i) {
        case 0:
            // Set even for an empty value, since that is what tells an empty sender from a block
            // that is not there.
            receiver = true;
            if (!v.empty()) append_list(&env_from, v);
            break;
        case 1: append_list(&env_to, v); break;
        case 2: dsn_notify = v; break;
        case 3: dsn_envid = v; break;
        default: dsn_ret = v; break;
        }
        next = i + 1;
        // Moves only past an accepted field, so the line that ends the block stays in the text
        // behind the returned length.
        pos = block = end;
    }
    return block;
}

// Fields are appended, so those of the same name already on the object stay. The texts come first,
// then the lists.
void EnvelopeAdditions::Write(GMimeObject* object, bool resent) const {
    std::string prefix = resent ? "ReSent-" : "";
    for (const TextHeader& t : kTexts)
        if ((this->*t.field).has_value())
            g_mime_object_append_header(object, (prefix + t.name).c_str(),
                                        (this->*t.field)->c_str(), nullptr);
    for (const ListHeader& l : kLists) {
        InternetAddressList* list = this->*l.field;
        if (!list || internet_address_list_length(list) == 0) continue;
        // TRUE asks for names encoded as a header needs them. The string is allocated by GMime and
        // freed here.
        char* text = internet_address_list_to_string(list, nullptr, TRUE);
        g_mime_object_append_header(object, (prefix + l.name).c_str(), text, nullptr);
        g_free(text);
    }
}
