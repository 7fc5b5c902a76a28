// capiline internals: CAPI 2.0 messages, the access layer (local libcapi20
// or a remote CAPI server over TCP), the message builders and the
// driver-wide settings the channels and the dispatcher share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/os.h"
#include "qxdriver.h"

// ---------------------------------------------------------------- messages

enum : uint8_t {
    CAPI_ALERT = 0x01,
    CAPI_CONNECT = 0x02,
    CAPI_CONNECT_ACTIVE = 0x03,
    CAPI_DISCONNECT = 0x04,
    CAPI_LISTEN = 0x05,
    CAPI_INFO = 0x08,
    CAPI_SELECT_B_PROTOCOL = 0x41,
    CAPI_FACILITY = 0x80,
    CAPI_CONNECT_B3 = 0x82,
    CAPI_CONNECT_B3_ACTIVE = 0x83,
    CAPI_DISCONNECT_B3 = 0x84,
    CAPI_DATA_B3 = 0x86,
    CAPI_RESET_B3 = 0x87,
    CAPI_CONNECT_B3_T90_ACTIVE = 0x88,
    CAPI_MANUFACTURER = 0xFF,
};
enum : uint8_t { CAPI_REQ = 0x80, CAPI_CONF = 0x81, CAPI_IND = 0x82, CAPI_RESP = 0x83 };

// Command and subcommand as one word, command in the high byte.
constexpr uint16_t CapiCmd(uint8_t command, uint8_t sub) {
    return static_cast<uint16_t>(command << 8 | sub);
}

constexpr uint32_t CAPI_MSG_MAX = 4096;    // one message with its data
constexpr uint32_t CAPI_HEADER = 8;        // length, appl. id, command, subcommand, number
constexpr uint32_t CAPI_DATAB3_LEN = 22;   // DATA_B3 with its 32-bit data field
constexpr uint32_t CAPI_DATAB3_LEN64 = 30; // the same with the 64-bit data field

inline uint16_t rd16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void wr16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void wr32(uint8_t* p, uint32_t v) {
    wr16(p, v);
    wr16(p + 2, v >> 16);
}

inline uint16_t MsgLen(const uint8_t* m) {
    return rd16(m);
}
inline uint16_t MsgCmd(const uint8_t* m) {
    return CapiCmd(m[4], m[5]);
}
inline uint16_t MsgNr(const uint8_t* m) {
    return rd16(m + 6);
}
inline uint32_t MsgAddr(const uint8_t* m) {
    return rd32(m + 8);
} // controller, PLCI or NCCI

// Data of a DATA_B3 message: the 64-bit field when the message carries it.
const uint8_t* DataB3Ptr(const uint8_t* m);
void SetDataB3Ptr(uint8_t* m, const uint8_t* data); // the message must be 30 bytes long

// A struct parameter at pos, or null when the message ends before it or the
// struct would reach past the message's end.
const uint8_t* get_struct(const uint8_t* msg, const uint8_t* pos);
// The parameter after the struct at pos, under the same check.
const uint8_t* skip_struct(const uint8_t* msg, const uint8_t* pos);

// A message being filled: header first, then the parameters in order.
class CapiMsg {
  public:
    CapiMsg(uint16_t appid, uint8_t command, uint8_t sub, uint16_t number);
    CapiMsg& w8(uint32_t v);
    CapiMsg& w16(uint32_t v);
    CapiMsg& w32(uint32_t v);
    CapiMsg& w64(uint64_t v);
    // A struct given as length byte and contents; null gives an empty one.
    CapiMsg& st(const uint8_t* s);
    uint8_t* Done(); // sets the total length
    size_t Size() const { return m_n; }

  private:
    uint8_t m_b[1024];
    size_t m_n = CAPI_HEADER;
};

// ---------------------------------------------------------------- access layer

class CAPIifgen {
  public:
    virtual ~CAPIifgen();
    virtual uint32_t LoadCAPI(const char* devices) = 0;
    virtual void FreeCAPI() = 0;
    virtual int capi2_register(uint16_t msgbuf, uint16_t connections, uint16_t blocks,
                               uint16_t blocksize, const char* name) = 0;
    virtual int capi2_get_manufacturer(char* buffer) = 0;                     // 64 bytes
    virtual int capi2_get_profile(uint16_t controller, uint8_t* profile) = 0; // 64 bytes
    virtual uint32_t capi2_release(int appid) = 0;
    virtual uint32_t capi2_put_message(int appid, const uint8_t* msg) = 0;
    virtual uint32_t capi2_get_message(int appid, uint8_t** out, uint8_t* msgbuf, uint8_t* data,
                                       uint32_t datasize) = 0;
    // 0 when a message may be waiting (or a wake-up was asked for).
    virtual uint32_t capi2_waitmessage(int appid) = 0;
    // After a failed get: the connection is still in step, the next frame
    // can be read (the failed one was consumed whole).
    virtual bool InStep() const { return false; }
};

uint32_t LoadCAPI(const char* devices);
void FreeCAPI();
int capi2_register(uint16_t msgbuf, uint16_t connections, uint16_t blocks, uint16_t blocksize,
                   const char* name);
