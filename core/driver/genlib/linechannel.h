// The plumbing a line driver's channel class shares with the others: the
// channel state under its mutex, the job reserved by TrySend, the remote id
// and the connection times; QueuedLineChannel adds the charge and the queue
// of events the line side hands out through GetEvent.  A driver derives its
// channel from one of them and keeps to itself what its line does
// differently.
#pragma once

#include <cstdint>

#include "os/os.h"
#include "qxchannel.h"

class LineChannel : public QXChannel {
  public:
    LineChannel();
    ~LineChannel();

    uint16_t GetNr() override { return m_nr; }
    // Reserves an idle channel for the job; QXERR_CH_BUSY otherwise.
    uint32_t TrySend(QXJob* job) override;
    QXCHANSTATE GetState() override;
    uint32_t GetRemoteID(tagQXTELID* id) override;
    // The seconds between connect and disconnect; QXERR_FAILED before both.
    uint32_t GetConnectionTime(uint32_t* seconds) override;

  protected:
    uint16_t m_nr = 0;
    QXCHANSTATE m_state = QXCS_STOPPED;
    OSMUTEX m_mutex = nullptr;
    QXJob* m_job = nullptr;
    tagQXTELID m_remote{};
    // Connect and disconnect in wall-clock seconds, 0 while not yet known.
    uint32_t m_connect = 0;
    uint32_t m_disconnect = 0;
};

// A channel whose line side has no events of its own to wait for: the
// driver queues what it learns and GetEvent hands it out in order.
class QueuedLineChannel : public LineChannel {
  public:
    // The next queued event, else a timeout after timeout_ms.
    uint32_t GetEvent(uint32_t timeout_ms, tagQXEVENT* event) override;
    uint32_t AcceptCall() override;

  protected:
    static uint32_t Now();
    // Forgets the times, charge, remote id and queued events of the last call.
    void ResetInfo();

    static constexpr uint16_t kEvents = 128;

    int m_connected = 0;
    tagQXCHARGE m_charge{};
    tagQXEVENT m_events[kEvents]{};
    uint16_t m_queued = 0;
    uint16_t m_next = 0;
};
