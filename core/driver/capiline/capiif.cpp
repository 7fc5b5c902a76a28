// The CAPI access layer: one access object per process, local (libcapi20,
// opened at run time) or remote (a CAPI server over TCP), the request
// numbering and the message builders.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capi.h"
#include "qxtrace.h"

// ---------------------------------------------------------------- message helpers

const uint8_t* DataB3Ptr(const uint8_t* m) {
    if (MsgLen(m) >= CAPI_DATAB3_LEN64) {
        uint64_t v = uint64_t(rd32(m + 22)) | uint64_t(rd32(m + 26)) << 32;
        return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(v));
    }
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(rd32(m + 12)));
}

void SetDataB3Ptr(uint8_t* m, const uint8_t* data) {
    uint64_t v = reinterpret_cast<uintptr_t>(data);
    wr32(m + 12, 0);
    wr32(m + 22, uint32_t(v));
    wr32(m + 26, uint32_t(v >> 32));
}

const uint8_t* get_struct(const uint8_t* msg, const uint8_t* pos) {
    if (pos == nullptr) return nullptr;
    const uint8_t* end = msg + MsgLen(msg);
    if (pos >= end || pos + 1 + *pos > end) return nullptr;
    return pos;
}

const uint8_t* skip_struct(const uint8_t* msg, const uint8_t* pos) {
    if (get_struct(msg, pos) == nullptr) return nullptr;
    return get_struct(msg, pos + 1 + *pos);
}

CapiMsg::CapiMsg(uint16_t appid, uint8_t command, uint8_t sub, uint16_t number) {
    std::memset(m_b, 0, CAPI_HEADER);
    wr16(m_b + 2, appid);
    m_b[4] = command;
    m_b[5] = sub;
    wr16(m_b + 6, number);
}
CapiMsg& CapiMsg::w8(uint32_t v) {
    if (m_n < sizeof(m_b)) m_b[m_n++] = uint8_t(v);
    return *this;
}
CapiMsg& CapiMsg::w16(uint32_t v) {
    return w8(v).w8(v >> 8);
}
CapiMsg& CapiMsg::w32(uint32_t v) {
    return w16(v).w16(v >> 16);
}
CapiMsg& CapiMsg::w64(uint64_t v) {
    return w32(uint32_t(v)).w32(uint32_t(v >> 32));
}
CapiMsg& CapiMsg::st(const uint8_t* s) {
    if (s == nullptr) return w8(0);
    for (unsigned i = 0; i <= s[0]; ++i)
        w8(s[i]);
    return *this;
}
uint8_t* CapiMsg::Done() {
    wr16(m_b, static_cast<uint32_t>(m_n));
    return m_b;
}

// ---------------------------------------------------------------- local CAPI

CAPIifgen::~CAPIifgen() = default;

