// The serial port on termios.  termios2 carries the speeds termios lacks
// (128000 baud through BOTHER); time-outs are waits in poll().
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os/os.h"
#include "qxtrace.h"
#include "rs232.h"

tagRS232MODE RS232DefaultMode() {
    tagRS232MODE m{};
    m.wSpeed = 4;
    m.wCharSize = 3;
    m.bXonChar = 17;
    m.bXoffChar = 19;
    m.wInQueue = 512;
    m.wOutQueue = 512;
    return m;
}

namespace {

const uint32_t kBaud[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 128000};
const tcflag_t kSize[] = {CS5, CS6, CS7, CS8};

// A wait in tenths of a second on the drivers' time base.
int tenths_ms(uint16_t tenths) {
    return static_cast<int>(QXDrvWaitMS(tenths * 100u));
}

} // namespace

RS232Win::RS232Win(const char* name) {
    std::snprintf(m_name, sizeof(m_name), "%s", name ? name : "");
    int n = 0;
    char rest = 0;
    if (std::sscanf(m_name, "COM%d%c", &n, &rest) == 1 && n >= 1)
        std::snprintf(m_path, sizeof(m_path), "/dev/ttyS%d", n - 1);
    else
        std::snprintf(m_path, sizeof(m_path), "%s", m_name);
}

RS232Win::~RS232Win() {
    Close();
}

uint32_t RS232Win::Open(int) {
    if (m_fd >= 0) return 0;
    m_fd = open(m_path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        uint32_t rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "open() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // The queue sizes stay in the mode record: the kernel's tty buffers are
    // its own.
    uint32_t rc = ApplyMode();
    if (rc != 0) {
        Close();
        QXTRACE(QXTL_ERROR, m_nr, "ApplyMode() failed: %s\n", ErrObj(rc).GetStr());
    }
    return rc;
}

uint32_t RS232Win::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    return 0;
}

