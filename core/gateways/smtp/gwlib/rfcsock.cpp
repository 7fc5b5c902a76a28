/*
 * Reads a non-blocking socket through a small receive buffer and writes to it, waiting in poll for
 * at most the configured time. ReadLine and ReadPiece both draw single bytes from getc, which
 * refills the buffer when it is used up, and collect them in one shared line buffer, so a result
 * of either lasts until the next read of either kind. WriteLine and PrintF go through puts to
 * write, which deals with partial sends. Init must succeed before the first read, since it
 * allocates both buffers.
 */
#include "gwlib/rfcsock.h"

#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gwlib/gwerror.h"
#include "gwlib/trace.h"

namespace {
constexpr int kRecvSize = 512;
// A message handed out whole goes in large pieces; small ones would each
// wait for the peer's acknowledgement.
constexpr size_t kSendPiece = 64 * 1024;
constexpr size_t kLineStep = 1024;
constexpr size_t kPrintMax = 32768;

// Waits until the socket is ready for events or the time is up; 0 ready,
// GW_TIMEOUT, or the system error.
uint32_t wait_for(int sock, short events, int seconds) {
    pollfd p{sock, events, 0};
    for (;;) {
        // An interrupted wait starts again with the full time. The largest time-out, 65535
        // seconds, still fits an int in milliseconds.
        int n = poll(&p, 1, seconds * 1000);
        if (n > 0) return 0;
        if (n == 0) return GW_TIMEOUT;
        if (errno == EINTR) continue;
        uint32_t rc = SysError(errno);
        TRACE(0, "select() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
}
} // namespace

CRFCSock::CRFCSock(int sock, uint16_t readTimeout, uint16_t writeTimeout)
    : sock_(sock), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

CRFCSock::~CRFCSock() {
    free(line_);
    free(recv_);
    // The socket is not closed, as it belongs to the caller, who gets it back in blocking mode.
    int flags = fcntl(sock_, F_GETFL);
    if (flags >= 0) fcntl(sock_, F_SETFL, flags & ~O_NONBLOCK);
}

uint32_t CRFCSock::Init() {
    recv_ = static_cast<char*>(malloc(kRecvSize));
    // The extra byte is for the terminating zero; capacity_ does not count it.
    line_ = static_cast<char*>(malloc(kLineStep + 1));
    if (!recv_ || !line_) {
        uint32_t rc = SysError(ENOMEM);
        TRACE(0, "malloc() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    capacity_ = kLineStep;
    // Replies are written whole: nothing to gain from holding them back.
    int on = 1;
    setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int flags = fcntl(sock_, F_GETFL);
    if (flags < 0 || fcntl(sock_, F_SETFL, flags | O_NONBLOCK) < 0) {
        uint32_t rc = SysError(errno);
        TRACE(0, "ioctlsocket() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    return 0;
}

uint32_t CRFCSock::getc(char* c) {
    if (pos_ >= fill_) {
        pos_ = fill_ = 0;
        for (;;) {
            if (uint32_t rc = wait_for(sock_, POLLIN, readTimeout_)) return rc;
            ssize_t n = recv(sock_, recv_, kRecvSize, 0);
            // The peer closing the connection is reported with the same code as a time-out.
            if (n == 0) return GW_TIMEOUT;
            if (n < 0) {
                // Readiness from poll is no promise that data is still there, so this goes back to
                // waiting.
                if (errno == EAGAIN || errno == EINTR) continue;
                uint32_t rc = SysError(errno);
                TRACE(0, "recv() failed: %s\n", ErrObj(rc).GetStr());
                return rc;
            }
            fill_ = static_cast<int>(n);
            break;
        }
    }
    *c = recv_[pos_++];
    return 0;
}

uint32_t CRFCSock::grow(size_t need) {
    if (need <= capacity_) return 0;
    size_t cap = capacity_;
    while (cap < need)
        cap += kLineStep;
    // If realloc fails, the old block stays in line_ and the destructor frees it. A need of 1025
    // with a capacity of 1024 gives 2048, and 2049 bytes are allocated.
    char* p = static_cast<char*>(realloc(line_, cap + 1));
    if (!p) {
        uint32_t rc = SysError(ENOMEM);
        TRACE(0, "realloc() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    line_ = p;
    capacity_ = cap;
    return 0;
}

uint32_t CRFCSock::ReadLine(char** line) {
    length_ = 0;
    overflow_ = false;
    for (;;) {
        char c;
        if (uint32_t rc = getc(&c)) return rc;
        if (c == '\n') break;
        if (c == '\r') continue;
        // Checked after the line end, so a line of exactly the limit passes: with 512, the 513th
        // byte sets the overflow.
        if (limit_ && length_ >= limit_) {
            overflow_ = true; // the session ends: read no further
            break;
        }
        if (length_ == capacity_)
            if (uint32_t rc = grow(capacity_ + 1)) return rc;
        line_[length_++] = c;
    }
    line_[length_] = '\0';
    *line = line_;
    if (overflow_) return GW_FAILED;
    if (log_) TRACE(2, "IN :%s\n", line_);
    return 0;
}

uint32_t CRFCSock::ReadPiece(char** data, size_t* length, size_t max, bool* ended, bool* crlf) {
    length_ = 0;
    *ended = false;
    *crlf = false;
    // Room for the whole piece is made up front, so the loop can store without checking the
    // capacity.
    if (uint32_t rc = grow(max + 1)) return rc;
    while (length_ < max) {
        char c;
        if (uint32_t rc = getc(&c)) return rc;
        // A CR is held back until the next byte shows whether it belongs to the line end, even
        // across calls. With max 4, abcd CR LF gives the piece abcd with *ended false, then an
        // empty piece with *ended and *crlf set. A CR not followed by LF is data and is stored
        // here.
        if (pendingCR_) {
            pendingCR_ = false;
            if (c == '\n') {
                *ended = *crlf = true;
                break;
            }
            line_[length_++] = '\r';
            if (length_ == max) {
                // Stepping back is possible because getc has just advanced pos_ past this byte.
                pos_--; // the byte is read again with the next piece
                break;
            }
        }
        if (c == '\n') {
            *ended = true;
            break;
        }
        if (c == '\r') {
            pendingCR_ = true;
            continue;
        }
        line_[length_++] = c;
    }
    line_[length_] = '\0';
    *data = line_;
    *length = length_;
    return 0;
}

uint32_t CRFCSock::write(const char* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        // The time-out applies to each wait, not to the whole message, so a slow peer that keeps
        // taking data is not cut off.
        if (uint32_t rc = wait_for(sock_, POLLOUT, writeTimeout_)) return rc;
        size_t part = length - done < kSendPiece ? length - done : kSendPiece;
        // MSG_NOSIGNAL turns a connection closed by the peer into an error code; otherwise SIGPIPE
        // could end the process.
        ssize_t n = send(sock_, data + done, part, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            uint32_t rc = SysError(errno);
            TRACE(0, "send() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        if (n == 0) return GW_TIMEOUT;
        done += static_cast<size_t>(n);
    }
    return 0;
}

uint32_t CRFCSock::puts(const char* text) {
    if (log_) TRACE(2, "OUT:%s", text);
    return write(text, strlen(text));
}

uint32_t CRFCSock::WriteLine(const char* text) {
    if (uint32_t rc = puts(text)) return rc;
    return puts("\r\n");
}

uint32_t CRFCSock::PrintF(const char* format, ...) {
    char* text = static_cast<char*>(malloc(kPrintMax));
    if (!text) return SysError(ENOMEM);
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, kPrintMax, format, args);
    va_end(args);
    // A reply cut at the buffer keeps its line end.
    if (n >= static_cast<int>(kPrintMax)) memcpy(text + kPrintMax - 3, "\r\n", 3);
    // If formatting fails nothing is sent, and the buffer is freed either way.
    uint32_t rc = n < 0 ? GW_FAILED : puts(text);
    free(text);
    return rc;
}