namespace {

OSMUTEX g_csCapi = nullptr;
CAPIifgen* g_capi = nullptr;
uint16_t g_messid = 0;
std::atomic<int> g_wake{0};

class CAPIifdll : public CAPIifgen {
  public:
    uint32_t LoadCAPI(const char*) override {
        m_lib = dlopen("libcapi20.so.3", RTLD_NOW | RTLD_LOCAL);
        if (m_lib == nullptr) {
            const char* why = dlerror();
            QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "LoadLibrary() failed: %s\n",
                    why ? why : "libcapi20.so.3");
            return QXSysError(ENOENT);
        }
        // A library lacking one of its calls cannot be used at all.
        struct {
            const char* name;
            void** target;
        } calls[] = {{"capi20_register", reinterpret_cast<void**>(&f_register)},
                     {"capi20_release", reinterpret_cast<void**>(&f_release)},
                     {"capi20_put_message", reinterpret_cast<void**>(&f_put)},
                     {"capi20_get_message", reinterpret_cast<void**>(&f_get)},
                     {"capi20_waitformessage", reinterpret_cast<void**>(&f_wait)},
                     {"capi20_get_manufacturer", reinterpret_cast<void**>(&f_manufacturer)},
                     {"capi20_get_profile", reinterpret_cast<void**>(&f_profile)}};
        for (auto& c : calls) {
            *c.target = dlsym(m_lib, c.name);
            if (*c.target == nullptr) {
                QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "LoadLibrary() failed: %s lacks %s\n",
                        "libcapi20.so.3", c.name);
                FreeCAPI();
                return QXSysError(ENOENT);
            }
        }
        return 0;
    }
    void FreeCAPI() override {
        if (m_lib != nullptr) dlclose(m_lib);
        m_lib = nullptr;
    }
    int capi2_register(uint16_t, uint16_t connections, uint16_t blocks, uint16_t blocksize,
                       const char*) override {
        unsigned appid = 0;
        unsigned rc = f_register(connections, blocks, blocksize, &appid);
        if (rc != 0) {
            QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "f_capi2_register failed(): %s\n",
                    ErrObj(QXERR_CLASS_HW | rc).GetStr());
            return -1;
        }
        return static_cast<int>(appid);
    }
    int capi2_get_manufacturer(char* buffer) override {
        unsigned char b[64] = {};
        if (f_manufacturer(0, b) == nullptr) return -1;
        b[63] = 0;
        std::memcpy(buffer, b, 64);
        return 0;
    }
    int capi2_get_profile(uint16_t controller, uint8_t* profile) override {
        return static_cast<int>(f_profile(controller, profile));
    }
    uint32_t capi2_release(int appid) override { return f_release(static_cast<unsigned>(appid)); }
    uint32_t capi2_put_message(int appid, const uint8_t* msg) override {
        uint8_t copy[CAPI_MSG_MAX];
        std::memcpy(copy, msg, MsgLen(msg));
        unsigned rc = f_put(static_cast<unsigned>(appid), copy);
        if (rc == 0) return 0;
        QXTRACE(QXTL_WARN, QXTRACE_GENERAL,
                "\n\n***CAPI2_PUTMESSAGE(%lx) RETURNED %lx, RETRY***\n\n",
                static_cast<unsigned long>(rd16(msg + 4)), static_cast<unsigned long>(rc));
        OSSleepMS(100);
        std::memcpy(copy, msg, MsgLen(msg));
        rc = f_put(static_cast<unsigned>(appid), copy);
        if (rc == 0) return 0;
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "\n\n***CAPI2_PUTMESSAGE RETURNED %lx, FAILED***\n\n",
                static_cast<unsigned long>(rc));
        if (g_pSession != nullptr) g_pSession->Panic(QXERR_CLASS_HW | rc, 0);
        return rc;
    }
    uint32_t capi2_get_message(int appid, uint8_t** out, uint8_t* msgbuf, uint8_t*,
                               uint32_t) override {
        unsigned char* m = nullptr;
        unsigned rc = f_get(static_cast<unsigned>(appid), &m);
        if (rc != 0) return rc;
        uint16_t len = rd16(m);
        if (len < CAPI_HEADER || len > CAPI_MSG_MAX - CAPI_DATAB3_LEN64) return 0x1107;
        std::memcpy(msgbuf, m, len);
        if (msgbuf[4] == CAPI_DATA_B3 && msgbuf[5] == CAPI_IND && len < CAPI_DATAB3_LEN64) {
            if (len < CAPI_DATAB3_LEN) return 0x1107;
            // The data stays where the library put it; the message carries
            // its address in the 64-bit field from here on.
            const uint8_t* data = sizeof(void*) == 4 ? DataB3Ptr(m) : nullptr;
            std::memset(msgbuf + len, 0, CAPI_DATAB3_LEN64 - len);
            wr16(msgbuf, CAPI_DATAB3_LEN64);
            SetDataB3Ptr(msgbuf, data);
        }
        *out = msgbuf;
        return 0;
    }
    uint32_t capi2_waitmessage(int appid) override {
        for (;;) {
            if (g_wake) return 0;
            timeval tv{0, 250000};
            unsigned rc = f_wait(static_cast<unsigned>(appid), &tv);
            if (rc != 0x1104) return rc;
        }
    }

  private:
    void* m_lib = nullptr;
    unsigned (*f_register)(unsigned, unsigned, unsigned, unsigned*) = nullptr;
    unsigned (*f_release)(unsigned) = nullptr;
    unsigned (*f_put)(unsigned, unsigned char*) = nullptr;
    unsigned (*f_get)(unsigned, unsigned char**) = nullptr;
    unsigned (*f_wait)(unsigned, struct timeval*) = nullptr;
    unsigned char* (*f_manufacturer)(unsigned, unsigned char*) = nullptr;
    unsigned (*f_profile)(unsigned, unsigned char*) = nullptr;
};

