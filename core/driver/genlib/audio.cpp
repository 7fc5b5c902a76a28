// The audio bridge: one peer on 127.0.0.1, its primitives read in a thread
// of their own and handed to the channel.  A malformed primitive (header
// shorter than 4 bytes, audio data shorter than 5, another primitive with
// more than 4 payload bytes) ends the bridge before anything reaches the
// channel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qxaudio.h"
#include "qxchannel.h"
#include "qxtrace.h"

uint32_t NASend(int sock, const void* buffer, uint32_t count) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        ssize_t n = send(sock, p, count, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return QXSysError(errno);
        }
        p += n;
        count -= static_cast<uint32_t>(n);
    }
    return 0;
}

uint32_t NARecv(int sock, void* buffer, uint32_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        ssize_t n = recv(sock, p, count, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return QXSysError(errno);
        }
        if (n == 0) return QXSysError(ECONNRESET); // the peer closed mid-primitive
        p += n;
        count -= static_cast<uint32_t>(n);
    }
    return 0;
}

QXNetAudioServer::QXNetAudioServer(QXChannel* channel)
    : m_channel(channel), m_mutex(OSMutexCreate()) {}

QXNetAudioServer::~QXNetAudioServer() {
    Disconnect();
    std::free(m_buffer);
    if (m_mutex) OSMutexDestroy(m_mutex);
}

uint16_t QXNetAudioServer::GetNr() {
    return m_channel ? m_channel->GetNr() : QXTRACE_GENERAL;
}

uint32_t QXNetAudioServer::Connect(int* port) {
    auto fail = [this](int error) {
        Disconnect();
        return QXSysError(error);
    };
    if (m_mutex == nullptr) return QXSysError(ENOMEM);
    if (pipe2(m_wake, O_CLOEXEC) != 0) return fail(errno);
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) return fail(errno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return fail(errno);
    if (listen(m_socket, 1) != 0) return fail(errno);
    socklen_t len = sizeof(a);
    if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len) != 0) return fail(errno);
    m_ended = 0;
    m_thread = OSThreadCreate(RunThread, 0, this, 1);
    if (m_thread == nullptr) return fail(OSErrorGet());
    if (port) *port = ntohs(a.sin_port);
    return 0;
}

uint32_t QXNetAudioServer::Disconnect() {
    m_connected = 0;
    if (m_wake[1] >= 0) {
        char c = 1;
        (void)!write(m_wake[1], &c, 1);
    }
    // shutdown wakes a read blocked in the thread; the close follows the join.
    if (m_mutex) OSMutexEnter(m_mutex);
    if (m_socket >= 0) shutdown(m_socket, SHUT_RDWR);
    if (m_mutex) OSMutexLeave(m_mutex);
    if (m_thread != nullptr) {
        OSThreadWaitTerminate(m_thread, OS_INFINITE);
        OSThreadDestroy(m_thread);
        m_thread = nullptr;
    }
    if (m_socket >= 0) close(m_socket);
    m_socket = -1;
    for (int& fd : m_wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    return 0;
}

void QXNetAudioServer::RunThread(void* self) {
    static_cast<QXNetAudioServer*>(self)->Run();
}

void QXNetAudioServer::Run() {
    pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    int ready;
    do
        ready = poll(fds, 2, -1);
    while (ready < 0 && errno == EINTR);
    if (ready == 1 && (fds[0].revents & POLLIN) && !(fds[1].revents & POLLIN)) {
        int peer = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer >= 0) {
            OSMutexEnter(m_mutex);
            close(m_socket);
            m_socket = peer;
            m_connected = 1;
            OSMutexLeave(m_mutex);
            tagNAPrimitive prim{};
            while (m_connected && GetEvent(&prim) == 0) {
                switch (prim.type) {
                case NA_QUERYCONFIG_REQ:
                    m_channel->OnQueryConfigReq();
                    break;
                case NA_AUDIODATA_REQ:
                    m_channel->OnAudioDataReq(prim.param, prim.data, prim.datalength);
                    break;
                case NA_ASREVENT_REQ:
                    m_channel->OnAsrReq(prim.param);
                    break;
                case NA_AUDIODATA_RESP:
                    m_channel->OnAudioDataResp(prim.param);
                    break;
                case NA_DISCONNECT_RESP:
                    m_channel->OnDisconnectResp();
                    break;
                default:
                    break;
                }
            }
        }
    }
    m_connected = 0;
    m_ended = 1;
}

