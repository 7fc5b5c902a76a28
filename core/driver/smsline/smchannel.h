// smsline: SMS through the outside program SendSMS.  Every message sent is
// one run of the program; incoming messages are collected by periodic
// receive runs and the files they leave behind.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "os/os.h"
#include "linechannel.h"

// Module state shared by the channels (smsline.cpp).
extern tagDRIVERCONF g_conf;
extern char *sp_msn, *sp_countrycode, *sp_sendsms, *sp_baud, *sp_initstring, *sp_pin,
    *sp_provider, *sp_storage;
extern uint16_t sp_reuseconfig;
extern int sp_xms;

// Runs the program with the argument vector (no shell), its standard output
// into out_path, and waits.  Answers 0 and the exit status in *status (an
// exit code above 127 is a negative status, a signal -1), or the errno of a
// failed start.
int RunProgram(const std::vector<std::string>& args, const char* out_path, int* status);

// A name SendSMS or faxl.sys hands us that becomes part of a path.
bool SafePathName(const char* name);

struct SMMessage {
    uint32_t textLen;
    uint32_t numberLen;
    char text[161];
    char number[23];
};

class SMChannel final : public QueuedLineChannel {
  public:
    SMChannel();
    ~SMChannel();

    uint32_t Init(uint16_t nr) override;
    uint32_t Run() override;
    uint32_t Start() override;
    uint32_t Stop() override;
    uint32_t Dial(const char* number, QXCONNREQUEST kind, int polling) override;
    uint32_t SetLocalID(tagQXTELID* id) override;
    uint32_t SendSMS(QXPageStream* stream) override;
    uint32_t ReceiveSMS(QXPageStream* stream) override;
    uint32_t RejectCall() override;
    uint32_t Hangup() override;
    uint32_t TryReceive(QXJob* job) override;
    uint32_t GetConnectionCharge(tagQXCHARGE* charge) override;

    // Private operations, reachable from the unit tests.
    uint32_t MakeConfig();
    int PollMessages(uint32_t interval_ms);
    const char* ConfigFile() const { return m_szConfig; }
    const char* LogFile() const { return m_szLog; }

  private:
    void QueueEvents(const tagQXEVENT& event);
    void Announce();
    // Sleeps, but ends early when the channel is stopped.
    void Pause(uint32_t ms);
    // The program and the SendSMS directory.
    std::string Program() const;
    std::string Directory() const;
    uint32_t SendResult(int status);

    tagQXTELID m_local{};
    OSTHREAD m_thread = nullptr;
    OSEVENT m_start = nullptr;
    OSEVENT m_wake = nullptr;
    volatile int m_stop = 0;
    char m_Number[512] = "";
    char m_prefix[512] = "";
    char m_suffix[512] = "";
    char m_szConfig[260] = "";
    char m_szLog[260] = "";
    SMMessage m_msg[50]{};
    uint32_t m_wRecMsgNum = 0;
    char m_root[260] = "";
    int m_pollSet = 0;
    uint32_t m_pollStart = 0;
    uint32_t m_rcvResult = 0;
};
