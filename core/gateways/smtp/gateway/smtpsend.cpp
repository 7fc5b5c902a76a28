#include "smtpsend.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstring>
#include <vector>

#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/trace.h"
#include "utils.h"

namespace {

// The mail as it goes on the wire, read by libcurl from where GMime wrote
// it.
struct Upload {
    GByteArray* data = nullptr;
    size_t at = 0;
};

size_t read_upload(char* buf, size_t size, size_t n, void* p) {
    auto* u = static_cast<Upload*>(p);
    size_t len = size * n;
    if (len > u->data->len - u->at) len = u->data->len - u->at;
    memcpy(buf, u->data->data + u->at, len);
    u->at += len;
    return len;
}

// One SMTP session for the mails of a pass: libcurl keeps the connection
// of its handle open for the next mail (and opens a new one when the mail
// host has closed it meanwhile).
CURL* Session = nullptr;

// The mail host's last refusal (a reply of class 4 or 5), from libcurl's
// protocol telemetry: the QUIT that follows it does not count.
int telemetry(CURL*, curl_infotype type, char* data, size_t size, void* p) {
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (type == CURLINFO_HEADER_IN && (line[0] == '4' || line[0] == '5'))
        *static_cast<std::string*>(p) = line;
    if (conf.SG_DMLIO) TRACE(2, "imaplib/drv: %s %s\n", type == CURLINFO_HEADER_IN ? "<" : ">", line.c_str());
    return 0;
}

// Every address of To, Cc and Bcc, each once whatever its case.
std::vector<std::string> recipients(GMimeMessage* msg) {
    std::vector<std::string> out;
    for (GMimeAddressType t : {GMIME_ADDRESS_TYPE_TO, GMIME_ADDRESS_TYPE_CC, GMIME_ADDRESS_TYPE_BCC}) {
        InternetAddressList* list = g_mime_message_get_addresses(msg, t);
        for (int i = 0; list && i < internet_address_list_length(list); i++) {
            InternetAddress* a = internet_address_list_get_address(list, i);
            if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
            const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
            bool seen = false;
            for (const std::string& s : out)
                seen = seen || strcasecmp(s.c_str(), addr) == 0;
            if (!seen && addr && *addr) out.push_back(addr);
        }
    }
    return out;
}

std::string first_to(GMimeMessage* msg) {
    InternetAddressList* list = g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_TO);
    if (!list || internet_address_list_length(list) == 0) return "";
    InternetAddress* a = internet_address_list_get_address(list, 0);
    return INTERNET_ADDRESS_IS_MAILBOX(a)
               ? internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))
               : "";
}

// Room for a leaf part as written: its content grown by base64 and its
// line ends, and its headers.
void add_room(GMimeObject*, GMimeObject* part, gpointer room) {
    if (!GMIME_IS_PART(part)) return;
    GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(part));
    GMimeStream* s = w ? g_mime_data_wrapper_get_stream(w) : nullptr;
    gint64 n = s ? g_mime_stream_length(s) : 0;
    *static_cast<size_t*>(room) += (n > 0 ? static_cast<size_t>(n) / 57 * 78 + 80 : 0) + 512;
}

// The message with CR LF line ends, into a byte array the caller frees;
// sized beforehand, so that a mail of some hundred KB is not copied over
// and over while it grows.
GByteArray* wire_text(GMimeMessage* msg) {
    GMimeObject* obj = GMIME_OBJECT(msg);
    size_t room = 4096;
    g_mime_message_foreach(msg, add_room, &room);
    GMimeFormatOptions* opts = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(opts, GMIME_NEWLINE_FORMAT_DOS);
    GByteArray* data = g_byte_array_sized_new(static_cast<guint>(room));
    GMimeStream* s = g_mime_stream_mem_new_with_byte_array(data);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(s), FALSE);
    g_mime_object_write_to_stream(obj, opts, s);
    g_object_unref(s);
    g_mime_format_options_free(opts);
    return data;
}

} // namespace

