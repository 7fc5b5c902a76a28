// Password hashes of users (alpha's USER table) and of the administrator
// (omega's configuration).  A hash mixes a principal, the server's own host
// name and the password, so a stored hash matches only on the host under
// whose name it was made.
#pragma once

#include <cstddef>

// The traditional DES-based crypt(3): two salt characters and 11 hash
// characters in a buffer owned by the function, valid until the next call.
// Answers nullptr when key or salt is missing.
const char* qx_crypt(const char* key, const char* salt);

// The 11-character hash of first + second + third in result (at least 12
// bytes, 0-terminated).
void mvk_cryptpw(const char* first, const char* second, const char* third, char* result);
// The key that mvk_cryptpw hands to qx_crypt for the concatenated texts:
// eight bytes of 1 to 127, never 0 (a 0 would end the key early), and a 0
// after them.
void mvk_accumulate(const char* text, size_t length, char acc[9]);

// The installation-wide words of the hash.  Setup writes them to
// $FAXROOT/etc/pwwords (seed word on the first line, key word on the second,
// readable only by the system's user); every program of an installation
// reads the same file.  Without the file, or for a line shorter than eight
// characters, the built-in defaults apply, so hashes made under the defaults
// stay valid.
const char* mvk_seed_word();
const char* mvk_key_word(); // omega's principal for the administrator password
