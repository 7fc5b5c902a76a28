// The reference of a livestatus link: an HMAC-SHA256 over the alpha host,
// the user, the job and the recipient number, keyed with the secret in
// FAXROOT/gateway/smtp/livestatus.key (mode 0600), so that a page shows
// only jobs whose links the gateway handed out.
#pragma once

#include <string>

// FAXROOT/gateway/smtp/livestatus.key.
std::string LiveStatusKeyPath();
// The secret; with create, a missing file is made with a fresh random one.
// Empty when there is none (or it cannot be made).
std::string LiveStatusKey(bool create);
// The reference as 64 lowercase hexadecimal digits; empty without a key.
// The user counts with its first 10 characters, as the page reads it.
std::string LiveStatusRef(const std::string& key, const std::string& host,
                          const std::string& user, long job, const std::string& number);
// Compares a given reference with the right one in constant time.
bool LiveStatusRefOk(const std::string& key, const std::string& host, const std::string& user,
                     long job, const std::string& number, const std::string& given);