uint32_t SmtpSend(GMimeMessage* msg, std::string* reason, const char* reversePath) {
    if (reason) reason->clear();
    GMimeObject* obj = GMIME_OBJECT(msg);
    if (!g_mime_object_get_header(obj, "X-Mailer"))
        g_mime_object_set_header(obj, "X-Mailer", "KORVALIS Gateway  BUILD: " QX_GW_BUILD, nullptr);
    std::string from;
    if (reversePath) {
        from = reversePath;
    } else if (const char* rp = g_mime_object_get_header(obj, "Return-Path")) {
        InternetAddressList* l = internet_address_list_parse(nullptr, rp);
        if (l && internet_address_list_length(l) > 0 &&
            INTERNET_ADDRESS_IS_MAILBOX(internet_address_list_get_address(l, 0)))
            from = internet_address_mailbox_get_addr(
                INTERNET_ADDRESS_MAILBOX(internet_address_list_get_address(l, 0)));
        if (l) g_object_unref(l);
    } else {
        from = std::string("umgw@") + conf.SG_MYDOM;
    }
    std::vector<std::string> to = recipients(msg);
    if (to.empty()) {
        TRACE(0, "smtp_mail() failed: %s\n", "no recipient");
        return GW_FAILED;
    }
    if (!Session) Session = curl_easy_init();
    CURL* c = Session;
    if (!c) return GW_FAILED;
    char url[300];
    snprintf(url, sizeof url, "smtp://%s:%d/%s", conf.SG_MAHOST, conf.SG_GWSPP > 0 ? conf.SG_GWSPP : 25,
             conf.SG_MYDOM);
    curl_slist* rcpt = nullptr;
    for (const std::string& r : to)
        rcpt = curl_slist_append(rcpt, ("<" + r + ">").c_str());
    Upload up;
    up.data = wire_text(msg);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(up.data->len));
    std::string last;
    char err[CURL_ERROR_SIZE] = "";
    std::string mailFrom = "<" + from + ">";
    curl_easy_setopt(c, CURLOPT_URL, url);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(c, CURLOPT_READDATA, &up);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, telemetry);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &last);
    // SG_TCPTMO bounds each step, not the whole mail: the connection, each
    // reply, and a stretch without progress while the mail goes out.
    long tmo = conf.SG_TCPTMO > 0 ? conf.SG_TCPTMO : 60;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, tmo);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, tmo);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, tmo);
    CURLcode res = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    // The handle outlives this call: nothing of it may point here any more
    // (closing the session still talks to the mail host).
    static std::string closing;
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &closing);
    curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    curl_slist_free_all(rcpt);
    g_byte_array_unref(up.data);
    if (res == CURLE_OK) return 0;
    // After a failure the next mail starts a new session.
    SmtpClose();
    if (res == CURLE_COULDNT_CONNECT || res == CURLE_COULDNT_RESOLVE_HOST ||
        (code == 0 && res == CURLE_OPERATION_TIMEDOUT)) {
        TRACE(0, "smtp_open() failed: %s\n", err);
        ResetSmtpCheck();
        return GW_NETERROR;
    }
    if (code >= 500 && code < 600) {
        char text[1200];
        snprintf(text, sizeof text, "smtp delivery impossible: %s\n", last.c_str());
        if (reason) *reason = text;
        TRACE(0, "%s", text);
        return GW_SENDFAILED;
    }
    if (!last.empty()) TRACE(0, "smtp_mail(): %s\n", last.c_str());
    TRACE(0, "smtp_mail() failed: %s\n", err);
    return GW_FAILED;
}

void SmtpClose() {
    if (Session) curl_easy_cleanup(Session);
    Session = nullptr;
}

uint32_t SmtpMail(GMimeMessage* msg, const char* reversePath) {
    std::string reason;
    uint32_t rc = SmtpSend(msg, &reason, reversePath);
    if (rc != GW_SENDFAILED) return rc;
    TRACE(0, "Resend to Default User %s\n", conf.SG_MADEFU);
    std::string refused = first_to(msg);
    GMimeMessage* report = g_mime_message_new(TRUE);
    if (InternetAddressList* from = g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_FROM))
        internet_address_list_append(g_mime_message_get_addresses(report, GMIME_ADDRESS_TYPE_FROM), from);
    internet_address_list_add(g_mime_message_get_addresses(report, GMIME_ADDRESS_TYPE_TO),
                              internet_address_mailbox_new(nullptr, conf.SG_MADEFU));
    g_mime_message_set_subject(report, ("Undeliverable Mail to " + refused).c_str(), nullptr);
    if (GDateTime* d = g_mime_message_get_date(msg)) g_mime_message_set_date(report, d);
    GMimeMultipart* body = g_mime_multipart_new_with_subtype("report");
    GMimeContentType* ct = g_mime_object_get_content_type(GMIME_OBJECT(body));
    g_mime_content_type_set_parameter(ct, "report-type", "error report");
    GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
    std::string t = "This message to " + refused + " failed.\nThe reported reason is :\n\n" + reason;
    g_mime_text_part_set_text(text, t.c_str());
    g_mime_multipart_add(body, GMIME_OBJECT(text));
    GMimeMessagePart* attached = g_mime_message_part_new_with_message("rfc822", msg);
    g_mime_multipart_add(body, GMIME_OBJECT(attached));
    g_mime_message_set_mime_part(report, GMIME_OBJECT(body));
    g_object_unref(text);
    g_object_unref(attached);
    g_object_unref(body);
    // A report never returns to anyone: the null reverse path.
    rc = SmtpSend(report, &reason, "");
    g_object_unref(report);
    return rc == GW_SENDFAILED ? GW_FATAL : rc;
}