uint32_t RS232Win::ApplyMode() {
    const tagRS232MODE& m = m_mode;
    if (m.wSpeed >= sizeof(kBaud) / sizeof(kBaud[0])) {
        QXTRACE(QXTL_ERROR, m_nr, "Invalid BaudRate %d\n", m.wSpeed);
        return QXERR_FAILED;
    }
    if (m.wCharSize > 3) {
        QXTRACE(QXTL_ERROR, m_nr, "Invalid CharSize %d\n", m.wCharSize);
        return QXERR_FAILED;
    }
    if (m.wParity > 4) {
        QXTRACE(QXTL_ERROR, m_nr, "Invalid Parity %d\n", m.wParity);
        return QXERR_FAILED;
    }
    if (m.wStopBits > 2) {
        QXTRACE(QXTL_ERROR, m_nr, "Invalid StopBits %d\n", m.wStopBits);
        return QXERR_FAILED;
    }
    termios2 t{};
    t.c_cflag = BOTHER | CREAD | CLOCAL | kSize[m.wCharSize];
    t.c_ispeed = t.c_ospeed = kBaud[m.wSpeed];
    t.c_cflag |= BOTHER << IBSHIFT;
    if (m.wParity != 0) {
        t.c_cflag |= PARENB;
        t.c_iflag |= INPCK;
        if (m.wParity == 2 || m.wParity == 3) t.c_cflag |= PARODD;
        if (m.wParity >= 3) t.c_cflag |= CMSPAR;
    }
    if (m.wStopBits != 0) t.c_cflag |= CSTOPB;
    if (m.bXonXoffRcv) t.c_iflag |= IXOFF;
    if (m.bXonXoffSnd) t.c_iflag |= IXON;
    if (m.bHardwareFlow) t.c_cflag |= CRTSCTS;
    t.c_cc[VSTART] = m.bXonChar;
    t.c_cc[VSTOP] = m.bXoffChar;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // Output held by an XOFF the other side never took back (a modem that
    // went on to command mode, or one that is stuck) is released with the
    // mode: nothing is written while a mode is applied, and a port held for
    // good would block every command to come.  The tty lets it go when
    // IXON is switched off, so the mode goes on without it first.
    if (m.bXonXoffSnd) {
        termios2 off = t;
        off.c_iflag &= ~static_cast<tcflag_t>(IXON);
        (void)ioctl(m_fd, TCSETS2, &off);
    }
    if (ioctl(m_fd, TCSETS2, &t) != 0) {
        uint32_t rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "SetCommState() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    m_xonLimit = m.wInQueue / 2u;
    m_xoffLimit = m.wInQueue * 3u / 4u;
    int dtr = TIOCM_DTR;
    (void)ioctl(m_fd, TIOCMBIS, &dtr); // a pseudo-terminal has no modem lines
    return 0;
}

uint32_t RS232Win::Read(void* buffer, uint32_t length, uint32_t* count) {
    if (count) *count = 0;
    if (m_fd < 0) return QXERR_FAILED;
    const int total = m_mode.wReadTotal ? tenths_ms(m_mode.wReadTotal) : -1;
    const int interval = m_mode.wReadInterval ? tenths_ms(m_mode.wReadInterval) : -1;
    const bool at_once = total < 0 && interval < 0;
    const uint32_t start = OSGetMSTimer();
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    while (got < length) {
        ssize_t n = read(m_fd, p + got, length - got);
        if (n > 0) {
            got += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EIO) {
            uint32_t rc = QXSysError(errno);
            QXTRACE(QXTL_ERROR, m_nr, "read() failed: %s\n", ErrObj(rc).GetStr());
            if (count) *count = got;
            return rc;
        }
        if (at_once) break;
        int wait = -1;
        if (total >= 0) {
            int left = total - static_cast<int>(OSGetMSTimer() - start);
            if (left <= 0) break;
            wait = left;
        }
        if (got > 0 && interval >= 0 && (wait < 0 || interval < wait)) wait = interval;
        pollfd f{m_fd, POLLIN, 0};
        int r = poll(&f, 1, wait);
        if (r == 0) {
            if (got > 0 && interval >= 0) break; // the gap between two bytes ran out
            continue;                            // the total is checked above
        }
        if (r < 0 && errno != EINTR) break;
        // A pseudo-terminal whose other side is closed reads EIO; wait on.
        if (r > 0 && (f.revents & (POLLHUP | POLLERR)) && !(f.revents & POLLIN)) {
            OSSleepMS(wait < 0 || wait > 50 ? 50 : static_cast<uint32_t>(wait));
        }
    }
    if (count) *count = got;
    return 0;
}

uint32_t RS232Win::Write(const void* buffer, uint32_t length, uint32_t* count) {
    if (count) *count = 0;
    if (m_fd < 0) return QXERR_FAILED;
    const int total = m_mode.wWriteTotal ? tenths_ms(m_mode.wWriteTotal) : -1;
    const uint32_t start = OSGetMSTimer();
    const auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < length) {
        ssize_t n = write(m_fd, p + done, length - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            uint32_t rc = QXSysError(errno);
            QXTRACE(QXTL_ERROR, m_nr, "write() failed: %s\n", ErrObj(rc).GetStr());
            if (count) *count = done;
            return rc;
        }
        int wait = -1;
        if (total >= 0) {
            wait = total - static_cast<int>(OSGetMSTimer() - start);
            if (wait <= 0) break; // a write time-out shows as fewer bytes
        }
        pollfd f{m_fd, POLLOUT, 0};
        if (poll(&f, 1, wait) == 0) break;
    }
    if (count) *count = done;
    return 0;
}

uint32_t RS232Win::Purge(int input, int output) {
    if (m_fd < 0) return QXERR_FAILED;
    int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : output ? TCOFLUSH : -1;
    if (which >= 0 && ioctl(m_fd, TCFLSH, which) != 0) {
        uint32_t rc = QXSysError(errno);
        QXTRACE(QXTL_ERROR, m_nr, "PurgeComm() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    return 0;
}

uint32_t RS232Win::WaitEvent() {
    // The event mask stays empty: there is nothing to wait for.
    return m_fd < 0 ? QXERR_FAILED : 0;
}

uint32_t RS232Win::SetMode(const tagRS232MODE* mode) {
    m_mode = *mode;
    if (m_fd < 0) return 0;
    uint32_t rc = ApplyMode();
    if (rc != 0) QXTRACE(QXTL_ERROR, m_nr, "ApplyMode() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

uint32_t RS232Win::GetMode(tagRS232MODE* mode) {
    *mode = m_mode;
    return 0;
}

uint32_t CreateRS232Device(const char* name, RS232Device** device) {
    *device = new (std::nothrow) RS232Win(name);
    if (*device == nullptr) {
        uint32_t rc = QXERR_CLASS_HW | ENOMEM;
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "new RS232Win() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    return 0;
}