// ---------------------------------------------------------------- remote CAPI

// Waits for the descriptor; 0 ready, 1 time-out, -1 error.
int wait_fd(int fd, short events, uint32_t ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = poll(&p, 1, ms == OS_INFINITE ? -1 : static_cast<int>(ms));
        if (n > 0) return 0;
        if (n == 0) return 1;
        if (errno != EINTR) return -1;
    }
}

// Reads exactly n bytes, each wait for more bounded by ms; the count read.
int blockread(int fd, uint8_t* buf, int n, uint32_t ms) {
    int got = 0;
    while (got < n) {
        if (wait_fd(fd, POLLIN, ms) != 0) {
            std::fprintf(stderr, "blockread(): select\n");
            return got;
        }
        ssize_t r = read(fd, buf + got, static_cast<size_t>(n - got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            std::fprintf(stderr, "blockread(): select\n");
            return got;
        }
        got += static_cast<int>(r);
    }
    return got;
}

// Reads and drops n bytes; true when all arrived.
bool blockskip(int fd, int n, uint32_t ms) {
    uint8_t junk[1024];
    while (n > 0) {
        int part = n < int(sizeof(junk)) ? n : int(sizeof(junk));
        if (blockread(fd, junk, part, ms) != part) return false;
        n -= part;
    }
    return true;
}

bool blockwrite(int fd, const uint8_t* buf, size_t n) {
    size_t put = 0;
    while (put < n) {
        if (wait_fd(fd, POLLOUT, 10000) != 0) {
            std::fprintf(stderr, "blockwrite(): select: timeout\n");
            return false;
        }
        ssize_t w = send(fd, buf + put, n - put, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            std::perror("blockwrite(): write");
            return false;
        }
        put += static_cast<size_t>(w);
    }
    return true;
}

uint32_t frame_wait_ms() {
    return QXDrvWaitMS(45000);
}

class CAPIifrem : public CAPIifgen {
  public:
    uint32_t LoadCAPI(const char* devices) override {
        m_host = devices;
        m_loaded = true;
        QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "using REMOTE-CAPI for '%s'\n", devices);
        return 0;
    }
    void FreeCAPI() override {
        m_loaded = false;
        Close(m_fd);
        m_fd = -1;
    }
    int capi2_register(uint16_t msgbuf, uint16_t connections, uint16_t blocks, uint16_t blocksize,
                       const char*) override {
        int fd = Open();
        if (fd < 0) {
            m_last = 0x1009;
            return -1;
        }
        uint8_t req[21] = {};
        wr16(req, sizeof(req));
        wr16(req + 2, static_cast<uint32_t>(fd));
        wr16(req + 4, 0xFFF2);
        wr16(req + 6, get_messid());
        wr16(req + 12, msgbuf);
        wr16(req + 14, connections);
        wr16(req + 16, blocks);
        wr16(req + 18, blocksize);
        req[20] = 2;
        uint8_t reply[CAPI_MSG_MAX];
        if (Send(fd, req, nullptr, 0) == 0) {
            // A slow server gets a few rounds of the frame limit, not forever.
            for (int round = 0; round < 4; ++round) {
                uint8_t data[64];
                RemoteFrameResult r =
                    RemoteReadFrame(fd, reply, data, sizeof(data), frame_wait_ms());
                if (r.info == 0x1104) continue;
                if (r.info == 0 && rd16(reply + 4) == 0xFFF3 && MsgLen(reply) >= 10 &&
                    rd16(reply + 8) == 0) {
                    m_fd = fd;
                    return fd;
                }
                m_last = r.info ? r.info : (MsgLen(reply) >= 10 ? rd16(reply + 8) : 0x1107);
                break;
            }
        }
        Close(fd);
        if (m_last == 0) m_last = 0x1107;
        return -1;
    }
    int capi2_get_manufacturer(char* buffer) override {
        uint8_t reply[CAPI_MSG_MAX];
        if (Query(0xFFFA, -1, 0xFFFB, reply) != 0) return -1;
        const uint8_t* s = get_struct(reply, reply + 8);
        if (s == nullptr) return -1;
        size_t n = s[0] < 63 ? s[0] : 63;
        std::memcpy(buffer, s + 1, n);
        buffer[n] = 0;
        return 0;
    }
    int capi2_get_profile(uint16_t controller, uint8_t* profile) override {
        uint8_t reply[CAPI_MSG_MAX];
        if (Query(0xFFE0, controller, 0xFFE1, reply) != 0) return -1;
        if (MsgLen(reply) < 10 + 64 || rd16(reply + 8) != 0) return -1;
        std::memcpy(profile, reply + 10, 64);
        return 0;
    }
    uint32_t capi2_release(int) override {
        Close(m_fd);
        m_fd = -1;
        return 0;
    }
    uint32_t capi2_put_message(int, const uint8_t* msg) override {
        if (m_fd < 0) return 0x1109;
        const uint8_t* data = nullptr;
        uint16_t dlen = 0;
        uint8_t head[CAPI_MSG_MAX];
        uint16_t len = MsgLen(msg);
        std::memcpy(head, msg, len);
        if (msg[4] == CAPI_DATA_B3 && msg[5] == CAPI_REQ) {
            data = DataB3Ptr(msg);
            dlen = rd16(msg + 16);
            // The remote form carries the data behind the message, not its address.
            len = CAPI_DATAB3_LEN;
            wr16(head, len);
            wr32(head + 12, 0);
        }
        return Send(m_fd, head, data, dlen);
    }
    uint32_t capi2_get_message(int, uint8_t** out, uint8_t* msgbuf, uint8_t* data,
                               uint32_t datasize) override {
        RemoteFrameResult r = RemoteReadFrame(m_fd, msgbuf, data, datasize, frame_wait_ms());
        m_inStep = r.in_step;
        if (r.info != 0) {
            m_last = r.info;
            return r.info;
        }
        *out = msgbuf;
        return 0;
    }
    uint32_t capi2_waitmessage(int) override {
        for (;;) {
            if (g_wake) return 0;
            if (m_fd < 0) return 0x1109;
            int w = wait_fd(m_fd, POLLIN, 250);
            if (w <= 0) return 0;
        }
    }
    bool InStep() const override { return m_inStep; }

  private:
    int Open() {
        addrinfo hints{}, *res = nullptr;
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(m_host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) {
            std::fprintf(stderr, "libcapi2: hostname %s wrong!\n", m_host.c_str());
            return -1;
        }
        sockaddr_in to = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
        freeaddrinfo(res);
        for (uint16_t port : {uint16_t(6000), uint16_t(2662)}) {
            int fd = Connect(to, port);
            if (fd >= 0) return fd;
            if (fd == -2) return -1; // no local port: a second try cannot bind either
        }
        return -1;
    }
    // A connected socket, -1 when the peer refused, -2 when no local port was free.
    static int Connect(sockaddr_in to, uint16_t port) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            std::perror("socket");
            return -1;
        }
        if (!BindLocal(fd)) {
            std::perror("bind");
            close(fd);
            return -2;
        }
        to.sin_port = htons(port);
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
            close(fd);
            return -1;
        }
        int size = 65536;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        int one = 1; // a confirmation waits for nothing
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        return fd;
    }
    static bool BindLocal(int fd) {
        const char* min = std::getenv("QUORIXDRVPORTMIN");
        if (min == nullptr || *min == 0) return true;
        const char* max = std::getenv("QUORIXDRVPORTMAX");
        long lo = std::strtol(min, nullptr, 10);
        long hi = (max && *max) ? std::strtol(max, nullptr, 10) : 32768;
        for (long port = lo; port <= hi && port > 0 && port < 65536; ++port) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            a.sin_port = htons(static_cast<uint16_t>(port));
            if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return true;
            if (errno != EADDRINUSE) return false;
        }
        errno = EADDRINUSE;
        return false;
    }
    static void Close(int fd) {
        if (fd >= 0) close(fd);
    }
    uint32_t Send(int fd, const uint8_t* msg, const uint8_t* data, uint16_t dlen) {
        uint16_t len = MsgLen(msg);
        if (2u + len + dlen > 0xFFFF || (dlen != 0 && data == nullptr)) return 0x1107;
        // One write per frame: the length, the message and its data.
        uint8_t frame[2 + CAPI_MSG_MAX + 2048];
        uint8_t* big = nullptr;
        uint8_t* out = frame;
        if (2u + len + dlen > sizeof(frame)) out = big = new uint8_t[2u + len + dlen];
        out[0] = uint8_t((2 + len + dlen) >> 8);
        out[1] = uint8_t(2 + len + dlen);
        std::memcpy(out + 2, msg, len);
        if (dlen) std::memcpy(out + 2 + len, data, dlen);
        bool ok = blockwrite(fd, out, 2u + len + dlen);
        delete[] big;
        if (!ok) {
            std::fprintf(stderr, "capi2_put_message: blockwrite msgheader failed\n");
            return 0x1107;
        }
        return 0;
    }
    // One request on a connection of its own; 0 when the expected reply came.
    int Query(uint16_t command, int controller, uint16_t answer, uint8_t* reply) {
        int fd = Open();
        if (fd < 0) {
            m_last = 0x1109;
            return -1;
        }
        CapiMsg m(static_cast<uint16_t>(fd), uint8_t(command), uint8_t(command >> 8), get_messid());
        if (controller >= 0) m.w16(static_cast<uint32_t>(controller));
        int rc = -1;
        if (Send(fd, m.Done(), nullptr, 0) == 0) {
            uint8_t data[64];
            RemoteFrameResult r = RemoteReadFrame(fd, reply, data, sizeof(data), frame_wait_ms());
            if (r.info == 0 && rd16(reply + 4) == answer) rc = 0;
        }
        Close(fd);
        return rc;
    }

    std::string m_host;
    bool m_loaded = false;
    uint32_t m_last = 0;
    int m_fd = -1;
    bool m_inStep = false;
};

} // namespace

