// The SAP send parameters of one document and one receiver (SendParm).
// sap_inbound stores them with every job it makes, sap_outbound reads them
// back to report the job's outcome: the 5,004 bytes are a stored format,
// written and read by explicit offsets (little-endian 32- and 16-bit
// integers, texts ended by a zero byte within their width, holes zero).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kSendParmSize = 5004;

struct SendParm {
    short sende_prio;
    short errstat;     // the job's error state when read back
    short repetitions; // repetitions made
    int32_t send_time; // earliest sending time, seconds
    int32_t creation_time;
    int32_t night;
    int32_t reserved; // -1 after start-up
    int32_t receiver_index; // from 1
    int32_t maxrecips;
    int32_t job;
    char version[31];
    char comm_id[256];
    char descr[965];
    char sender[1216];
    char sender_name[1216];
    char receiver_nr[31];
    char receiver_addr[1216];
    char destination[31];
};

// The record as stored.
void sendparm_encode(const SendParm& p, unsigned char out[kSendParmSize]);
// The record from its stored bytes; every text ends within its width.
void sendparm_decode(const unsigned char in[kSendParmSize], SendParm* p);
// The record after start-up: priority -1, counters 0, the reserved count
// -1, every text one blank, the destination (up to 30 characters).
void sendparm_reset(SendParm* p, const char* destination);

extern SendParm SendParmIn;  // filled by the intake, stored by gw_putpage
extern SendParm SendParmOut; // read back by gw_getpage
