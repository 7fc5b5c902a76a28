// Fuzz target of the remote CAPI frame reader: any bytes from a server,
// read frame by frame as the dispatcher reads them, and the parameters of
// every frame taken walked as the channel walks them.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "capi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 60000) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    int big = 1 << 17;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    size_t put = 0;
    while (put < size) {
        ssize_t w = write(fds[0], data + put, size - put);
        if (w <= 0) break;
        put += static_cast<size_t>(w);
    }
    close(fds[0]);
    // A small block size, as a line with bs=256 has.
    static uint8_t msg[CAPI_MSG_MAX], buf[256];
    for (;;) {
        RemoteFrameResult r = RemoteReadFrame(fds[1], msg, buf, sizeof(buf), 0);
        if (r.info != 0) {
            if (!r.in_step || r.info == 0x1104) break;
            continue;
        }
        // Every struct in reach, as the parsers step through them.
        for (const uint8_t* p = get_struct(msg, msg + 8); p != nullptr; p = skip_struct(msg, p)) {
        }
        for (const uint8_t* p = get_struct(msg, msg + 12); p != nullptr; p = skip_struct(msg, p)) {
        }
        if (msg[4] == CAPI_DATA_B3 && msg[5] == CAPI_IND) {
            const uint8_t* d = DataB3Ptr(msg);
            volatile uint8_t sum = 0;
            for (unsigned i = 0; i < rd16(msg + 16); ++i)
                sum = static_cast<uint8_t>(sum + d[i]);
        }
    }
    close(fds[1]);
    return 0;
}
