#include "sendparm.h"

#include <cstring>
#include <initializer_list>

SendParm SendParmIn{};
SendParm SendParmOut{};

namespace {

// Offsets of the stored record.
enum : size_t {
    kPrio = 0,
    kErrstat = 2,
    kRepetitions = 4,
    kSendTime = 8,
    kCreationTime = 12,
    kNight = 16,
    kReserved = 20,
    kReceiverIndex = 24,
    kMaxrecips = 28,
    kReserved2 = 32,
    kJob = 36,
    kVersion = 40,
    kCommId = 71,
    kDescr = 327,
    kSender = 1292,
    kSenderName = 2508,
    kReceiverNr = 3724,
    kReceiverAddr = 3755,
    kDestination = 4971,
};
static_assert(kCommId == kVersion + sizeof SendParm::version);
static_assert(kDescr == kCommId + sizeof SendParm::comm_id);
static_assert(kSender == kDescr + sizeof SendParm::descr);
static_assert(kSenderName == kSender + sizeof SendParm::sender);
static_assert(kReceiverNr == kSenderName + sizeof SendParm::sender_name);
static_assert(kReceiverAddr == kReceiverNr + sizeof SendParm::receiver_nr);
static_assert(kDestination == kReceiverAddr + sizeof SendParm::receiver_addr);
static_assert(kDestination + sizeof SendParm::destination + 2 == kSendParmSize);

void put(unsigned char* out, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t get(const unsigned char* in, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return v;
}
template <size_t N> void put_text(unsigned char* out, size_t at, const char (&text)[N]) {
    size_t n = strnlen(text, N - 1);
    memcpy(out + at, text, n);
}
template <size_t N> void get_text(const unsigned char* in, size_t at, char (&text)[N]) {
    size_t n = strnlen(reinterpret_cast<const char*>(in + at), N - 1);
    memcpy(text, in + at, n);
    memset(text + n, 0, N - n);
}

} // namespace

void sendparm_encode(const SendParm& p, unsigned char out[kSendParmSize]) {
    memset(out, 0, kSendParmSize);
    put(out, kPrio, static_cast<uint16_t>(p.sende_prio), 2);
    put(out, kErrstat, static_cast<uint16_t>(p.errstat), 2);
    put(out, kRepetitions, static_cast<uint16_t>(p.repetitions), 2);
    put(out, kSendTime, static_cast<uint32_t>(p.send_time), 4);
    put(out, kCreationTime, static_cast<uint32_t>(p.creation_time), 4);
    put(out, kNight, static_cast<uint32_t>(p.night), 4);
    put(out, kReserved, static_cast<uint32_t>(p.reserved), 4);
    put(out, kReceiverIndex, static_cast<uint32_t>(p.receiver_index), 4);
    put(out, kMaxrecips, static_cast<uint32_t>(p.maxrecips), 4);
    put(out, kJob, static_cast<uint32_t>(p.job), 4);
    put_text(out, kVersion, p.version);
    put_text(out, kCommId, p.comm_id);
    put_text(out, kDescr, p.descr);
    put_text(out, kSender, p.sender);
    put_text(out, kSenderName, p.sender_name);
    put_text(out, kReceiverNr, p.receiver_nr);
    put_text(out, kReceiverAddr, p.receiver_addr);
    put_text(out, kDestination, p.destination);
}

void sendparm_decode(const unsigned char in[kSendParmSize], SendParm* p) {
    p->sende_prio = static_cast<short>(get(in, kPrio, 2));
    p->errstat = static_cast<short>(get(in, kErrstat, 2));
    p->repetitions = static_cast<short>(get(in, kRepetitions, 2));
    p->send_time = static_cast<int32_t>(get(in, kSendTime, 4));
    p->creation_time = static_cast<int32_t>(get(in, kCreationTime, 4));
    p->night = static_cast<int32_t>(get(in, kNight, 4));
    p->reserved = static_cast<int32_t>(get(in, kReserved, 4));
    p->receiver_index = static_cast<int32_t>(get(in, kReceiverIndex, 4));
    p->maxrecips = static_cast<int32_t>(get(in, kMaxrecips, 4));
    p->job = static_cast<int32_t>(get(in, kJob, 4));
    get_text(in, kVersion, p->version);
    get_text(in, kCommId, p->comm_id);
    get_text(in, kDescr, p->descr);
    get_text(in, kSender, p->sender);
    get_text(in, kSenderName, p->sender_name);
    get_text(in, kReceiverNr, p->receiver_nr);
    get_text(in, kReceiverAddr, p->receiver_addr);
    get_text(in, kDestination, p->destination);
}

void sendparm_reset(SendParm* p, const char* destination) {
    *p = SendParm{};
    p->sende_prio = -1;
    p->reserved = -1;
    for (char* t : {p->version, p->comm_id, p->descr, p->sender, p->sender_name, p->receiver_nr,
                    p->receiver_addr})
        t[0] = ' ';
    strncpy(p->destination, destination ? destination : "", 30);
}