RemoteFrameResult RemoteReadFrame(int fd, uint8_t* msgbuf, uint8_t* data, uint32_t datasize,
                                  uint32_t timeout_ms) {
    if (fd < 0) return {0x1109, false};
    if (wait_fd(fd, POLLIN, timeout_ms) != 0) return {0x1104, true};
    uint8_t lenb[2];
    int got = blockread(fd, lenb, 2, timeout_ms);
    if (got != 2) {
        std::fprintf(stderr, "capi2_get_message: could not read msglen, got only %d bytes\n", got);
        return {0x1107, false};
    }
    int len = lenb[0] << 8 | lenb[1];
    if (len < 10) {
        std::fprintf(stderr, "capi2_get_message: msglen length too short %d\n", len - 2);
        bool ok = len <= 2 || blockskip(fd, len - 2, timeout_ms);
        return {0x1107, ok};
    }
    got = blockread(fd, msgbuf, 8, timeout_ms);
    if (got != 8) {
        std::fprintf(stderr, "capi2_get_message: could not read capihdr, got only %d bytes\n", got);
        return {0x1107, false};
    }
    int caplen = rd16(msgbuf);
    if (caplen < 8 || caplen > len - 2 || caplen > int(CAPI_MSG_MAX - CAPI_DATAB3_LEN64)) {
        if (caplen < 8)
            std::fprintf(stderr, "capi2_get_message: capihdr length %d too short\n", caplen);
        else
            std::fprintf(stderr, "capi2_get_message: capihdr length %d beyond frame %d\n", caplen,
                         len - 2);
        return {0x1107, blockskip(fd, len - 10, timeout_ms)};
    }
    got = blockread(fd, msgbuf + 8, caplen - 8, timeout_ms);
    if (got != caplen - 8) {
        std::fprintf(stderr, "capi2_get_message: could not read rest of capimsg, got only %d\n",
                     got);
        return {0x1107, false};
    }
    int datalen = len - 2 - caplen;
    if (datalen > int(datasize)) {
        std::fprintf(stderr, "capi2_get_message: datalen=%d < msglen=%d len=%d\n", int(datasize),
                     datalen, len);
        return {0x1107, blockskip(fd, datalen, timeout_ms)};
    }
    got = blockread(fd, data, datalen, timeout_ms);
    if (got != datalen) {
        std::fprintf(stderr, "capi2_get_message: could not read datamsg, got only %d %d\n", got,
                     datalen);
        return {0x1107, false};
    }
    if (msgbuf[4] == CAPI_DATA_B3 && msgbuf[5] == CAPI_IND) {
        if (caplen < int(CAPI_DATAB3_LEN)) {
            std::fprintf(stderr, "capi2_get_message: DATA_B3_IND of %d bytes\n", caplen);
            return {0x1107, true};
        }
        if (caplen < int(CAPI_DATAB3_LEN64)) {
            std::memset(msgbuf + caplen, 0, CAPI_DATAB3_LEN64 - caplen);
            wr16(msgbuf, CAPI_DATAB3_LEN64);
        }
        // The data is what arrived, whatever the message claims.
        if (rd16(msgbuf + 16) > datalen) wr16(msgbuf + 16, static_cast<uint32_t>(datalen));
        SetDataB3Ptr(msgbuf, data);
    }
    return {0, true};
}

