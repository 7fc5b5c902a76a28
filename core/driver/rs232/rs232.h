// Serial devices of the line drivers.  RS232Win is a serial port on termios:
// "COMn" names /dev/ttyS<n-1>, any other name is a device path.  Time-outs
// count in tenths of a second on the drivers' time base.
#pragma once

#include <cstdint>

struct tagRS232MODE {
    uint16_t wSpeed;     // 0 300, 1 1200, 2 2400, 3 4800, 4 9600, 5 19200,
                         // 6 38400, 7 57600, 8 115200, 9 128000 baud
    uint16_t wCharSize;  // 0 5 bits, 1 6, 2 7, 3 8
    uint16_t wParity;    // 0 none, 1 even, 2 odd, 3 mark, 4 space
    uint16_t wStopBits;  // 0 one, 1 one and a half, 2 two
    int32_t bXonXoffRcv; // XON/XOFF flow control of received data
    int32_t bXonXoffSnd; // XON/XOFF flow control of sent data
    uint8_t bXonChar;
    uint8_t bXoffChar;
    int32_t bHardwareFlow; // RTS/CTS
    uint16_t wInQueue;     // bytes
    uint16_t wOutQueue;
    uint16_t wReadInterval; // tenths of a second
    uint16_t wReadTotal;
    uint16_t wWriteTotal;
    uint8_t bReserved[2];
};

// 9600 baud, 8 bits, no parity, one stop bit, no flow control, queues of
// 512 bytes, all time-outs 0.
tagRS232MODE RS232DefaultMode();

class RS232Device {
  public:
    virtual uint32_t Open(int unused) = 0;
    virtual uint32_t Close() = 0;
    virtual uint32_t Read(void* buffer, uint32_t length, uint32_t* count) = 0;
    virtual uint32_t Write(const void* buffer, uint32_t length, uint32_t* count) = 0;
    virtual uint32_t Purge(int input, int output) = 0;
    virtual uint32_t WaitEvent() = 0;
    virtual uint32_t SetMode(const tagRS232MODE* mode) = 0;
    virtual uint32_t GetMode(tagRS232MODE* mode) = 0;
    virtual void SetNr(uint16_t nr) { m_nr = nr; }
    virtual uint16_t GetNr() { return m_nr; }
    virtual ~RS232Device() = default;

  protected:
    uint16_t m_nr = 0xFFFF;
    char m_name[262] = {};
    tagRS232MODE m_mode = RS232DefaultMode();
};

class RS232Win : public RS232Device {
  public:
    explicit RS232Win(const char* name);
    ~RS232Win() override;

    uint32_t Open(int unused) override;
    uint32_t Close() override;
    uint32_t Read(void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t Write(const void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t Purge(int input, int output) override;
    uint32_t WaitEvent() override;
    uint32_t SetMode(const tagRS232MODE* mode) override;
    uint32_t GetMode(tagRS232MODE* mode) override;

    const char* GetPath() const { return m_path; }
    // Flow-control thresholds of the input queue (half, three quarters).
    uint32_t GetXonLimit() const { return m_xonLimit; }
    uint32_t GetXoffLimit() const { return m_xoffLimit; }

  private:
    uint32_t ApplyMode();

    int m_fd = -1;
    char m_path[280] = {};
    uint32_t m_xonLimit = 0;
    uint32_t m_xoffLimit = 0;
};

// A new RS232Win with the default mode, or 0x30000000 with the system error.
uint32_t CreateRS232Device(const char* name, RS232Device** device);