uint32_t QXNetAudioServer::GetEvent(tagNAPrimitive* prim) {
    uint8_t head[4];
    uint32_t rc = NARecv(m_socket, head, 4);
    if (rc != 0) return rc;
    *prim = tagNAPrimitive{};
    prim->type = static_cast<uint16_t>(head[0] | head[1] << 8);
    prim->length = static_cast<uint16_t>(head[2] | head[3] << 8);
    if (prim->length < 4) return QXERR_PS_CORRUPTED;
    if (prim->type == NA_AUDIODATA_REQ) {
        if (prim->length < 5) return QXERR_PS_CORRUPTED;
        rc = NARecv(m_socket, &prim->param, 1);
        if (rc != 0) return rc;
        uint32_t n = prim->length - 5u;
        if (n > m_bufferSize) {
            auto* grown = static_cast<uint8_t*>(std::realloc(m_buffer, n));
            if (grown == nullptr) return QXSysError(ENOMEM);
            m_buffer = grown;
            m_bufferSize = n;
        }
        if (n > 0 && (rc = NARecv(m_socket, m_buffer, n)) != 0) return rc;
        prim->datalength = static_cast<uint16_t>(n);
        prim->data = m_buffer;
        return 0;
    }
    uint32_t n = prim->length - 4u;
    if (n > 4) return QXERR_PS_CORRUPTED;
    uint8_t payload[4] = {};
    if (n > 0 && (rc = NARecv(m_socket, payload, n)) != 0) return rc;
    prim->param = payload[0];
    return 0;
}

uint32_t QXNetAudioServer::SendLocked(const uint8_t* head, uint32_t head_len, const uint8_t* data,
                                      uint32_t data_len) {
    OSMutexEnter(m_mutex);
    uint32_t rc = 0;
    if (m_connected) {
        rc = NASend(m_socket, head, head_len);
        if (rc == 0 && data_len > 0) rc = NASend(m_socket, data, data_len);
    }
    OSMutexLeave(m_mutex);
    return rc;
}

namespace {
void put_head(uint8_t* h, uint16_t type, uint16_t length) {
    h[0] = static_cast<uint8_t>(type);
    h[1] = static_cast<uint8_t>(type >> 8);
    h[2] = static_cast<uint8_t>(length);
    h[3] = static_cast<uint8_t>(length >> 8);
}
} // namespace

uint32_t QXNetAudioServer::audiodata_ind(uint8_t kind, const uint8_t* data, uint16_t length) {
    if (length > 0xFFFF - 5) return QXERR_FAILED; // the total length must fit its 16 bits
    uint8_t h[5];
    put_head(h, NA_AUDIODATA_IND, static_cast<uint16_t>(length + 5));
    h[4] = kind;
    return SendLocked(h, 5, data, length);
}

uint32_t QXNetAudioServer::disconnect_ind() {
    uint8_t h[4];
    put_head(h, NA_DISCONNECT_IND, 4);
    return SendLocked(h, 4, nullptr, 0);
}

uint32_t QXNetAudioServer::queryconfig_conf(uint16_t block_size, uint16_t blocks_ahead) {
    uint8_t h[8];
    put_head(h, NA_QUERYCONFIG_CONF, 8);
    h[4] = static_cast<uint8_t>(block_size);
    h[5] = static_cast<uint8_t>(block_size >> 8);
    h[6] = static_cast<uint8_t>(blocks_ahead);
    h[7] = static_cast<uint8_t>(blocks_ahead >> 8);
    return SendLocked(h, 8, nullptr, 0);
}

uint32_t QXNetAudioServer::audiodata_conf(uint8_t kind) {
    uint8_t h[5];
    put_head(h, NA_AUDIODATA_CONF, 5);
    h[4] = kind;
    return SendLocked(h, 5, nullptr, 0);
}

uint32_t QXNetAudioServer::asrevent_conf() {
    uint8_t h[4];
    put_head(h, NA_ASREVENT_CONF, 4);
    return SendLocked(h, 4, nullptr, 0);
}
