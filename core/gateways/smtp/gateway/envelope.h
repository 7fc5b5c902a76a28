// The headers the system exchanges beside the published ones of a mail:
// the SMTP envelope that the mail receiver records in its spool files,
// priority, delivery-status parameters, the cover page, the message type
// and the sender's mailer.  Kept beside a GMime message: read from its
// header list, written into it after its own headers.
//
// The envelope (X-Korvalis-From, X-Korvalis-To, X-DSN-Notify,
// X-DSN-Envelope-ID, X-DSN-Ret) is the mail receiver's record of the SMTP
// dialogue and is read only from the block of lines it writes in front of
// the client's data (ReadEnvelope): fields of these names anywhere else are
// the client's own text and count for nothing.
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
    // The mail receiver's block was found (it always begins with
    // X-Korvalis-From); with it an empty env_from is the null reverse path.
    bool receiver = false;

    EnvelopeAdditions() = default;
    ~EnvelopeAdditions();
    EnvelopeAdditions(const EnvelopeAdditions&) = delete;
    EnvelopeAdditions& operator=(const EnvelopeAdditions&) = delete;

    // The additions among the object's headers, names in any case; the
    // envelope fields are left to ReadEnvelope.
    void Read(GMimeObject* object);
    // The envelope from the mail receiver's block at the start of text (a
    // mail as fetched, or the header stored with a job, whose leading
    // X-Fax-CoverPage-ID line of the gateway is passed over): X-Korvalis-From,
    // X-Korvalis-To with its continuation lines, then X-DSN-Notify,
    // X-DSN-Envelope-ID and X-DSN-Ret as far as given, in this order and each
    // once, names in any case.  The block ends at the first line out of that
    // order.  Answers the length of the text up to the block's end.
    size_t ReadEnvelope(const std::string& text);
    // Every set addition appended to the object's headers in the order
    // above; with resent each name gets the prefix "ReSent-".
    void Write(GMimeObject* object, bool resent = false) const;
};
