// modemline: one fax modem (and optionally a GSM modem for SMS) on one
// serial port per channel.  Everything the channel does with its modem is a
// dialogue of AT commands and reply lines through the command engine.
#pragma once

#include <cstdint>
#include <ctime>

#include "os/os.h"
#include "linechannel.h"
#include "rs232.h"

// ------------------------------------------------------------ module settings
// Set once per process by InitDriverInfo; every channel reads them.
struct MDSettings {
    char* i = nullptr;  // appended to the reset command
    char* ai = nullptr; // sent after the reset as "AT" + text
    int32_t h = 1;      // RTS/CTS flow control
    uint32_t b = 19200; // serial speed in bit/s
    int32_t t = 1;      // trace the modem dialogue
    uint16_t br = 65535, ec = 0, st = 0, r = 65535, ri = 1, dc = 0, w = 35, sms = 1;
    char* pin = nullptr;
    char* provider = nullptr;
};
extern MDSettings g_md;
extern tagDRIVERCONF g_conf;
extern uint16_t g_wSpeedIndex;
extern int g_bSmsEnabled;
extern int g_bFaxEnabled;
// The device name of a channel (null when the list is shorter).
const char* MDDeviceName(uint16_t nr);

// Roles of the fax command-name table.
enum MDCmd {
    CMD_CLASS,
    CMD_FCR,
    CMD_DCC,
    CMD_DIS,
    CMD_FAA,
    CMD_FCQ,
    CMD_SPL,
    CMD_LPL,
    CMD_LID,
    CMD_CIG,
    CMD_BOR,
    CMD_REL,
    CMD_BUG,
    CMD_PHCTO,
    CMD_MINSP,
    CMD_FLO,
    CMD_FDR,
    CMD_FDT,
    CMD_FET,
    CMD_COUNT
};
extern const char* const g_apszClass2[CMD_COUNT];
extern const char* const g_apszClass20[CMD_COUNT];

struct MDStoredSms {
    int32_t nTextLen;
    int32_t nNumberLen;
    char szText[161];
    char szNumber[23];
    int32_t nIndex; // where the SIM keeps it
};

constexpr int MD_EVENTS = 128;
constexpr int MD_SMS_STORE = 50;
constexpr int MD_LINE = 512;

class MDChannel final : public LineChannel {
  public:
    MDChannel();
    ~MDChannel();

    uint32_t Init(uint16_t nr) override;
    uint32_t Run() override;
    uint32_t Start() override;
    uint32_t Stop() override;
    uint32_t Dial(const char* number, QXCONNREQUEST kind, int polling) override;
    uint32_t SetLocalID(tagQXTELID* id) override;
    uint32_t SendFax(tagQXFAXINFO* info, QXPageStream* stream, int polling, int fine) override;
    uint32_t ReceiveFax(tagQXFAXINFO* info, QXPageStream* stream, int polling) override;
    uint32_t SendSMS(QXPageStream* stream) override;
    uint32_t ReceiveSMS(QXPageStream* stream) override;
    uint32_t AcceptCall() override;
    uint32_t RejectCall() override;
    uint32_t Hangup() override;
    uint32_t GetEvent(uint32_t timeout_ms, tagQXEVENT* event) override;
    uint32_t TryReceive(QXJob* job) override;
    uint32_t GetConnectionCharge(tagQXCHARGE* charge) override;

    // The SMS codec, open to the tests of this folder.
    uint32_t make_code(const char* text, char* pdu, size_t size, int* length);
    static void PackSeptets(const char* text, char* out);
    static void UnpackSeptets(const char* hex, size_t avail, char* out, size_t size);
    // Decodes one PDU line into the entry m_wRecMsgNum; false when nothing
    // could be kept.
    bool DecodeSmsPdu(const char* line);
    uint32_t ParseDCC(const char* reply);
    const MDStoredSms& StoredSms(int k) const { return m_Sms[k]; }
    void Ranges(uint16_t r[6]) const {
        const uint16_t v[6] = {m_wBrMin, m_wBrMax, m_wEcMin, m_wEcMax, m_wStMin, m_wStMax};
        for (int k = 0; k < 6; ++k)
            r[k] = v[k];
    }
    void SetSmsNumber(const char* number, int immediate);

