// The headers the system exchanges beside the published ones of a mail:
// the SMTP envelope that the mail receiver records in its spool files,
// priority, delivery-status parameters, the cover page, the message type
// and the sender's mailer.  Kept beside a GMime message: read from its
// header list, written into it after its own headers.
#pragma once

#include <gmime/gmime.h>

#include <optional>
#include <string>

class EnvelopeAdditions {
  public:
    // Text headers: set or not; the last occurrence read wins.
    std::optional<std::string> return_receipt; // Return-Receipt
    std::optional<std::string> priority;       // X-Priority
    std::optional<std::string> mail_priority;  // X-MSMail-Priority
    std::optional<std::string> dsn_envid;      // X-DSN-Envelope-ID
    std::optional<std::string> dsn_ret;        // X-DSN-Ret
    std::optional<std::string> dsn_notify;     // X-DSN-Notify
    std::optional<std::string> cover_id;       // X-Fax-CoverPage-ID
    std::optional<std::string> msg_type;       // X-Ums-Msg-Type
    std::optional<std::string> mailer;         // X-Mailer
    std::optional<std::string> tnef;           // X-MS-TNEF-Correlator
    // Address lists, owned here (null while empty); occurrences accumulate.
    InternetAddressList* env_to = nullptr;   // X-Korvalis-To
    InternetAddressList* env_from = nullptr; // X-Korvalis-From
    InternetAddressList* disp_to = nullptr;  // Content-Disposition-To

    EnvelopeAdditions() = default;
    ~EnvelopeAdditions();
    EnvelopeAdditions(const EnvelopeAdditions&) = delete;
    EnvelopeAdditions& operator=(const EnvelopeAdditions&) = delete;

    // The additions among the object's headers, names in any case.
    void Read(GMimeObject* object);
    // Every set addition appended to the object's headers in the order
    // above; with resent each name gets the prefix "ReSent-".
    void Write(GMimeObject* object, bool resent = false) const;
};
