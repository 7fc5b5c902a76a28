/*
 * Keeps a secret in a key file and derives from it the references that tie a link to one job.
 * LiveStatusKey reads the secret, or makes it on request; the caller hands it to LiveStatusRef,
 * and LiveStatusRefOk computes the reference again to compare. An empty string means failure all
 * the way through: no key gives no reference, and no reference is refused.
 */
#include "gwlib/livekey.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string LiveStatusKeyPath() {
    const char* root = getenv("FAXROOT");
    return std::string(root && *root ? root : ".") + "/gateway/smtp/livestatus.key";
}

static std::string read_key(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    std::string key(buf, n > 0 ? static_cast<size_t>(n) : 0);
    // The file ends in the newline that LiveStatusKey writes; left on, it would become part of the
    // HMAC key.
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' '))
        key.pop_back();
    return key;
}

std::string LiveStatusKey(bool create) {
    std::string path = LiveStatusKeyPath();
    std::string key = read_key(path);
    if (!key.empty() || !create) return key;
    unsigned char raw[32];
    if (RAND_bytes(raw, sizeof raw) != 1) return "";
    static const char hex[] = "0123456789abcdef";
    for (unsigned char b : raw) {
        key += hex[b >> 4];
        key += hex[b & 15];
    }
    // Written aside and linked in place: two gateways that start at once
    // agree on the one that came first.
    std::string tmp = path + ".XXXXXX";
    // mkstemp fills in the X's and creates the file for its owner alone. It lies beside the final
    // path because link cannot cross file systems.
    int fd = mkstemp(tmp.data());
    if (fd < 0) return "";
    std::string text = key + "\n";
    // Synced before the link, so that the final name appears on a completely written key.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              fsync(fd) == 0;
    close(fd);
    if (ok && link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    unlink(tmp.c_str());
    return ok ? read_key(path) : "";
}

std::string LiveStatusRef(const std::string& key, const std::string& host,
                          const std::string& user, long job, const std::string& number) {
    if (key.empty()) return "";
    // The newlines keep neighbouring fields apart: job 1 with number 23 and job 12 with number 3
    // would otherwise give the same text.
    std::string text = host + "\n" + user.substr(0, 10) + "\n" + std::to_string(job) + "\n" + number;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &len))
        return "";
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; i++) {
        out += hex[mac[i] >> 4];
        out += hex[mac[i] & 15];
    }
    return out;
}

bool LiveStatusRefOk(const std::string& key, const std::string& host, const std::string& user,
                     long job, const std::string& number, const std::string& given) {
    std::string want = LiveStatusRef(key, host, user, job, number);
    // Without a key the wanted reference is empty and would equal an empty given one, so it is
    // refused first. The compare below needs equal lengths.
    if (want.empty() || given.size() != want.size()) return false;
    return CRYPTO_memcmp(want.data(), given.data(), want.size()) == 0;
}