  private:
    // The fuzz target of the modem's replies runs the dialogues directly.
    friend struct MDReplyFuzz;
    // The test of the waits runs them on a modem with a clock of its own.
    friend struct MDWaits;
    // command engine
    uint32_t PutLine(uint32_t timeout);
    uint32_t GetChar(uint8_t* byte);
    uint32_t GetLine(uint32_t timeout);
    uint32_t GetReply(uint32_t timeout);
    uint32_t WaitReply(int32_t* flag, uint32_t timeout);
    uint32_t DoLine(int32_t* flag, uint32_t timeout);
    uint32_t DoLine(uint32_t timeout) { return DoLine(&m_bOk, timeout); }
    uint32_t QueryLine(char* reply, size_t size, uint32_t timeout);
    uint32_t SetLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    uint32_t WriteRaw(const void* data, uint32_t length);
    uint32_t ApplyReadTimeout(uint32_t timeout);
    void QueueEvent(const tagQXEVENT* event);
    void ResetInfo();
    void StationId(const char* line);
    // start-up
    uint32_t AutoDetectModem();
    uint32_t InitializeModem();
    uint32_t InitializeFax(int fine, int sending);
    const char* Cmd(MDCmd role) const { return m_apszCmd[role]; }
    // calls
    int WaitForCall(uint32_t timeout);
    void DrainAfterDial();
    void SetState(QXCHANSTATE state);
    // The fax settings for receiving, a failure traced.
    uint32_t FaxSettings();
    void ReadyOrNot(uint32_t rc);
    // SMS
    uint32_t PollSMS(int start);
    void DeliverOrPollSms();
    static void RunThread(void* self);

    RS232Device* m_pDevice = nullptr;
    tagRS232MODE m_Mode{};
    char m_szLine[MD_LINE + 8] = {};
    int32_t m_bCleanIdValid = 0;
    char m_szCleanId[24] = {};
    const char* m_apszCmd[CMD_COUNT] = {};
    char m_szRel[8] = {}, m_szFlo[8] = {}, m_szFcq[8] = {}; // refusable names
    int32_t m_bOk = 0, m_bError = 0, m_bConnect = 0, m_bRing = 0, m_bVcon = 0, m_bFcon = 0,
            m_bBusy = 0, m_bNoDialtone = 0, m_bNoAnswer = 0, m_bNoCarrier = 0;
    uint16_t m_wPpr = 0, m_wLineCount = 0, m_wBadLineCount = 0, m_wFet = 0, m_wHangupCode = 65535;
    uint16_t m_wBrMin = 0, m_wBrMax = 0, m_wEcMin = 0, m_wEcMax = 0, m_wStMin = 0, m_wStMax = 0;
    int32_t m_bCanPoll = 0;
    int32_t m_bFine = 1;
    int32_t m_bRemotePoll = 0;
    tagQXTELID m_LocalId{};
    OSTHREAD m_hThread = nullptr;
    OSEVENT m_hStartEvent = nullptr;
    volatile int32_t m_bStop = 0;
    int32_t m_bConnected = 0;
    tagQXCHARGE m_Charge{};
    int32_t m_bReinit = 0;
    int32_t m_bReinitAtHangup = 0;
    int32_t m_bUnready = 0; // the modem did not take its settings: busy until it does
    tagQXEVENT m_Events[MD_EVENTS] = {};
    uint16_t m_wEventCount = 0, m_wEventPos = 0;
    MDStoredSms m_Sms[MD_SMS_STORE] = {};
    int32_t m_wRecMsgNum = 0;
    uint32_t m_tLastPoll = 0; // on the drivers' clock (milliseconds)
    char m_szSmsNumber[512] = {};
    int32_t m_bImmediateDisplay = 0;
    uint8_t m_bSecret = 0; // the line being sent carries the PIN
};
