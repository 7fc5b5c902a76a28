// The channel's audio bridge: a TCP listener on 127.0.0.1 to which one
// outside program (the call-script runner) connects to stream audio to and
// from a call.  Primitives: 16-bit type, 16-bit total length including the
// 4-byte header (little-endian), then the payload.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/os.h"

class QXChannel;

enum : uint16_t {
    NA_QUERYCONFIG_REQ = 0x1000,
    NA_AUDIODATA_REQ = 0x1001,
    NA_ASREVENT_REQ = 0x1002,
    NA_QUERYCONFIG_CONF = 0x2000,
    NA_AUDIODATA_CONF = 0x2001,
    NA_ASREVENT_CONF = 0x2002,
    NA_AUDIODATA_IND = 0x3000,
    NA_DISCONNECT_IND = 0x3001,
    NA_AUDIODATA_RESP = 0x4000,
    NA_DISCONNECT_RESP = 0x4001,
};

// One primitive as read from the peer.
struct tagNAPrimitive {
    uint16_t type;
    uint16_t length;     // whole primitive
    uint8_t param;       // first payload byte (the kind byte of audio data)
    uint16_t datalength; // audio data bytes
    const uint8_t* data; // into the server's receive buffer
};

// Exactly count bytes, or the operating-system class error; a peer that
// closes before all bytes arrived fails the receive.
uint32_t NASend(int sock, const void* buffer, uint32_t count);
uint32_t NARecv(int sock, void* buffer, uint32_t count);

class QXNetAudioServer {
  public:
    explicit QXNetAudioServer(QXChannel* channel);
    ~QXNetAudioServer();
    QXNetAudioServer(const QXNetAudioServer&) = delete;
    QXNetAudioServer& operator=(const QXNetAudioServer&) = delete;

    uint32_t Connect(int* port);
    uint32_t Disconnect();
    uint16_t GetNr();
    // 1 while a peer is connected and its primitives are read.
    int IsConnected() const { return m_connected.load(); }
    // 1 once the reading thread has ended (peer gone, bad primitive).
    int HasEnded() const { return m_ended.load(); }

    uint32_t GetEvent(tagNAPrimitive* primitive);
    uint32_t audiodata_ind(uint8_t kind, const uint8_t* data, uint16_t length);
    uint32_t disconnect_ind();
    uint32_t queryconfig_conf(uint16_t block_size, uint16_t blocks_ahead);
    uint32_t audiodata_conf(uint8_t kind);
    uint32_t asrevent_conf();

  private:
    static void RunThread(void* self);
    void Run();
    uint32_t SendLocked(const uint8_t* head, uint32_t head_len, const uint8_t* data,
                        uint32_t data_len);

    QXChannel* m_channel;
    int m_socket = -1;
    int m_wake[2] = {-1, -1}; // Disconnect wakes a thread still waiting to accept
    std::atomic<int> m_connected{0};
    std::atomic<int> m_ended{0};
    uint8_t* m_buffer = nullptr;
    uint32_t m_bufferSize = 0;
    OSMUTEX m_mutex;
    OSTHREAD m_thread = nullptr;
};
