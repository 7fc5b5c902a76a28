// The driver interface: the nine entry points of a line driver, the records
// that cross them, the host's service object and the 32-bit result codes
// shared by linekernel and every driver.  Both sides are built from these
// headers, so the layouts below are the layouts on either side.
#pragma once

#include <cstddef>
#include <cstdint>

class QXJob;
class QXChannel;
class QXPageStream;

// Interface version a driver reports in tagDRIVERINFO.wVersion.
constexpr uint16_t DRVDLLVERSION = 17;

// ------------------------------------------------------------ result codes
// The top four bits give the class: 1 generic, 2 driver and line, 3 hardware
// (low bits: the hardware's own code), 4 operating system (low bits: errno).
constexpr uint32_t QX_OK = 0;
constexpr uint32_t QXERR_FAILED = 0x10000001;
constexpr uint32_t QXERR_NOTIMPL = 0x10000002;
constexpr uint32_t QXERR_VERSION = 0x10000003;
constexpr uint32_t QXERR_TIMEOUT = 0x10000004;
constexpr uint32_t QXERR_RPC = 0x10000005;
constexpr uint32_t QXERR_NOTFOUND = 0x10000006;
constexpr uint32_t QXERR_PS_EOP = 0x10001000;
constexpr uint32_t QXERR_PS_RESETED = 0x10001001;
constexpr uint32_t QXERR_PS_NOTRESETED = 0x10001002;
constexpr uint32_t QXERR_PS_READONLY = 0x10001003;
constexpr uint32_t QXERR_PS_WRITEONLY = 0x10001004;
constexpr uint32_t QXERR_PS_ABORTED = 0x10001005;
constexpr uint32_t QXERR_PS_CORRUPTED = 0x10001006;
constexpr uint32_t QXERR_PS_BADG3 = 0x10001007;
constexpr uint32_t QXERR_CH_BUSY = 0x20000001;
constexpr uint32_t QXERR_CH_NOTCONNECTED = 0x20000002;
constexpr uint32_t QXERR_CH_DISCONNECTED = 0x20000003;
constexpr uint32_t QXERR_CH_PANIC = 0x20000004;
constexpr uint32_t QXERR_CH_HWPROBLEM = 0x20000005;
constexpr uint32_t QXERR_CH_REINIT = 0x20000006;
constexpr uint32_t QXERR_RE_BUSY = 0x20001000;
constexpr uint32_t QXERR_RE_NOLINE = 0x20001001;
constexpr uint32_t QXERR_RE_NOFAX = 0x20001002;
constexpr uint32_t QXERR_RE_NOSPEAK = 0x20001003;
constexpr uint32_t QXERR_RE_UNASSIGNED = 0x20001004;
constexpr uint32_t QXERR_RE_NOTONLINE = 0x20001005;
constexpr uint32_t QXERR_RE_REJECTED = 0x20001006;
constexpr uint32_t QXERR_T30_TIMEOUT = 0x20002000;
constexpr uint32_t QXERR_T30_ERROR = 0x20002001;
constexpr uint32_t QXERR_TR_TIMEOUT = 0x20002002;
constexpr uint32_t QXERR_TR_ERROR = 0x20002003;
constexpr uint32_t QXERR_TR_QUALITY = 0x20002004;
constexpr uint32_t QXERR_TR_POLLING = 0x20002005;
constexpr uint32_t QXERR_SMS_CHECKSUM = 0x20003000;
constexpr uint32_t QXERR_SMS_TOOLONG = 0x20003001;
constexpr uint32_t QXERR_SMS_TRANSMISSION = 0x20003002;
constexpr uint32_t QXERR_CLASS_HW = 0x30000000;
constexpr uint32_t QXERR_CLASS_SYS = 0x40000000;
// The operating-system class code of an errno value.
constexpr uint32_t QXSysError(int error) {
    return QXERR_CLASS_SYS | (uint32_t(error) & 0x0FFFFFFF);
}

// ------------------------------------------------------------ records

// The line's configuration, filled by the host and copied whole by the
// driver at InitDriverInfo.  440 bytes, little-endian.
struct tagDRIVERCONF {
    char szDevices[128];          // device string of the line
    uint32_t dwChannels;          // channels wanted; drivers read the low 16 bits
    int32_t dwLineOption;         // line flag 0x2000, passed on unread
    uint16_t wMinDigits;          // called number: fewest digits
    uint16_t wMaxDigits;          // called number: most digits, never below wMinDigits
    uint32_t dwInterDigitTimeout; // milliseconds between two digits
    char szCountry[16];           // at most 15 characters
    char szSpecialParms[256];     // the line's special-parameter string
    int32_t bSpeaker;             // modem speaker on
    int32_t dwReserved;
    int32_t bLineOptionA; // line flag 4
    int32_t bLineOptionB; // line flag 2
    int32_t bBlindDial;   // dial without waiting for a dial tone
    int32_t bReceiveDisabled;
};
static_assert(sizeof(tagDRIVERCONF) == 440);
static_assert(offsetof(tagDRIVERCONF, dwChannels) == 128);
static_assert(offsetof(tagDRIVERCONF, dwLineOption) == 132);
static_assert(offsetof(tagDRIVERCONF, wMinDigits) == 136);
static_assert(offsetof(tagDRIVERCONF, wMaxDigits) == 138);
static_assert(offsetof(tagDRIVERCONF, dwInterDigitTimeout) == 140);
static_assert(offsetof(tagDRIVERCONF, szCountry) == 144);
static_assert(offsetof(tagDRIVERCONF, szSpecialParms) == 160);
static_assert(offsetof(tagDRIVERCONF, bSpeaker) == 416);
static_assert(offsetof(tagDRIVERCONF, dwReserved) == 420);
static_assert(offsetof(tagDRIVERCONF, bLineOptionA) == 424);
static_assert(offsetof(tagDRIVERCONF, bLineOptionB) == 428);
static_assert(offsetof(tagDRIVERCONF, bBlindDial) == 432);
static_assert(offsetof(tagDRIVERCONF, bReceiveDisabled) == 436);