// ---------------------------------------------------------------- process-wide calls

uint32_t LoadCAPI(const char* devices) {
    if (g_csCapi == nullptr) g_csCapi = OSMutexCreate();
    delete g_capi;
    g_wake = 0;
    if (devices != nullptr && *devices != 0)
        g_capi = new CAPIifrem;
    else
        g_capi = new CAPIifdll;
    uint32_t rc = g_capi->LoadCAPI(devices ? devices : "");
    if (rc != 0) {
        delete g_capi;
        g_capi = nullptr;
    }
    return rc;
}

void FreeCAPI() {
    if (g_capi != nullptr) {
        g_capi->FreeCAPI();
        delete g_capi;
        g_capi = nullptr;
    }
    if (g_csCapi != nullptr) OSMutexDestroy(g_csCapi);
    g_csCapi = nullptr;
}

int capi2_register(uint16_t msgbuf, uint16_t connections, uint16_t blocks, uint16_t blocksize,
                   const char* name) {
    return g_capi ? g_capi->capi2_register(msgbuf, connections, blocks, blocksize, name) : -1;
}
int capi2_get_manufacturer(char* buffer) {
    return g_capi ? g_capi->capi2_get_manufacturer(buffer) : -1;
}
int capi2_get_profile(uint16_t controller, uint8_t* profile) {
    return g_capi ? g_capi->capi2_get_profile(controller, profile) : -1;
}
uint32_t capi2_release(int appid) {
    return g_capi ? g_capi->capi2_release(appid) : 0x1109;
}
uint32_t capi2_put_message(int appid, const uint8_t* msg) {
    if (g_capi == nullptr || g_csCapi == nullptr) return 0x1109;
    OSMutexEnter(g_csCapi);
    uint32_t rc = g_capi->capi2_put_message(appid, msg);
    OSMutexLeave(g_csCapi);
    return rc;
}
uint32_t capi2_get_message(int appid, uint8_t** out, uint8_t* msgbuf, uint8_t* data,
                           uint32_t datasize) {
    return g_capi ? g_capi->capi2_get_message(appid, out, msgbuf, data, datasize) : 0x1109;
}
uint32_t capi2_waitmessage(int appid) {
    return g_capi ? g_capi->capi2_waitmessage(appid) : 0x1109;
}
bool capi2_in_step() {
    return g_capi != nullptr && g_capi->InStep();
}
void capi2_wakeup() {
    g_wake = 1;
}

