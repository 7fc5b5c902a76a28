// Whether a host name resolves, with the resolver's time-outs told apart
// from names that do not exist.
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <ctime>

#include "gwlib/gwerror.h"
#include "gwlib/trace.h"
#include "gwlib/utils.h"

uint32_t CheckHost(const char* host) {
    time_t start = time(nullptr);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &res);
    if (rc == 0) {
        freeaddrinfo(res);
        return 0;
    }
    switch (rc) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        // A resolver that got no answers can still end with an unknown name. After 60 seconds or
        // more that counts as a time-out: 75 seconds give GW_TIMEOUT, 2 seconds GW_NOTFOUND.
        return time(nullptr) - start >= 60 ? GW_TIMEOUT : GW_NOTFOUND;
    case EAI_AGAIN:
        return GW_TIMEOUT;
    default: {
        // errno means something only with EAI_SYSTEM; the other resolver codes become EINVAL.
        uint32_t code = SysError(rc == EAI_SYSTEM ? errno : EINVAL);
        TRACE(0, "gethostbyname() failed: %s\n", ErrObj(code).GetStr());
        return code;
    }
    }
}
