// telexline: one telex adapter on a serial port, one channel.
#pragma once

#include <cstdint>

#include "os/os.h"
#include "linechannel.h"
#include "rs232.h"

// Module state (telexline.cpp).
extern tagDRIVERCONF g_conf;
extern int sp_h, sp_t;
extern uint32_t sp_b;
extern uint16_t g_wSpeedIndex;

class TLChannel final : public QueuedLineChannel {
  public:
    TLChannel();
    ~TLChannel();

    uint32_t Init(uint16_t nr) override;
    uint32_t Run() override;
    uint32_t Start() override;
    uint32_t Stop() override;
    uint32_t Dial(const char* number, QXCONNREQUEST kind, int polling) override;
    uint32_t SetLocalID(tagQXTELID* id) override;
    uint32_t SendTelex(QXPageStream* stream) override;
    uint32_t ReceiveTelex(QXPageStream* stream) override;
    uint32_t RejectCall() override;
    uint32_t Hangup() override;
    uint32_t TryReceive(QXJob* job) override;
    uint32_t GetConnectionCharge(tagQXCHARGE* charge) override;

  private:
    // The fuzz target of the adapter's frames runs the dialogues directly.
    friend struct TLFrameFuzz;
    int CheckLine();
    void QueueEvents(const tagQXEVENT& event);
    void PutHasler(char letter);
    uint32_t GetHasler(uint16_t tenths);
    uint32_t WaitHasler(uint16_t tenths);
    uint32_t InitializeTL();
    uint32_t SetTimeout(uint16_t tenths);
    uint32_t ReadLine(bool drop_nak, bool* partial);
    uint32_t ReadByte(uint8_t* byte);
    void WriteBytes(const void* data, uint32_t n);
    // Reads up to SO or ETX, keeping what fits; the last byte in *end.
    uint32_t ReadAnswer(char* buffer, uint32_t size, uint8_t* end);
    // A pacing wait: the rest of the line time of the counted characters.
    uint32_t Pace(uint32_t chars, uint32_t block_start);
    void TakeRemote(const char* from);

    RS232Device* m_dev = nullptr;
    tagRS232MODE m_mode{};
    char m_line[513] = "";
    tagQXTELID m_local{};
    // m_remote: the remote answerback runs on over the fields behind the
    // station id.
    OSTHREAD m_thread = nullptr;
    OSEVENT m_start = nullptr;
    volatile int m_stop = 0;
    uint32_t m_rcvResult = 0;
};