uint16_t get_messid() {
    if (g_csCapi != nullptr) OSMutexEnter(g_csCapi);
    g_messid = g_messid == 0x7FFF ? 0 : static_cast<uint16_t>(g_messid + 1);
    uint16_t id = g_messid;
    if (g_csCapi != nullptr) OSMutexLeave(g_csCapi);
    return id;
}
void reset_messid(uint16_t value) {
    g_messid = value;
}

// ---------------------------------------------------------------- builders

int g_appid = -1;

namespace {
CapiMsg req(uint8_t command) {
    return CapiMsg(static_cast<uint16_t>(g_appid), command, CAPI_REQ, get_messid());
}
CapiMsg resp(uint8_t command, uint16_t nr) {
    return CapiMsg(static_cast<uint16_t>(g_appid), command, CAPI_RESP, nr);
}
uint32_t put(CapiMsg& m) {
    return capi2_put_message(g_appid, m.Done());
}
// A response that carries only the address it answers for.
uint32_t resp_to(uint8_t command, uint16_t nr, uint32_t addr) {
    CapiMsg m = resp(command, nr);
    m.w32(addr);
    return put(m);
}
} // namespace

uint32_t capi2_listen_req(uint32_t controller, uint32_t infomask, uint32_t cipmask,
                          uint32_t cipmask2, const uint8_t* calling, const uint8_t* callingsub) {
    CapiMsg m = req(CAPI_LISTEN);
    m.w32(controller).w32(infomask).w32(cipmask).w32(cipmask2).st(calling).st(callingsub);
    return put(m);
}
uint32_t capi2_alert_req(uint32_t plci, const uint8_t* addinfo) {
    CapiMsg m = req(CAPI_ALERT);
    m.w32(plci).st(addinfo);
    return put(m);
}
uint16_t capi2_connect_req(uint32_t controller, uint16_t cip, const uint8_t* called,
                           const uint8_t* calling, const uint8_t* calledsub,
                           const uint8_t* callingsub, const uint8_t* bproto, const uint8_t* bc,
                           const uint8_t* llc, const uint8_t* hlc, const uint8_t* addinfo,
                           uint32_t* result) {
    uint16_t nr = get_messid();
    CapiMsg m(static_cast<uint16_t>(g_appid), CAPI_CONNECT, CAPI_REQ, nr);
    m.w32(controller).w16(cip).st(called).st(calling).st(calledsub).st(callingsub);
    m.st(bproto).st(bc).st(llc).st(hlc).st(addinfo);
    *result = put(m);
    return nr;
}
uint32_t capi2_connect_resp(uint16_t nr, uint32_t plci, uint16_t reject, const uint8_t* bproto,
                            const uint8_t* connected, const uint8_t* connectedsub,
                            const uint8_t* llc, const uint8_t* addinfo) {
    CapiMsg m = resp(CAPI_CONNECT, nr);
    m.w32(plci).w16(reject).st(bproto).st(connected).st(connectedsub).st(llc).st(addinfo);
    return put(m);
}
uint32_t capi2_connectactive_resp(uint16_t nr, uint32_t plci) {
    return resp_to(CAPI_CONNECT_ACTIVE, nr, plci);
}
uint32_t capi2_info_resp(uint16_t nr, uint32_t plci) {
    return resp_to(CAPI_INFO, nr, plci);
}
uint32_t capi2_disconnect_req(uint32_t plci, const uint8_t* addinfo) {
    CapiMsg m = req(CAPI_DISCONNECT);
    m.w32(plci).st(addinfo);
    return put(m);
}
uint32_t capi2_disconnect_resp(uint16_t nr, uint32_t plci) {
    return resp_to(CAPI_DISCONNECT, nr, plci);
}
uint32_t capi2_selectb_req(uint32_t plci, const uint8_t* bproto) {
    CapiMsg m = req(CAPI_SELECT_B_PROTOCOL);
    m.w32(plci).st(bproto);
    return put(m);
}
uint32_t capi2_facility_req(uint32_t addr, uint16_t selector, const uint8_t* param) {
    CapiMsg m = req(CAPI_FACILITY);
    m.w32(addr).w16(selector).st(param);
    return put(m);
}
uint32_t capi2_facility_resp(uint16_t nr, uint32_t addr, uint16_t selector, const uint8_t* param) {
    CapiMsg m = resp(CAPI_FACILITY, nr);
    m.w32(addr).w16(selector).st(param);
    return put(m);
}
uint32_t capi2_connectb3_req(uint32_t plci, const uint8_t* ncpi) {
    CapiMsg m = req(CAPI_CONNECT_B3);
    m.w32(plci).st(ncpi);
    return put(m);
}
uint32_t capi2_connectb3_resp(uint16_t nr, uint32_t ncci, uint16_t reject, const uint8_t* ncpi) {
    CapiMsg m = resp(CAPI_CONNECT_B3, nr);
    m.w32(ncci).w16(reject).st(ncpi);
    return put(m);
}
uint32_t capi2_connectb3active_resp(uint16_t nr, uint32_t ncci) {
    return resp_to(CAPI_CONNECT_B3_ACTIVE, nr, ncci);
}
uint32_t capi2_connectb3t90active_resp(uint16_t nr, uint32_t ncci) {
    return resp_to(CAPI_CONNECT_B3_T90_ACTIVE, nr, ncci);
}
uint32_t capi2_disconnectb3_req(uint32_t ncci, const uint8_t* ncpi) {
    CapiMsg m = req(CAPI_DISCONNECT_B3);
    m.w32(ncci).st(ncpi);
    return put(m);
}
uint32_t capi2_disconnectb3_resp(uint16_t nr, uint32_t ncci) {
    return resp_to(CAPI_DISCONNECT_B3, nr, ncci);
}
uint32_t capi2_resetb3_resp(uint16_t nr, uint32_t ncci) {
    return resp_to(CAPI_RESET_B3, nr, ncci);
}
uint32_t capi2_datab3_req(uint32_t ncci, const uint8_t* data, uint16_t length, uint16_t handle,
                          uint16_t flags) {
    // The 64-bit data field follows the classic one: the address does not fit 32 bits here.
    CapiMsg m = req(CAPI_DATA_B3);
    m.w32(ncci).w32(0).w16(length).w16(handle).w16(flags).w64(reinterpret_cast<uintptr_t>(data));
    return put(m);
}
uint32_t capi2_datab3_resp(uint16_t nr, uint32_t ncci, uint16_t handle) {
    CapiMsg m = resp(CAPI_DATA_B3, nr);
    m.w32(ncci).w16(handle);
    return put(m);
}