int capi2_get_manufacturer(char* buffer);
int capi2_get_profile(uint16_t controller, uint8_t* profile);
uint32_t capi2_release(int appid);
uint32_t capi2_put_message(int appid, const uint8_t* msg);
uint32_t capi2_get_message(int appid, uint8_t** out, uint8_t* msgbuf, uint8_t* data,
                           uint32_t datasize);
uint32_t capi2_waitmessage(int appid);
bool capi2_in_step();
// Ends a waitmessage in progress (the dispatcher is being stopped).
void capi2_wakeup();
uint16_t get_messid();
void reset_messid(uint16_t value); // for the tests of the numbering

// The remote framing's parser, on any readable and writable descriptor.
struct RemoteFrameResult {
    uint32_t info; // 0 or 0x1107 (0x1104 when nothing arrived in time)
    bool in_step;  // a failed frame was consumed whole
};
RemoteFrameResult RemoteReadFrame(int fd, uint8_t* msgbuf, uint8_t* data, uint32_t datasize,
                                  uint32_t timeout_ms);

// ---------------------------------------------------------------- builders

extern int g_appid;

uint32_t capi2_listen_req(uint32_t controller, uint32_t infomask, uint32_t cipmask,
                          uint32_t cipmask2, const uint8_t* calling, const uint8_t* callingsub);
uint32_t capi2_alert_req(uint32_t plci, const uint8_t* addinfo);
uint16_t capi2_connect_req(uint32_t controller, uint16_t cip, const uint8_t* called,
                           const uint8_t* calling, const uint8_t* calledsub,
                           const uint8_t* callingsub, const uint8_t* bproto, const uint8_t* bc,
                           const uint8_t* llc, const uint8_t* hlc, const uint8_t* addinfo,
                           uint32_t* result);
uint32_t capi2_connect_resp(uint16_t nr, uint32_t plci, uint16_t reject, const uint8_t* bproto,
                            const uint8_t* connected, const uint8_t* connectedsub,
                            const uint8_t* llc, const uint8_t* addinfo);
uint32_t capi2_connectactive_resp(uint16_t nr, uint32_t plci);
uint32_t capi2_info_resp(uint16_t nr, uint32_t plci);
uint32_t capi2_disconnect_req(uint32_t plci, const uint8_t* addinfo);
uint32_t capi2_disconnect_resp(uint16_t nr, uint32_t plci);
uint32_t capi2_selectb_req(uint32_t plci, const uint8_t* bproto);
uint32_t capi2_facility_req(uint32_t addr, uint16_t selector, const uint8_t* param);
uint32_t capi2_facility_resp(uint16_t nr, uint32_t addr, uint16_t selector, const uint8_t* param);
uint32_t capi2_connectb3_req(uint32_t plci, const uint8_t* ncpi);
uint32_t capi2_connectb3_resp(uint16_t nr, uint32_t ncci, uint16_t reject, const uint8_t* ncpi);
uint32_t capi2_connectb3active_resp(uint16_t nr, uint32_t ncci);
uint32_t capi2_connectb3t90active_resp(uint16_t nr, uint32_t ncci);
uint32_t capi2_disconnectb3_req(uint32_t ncci, const uint8_t* ncpi);
uint32_t capi2_disconnectb3_resp(uint16_t nr, uint32_t ncci);
uint32_t capi2_resetb3_resp(uint16_t nr, uint32_t ncci);
uint32_t capi2_datab3_req(uint32_t ncci, const uint8_t* data, uint16_t length, uint16_t handle,
                          uint16_t flags);
uint32_t capi2_datab3_resp(uint16_t nr, uint32_t ncci, uint16_t handle);

// ---------------------------------------------------------------- driver settings

extern tagDRIVERCONF g_conf;
extern uint16_t g_CardType;
extern char g_szManufacturer[64];
extern uint16_t g_wControllers;
extern uint16_t g_Index2Controller[32];
extern uint16_t g_Channel2Controller[120];
extern uint16_t g_wChannels;
extern int g_bCanSelect, g_bSyncBlocks, g_bCanExtend, g_bCanPSTNSMS;
extern uint16_t g_wBlockSize, g_wMaxBBlocks, g_wBlocksAhead;
extern volatile int g_bPendingExit;

// Special parameters.
extern int sp_ecm, sp_b9600, sp_dblnr, sp_ulaw, sp_iraw, sp_sfb3d;
extern uint16_t sp_contr, sp_cip, sp_ba, sp_bb, sp_bs, sp_dto, sp_smst10, sp_speed;
extern uint8_t sp_si;
extern char *sp_nk, *sp_smsc1, *sp_smsc2, *sp_smsc3, *sp_smsc4, *sp_ip, *sp_np, *sp_me;

const char* ReasonName(uint16_t value);

// SMS in the fixed network: the centres smsc1 and smsc2 name unless the
// line sets its own, and the calling numbers under which the network
// presents these two centres when they call.
constexpr char kSmsc1Default[] = "0193010";
constexpr char kSmsc2Default[] = "09003266900";
constexpr char kSmsc1Network[] = "019301000";
constexpr char kSmsc2Network[] = "090032669";