// Service bits of tagDRIVERINFO.dwServices.
enum : uint32_t {
    QXSERVICE_FAX = 0x01,
    QXSERVICE_TELEX = 0x02,
    QXSERVICE_VOICE = 0x04,
    QXSERVICE_VIDEO = 0x08,
    QXSERVICE_SMS = 0x10,
};
// Bits of tagDRIVERINFO.dwExtra: how the host lays out the page data it
// prepares for the driver.
enum : uint32_t {
    QXEXTRA_EOLPAGE = 0x01,  // an extra end-of-line code before each page
    QXEXTRA_REVBITS = 0x02,  // bytes in the other bit order
    QXEXTRA_MODEM = 0x04,    // the modem driver's layout
    QXEXTRA_SFFLINES = 0x20, // SFF line records, no end-of-line codes
};
// Bit of tagDRIVERINFO.dwOptions: the host encloses numbers in "[" "]".
constexpr uint32_t QXOPTION_BRACKETS = 0x01;

// What the driver reports; cleared by the driver before it fills it.
// 28 bytes, little-endian.
struct tagDRIVERINFO {
    uint16_t wVersion;
    uint16_t wChannels;
    uint32_t dwServices;
    uint32_t dwReserved1;
    uint32_t dwReserved2;
    uint32_t dwExtra;
    uint32_t dwReserved3;
    uint32_t dwOptions;
};
static_assert(sizeof(tagDRIVERINFO) == 28);
static_assert(offsetof(tagDRIVERINFO, wChannels) == 2);
static_assert(offsetof(tagDRIVERINFO, dwServices) == 4);
static_assert(offsetof(tagDRIVERINFO, dwExtra) == 16);
static_assert(offsetof(tagDRIVERINFO, dwOptions) == 24);

// ------------------------------------------------------------ trace channels
constexpr uint16_t QXTRACE_GENERAL = 0xFFFF;
constexpr uint16_t QXTRACE_HW = 0xFFFE;

// ------------------------------------------------------------ host services

// The host's services, handed to InitDriverInfo.  The driver reaches the
// host through nothing else.  Slot order is part of the interface.
class QXSession {
  public:
    virtual void Log(int severity, const char* format, ...) = 0;
    virtual uint32_t GetRcvObj(QXJob** job) = 0;
    virtual uint32_t GetSndObj(QXJob** job) = 0;
    virtual uint32_t Panic(uint32_t code, int restart) = 0;
    virtual int CanFax() = 0;
    virtual int CanTelex() = 0;
    virtual int CanVoice() = 0;
    virtual int CanVideo() = 0;
    virtual int CanSMS() = 0;
    virtual int Trace(const char* file, int line, int level, uint16_t channel, const char* format,
                      ...) = 0;
    virtual int TraceCont(const char* file, int line, int level, uint16_t channel,
                          const char* format, ...) = 0;
    virtual char* GetErrorText(uint32_t code, char* buffer, uint32_t length) = 0;
    virtual void TraceLock(int level, uint16_t channel) = 0;
    virtual void TraceUnlock(int level, uint16_t channel) = 0;
    virtual ~QXSession();
};

// ------------------------------------------------------------ entry points
#define QXDRIVER_API extern "C" __attribute__((visibility("default")))

QXDRIVER_API uint32_t InitDriverInfo(QXSession* session, tagDRIVERCONF* conf, tagDRIVERINFO* info);
QXDRIVER_API uint32_t InitDriver();
QXDRIVER_API uint32_t ExitDriver();
QXDRIVER_API uint32_t NotifyExit();
QXDRIVER_API uint32_t AllocChannel(uint16_t nr, QXChannel** channel);
QXDRIVER_API void GetErrorName(uint32_t code, char* buffer, uint32_t length);
QXDRIVER_API uint32_t ConvertFaxRcvToQXStream(QXPageStream* in, QXPageStream** out);
QXDRIVER_API uint32_t ConvertVoiceRcvToQXStream(QXPageStream* in, QXPageStream** out);
QXDRIVER_API uint32_t ConvertVideoRcvToQXStream(QXPageStream* in, QXPageStream** out);

using PFN_InitDriverInfo = uint32_t (*)(QXSession*, tagDRIVERCONF*, tagDRIVERINFO*);
using PFN_InitDriver = uint32_t (*)();
using PFN_ExitDriver = uint32_t (*)();
using PFN_NotifyExit = uint32_t (*)();
using PFN_AllocChannel = uint32_t (*)(uint16_t, QXChannel**);
using PFN_GetErrorName = void (*)(uint32_t, char*, uint32_t);
using PFN_ConvertRcvToQXStream = uint32_t (*)(QXPageStream*, QXPageStream**);

// Copies the host's configuration into the driver's own copy; a text that
// arrives without its terminating zero is cut at the end of its field.
void QXCopyDriverConf(tagDRIVERCONF* copy, const tagDRIVERCONF* conf);
