// The shared channel plumbing of the line drivers.
#include "linechannel.h"

#include <cstring>
#include <ctime>

#include "qxtrace.h"

LineChannel::LineChannel() {
    m_mutex = OSMutexCreate();
}

LineChannel::~LineChannel() {
    if (m_mutex != nullptr) OSMutexDestroy(m_mutex);
}

uint32_t QueuedLineChannel::Now() {
    return static_cast<uint32_t>(std::time(nullptr));
}

uint32_t LineChannel::TrySend(QXJob* job) {
    uint32_t rc = 0;
    _TT scope("TrySend", m_nr, &rc);
    OSMutexEnter(m_mutex);
    if (m_state == QXCS_IDLE) {
        m_job = job;
        m_state = QXCS_RESERVED;
    } else {
        rc = QXERR_CH_BUSY;
    }
    OSMutexLeave(m_mutex);
    return rc;
}

QXCHANSTATE LineChannel::GetState() {
    OSMutexEnter(m_mutex);
    QXCHANSTATE s = m_state;
    OSMutexLeave(m_mutex);
    return s;
}

uint32_t LineChannel::GetRemoteID(tagQXTELID* id) {
    uint32_t rc = 0;
    _TT scope("GetRemoteID", m_nr, &rc);
    *id = m_remote;
    return rc;
}

uint32_t LineChannel::GetConnectionTime(uint32_t* seconds) {
    uint32_t rc = 0;
    _TT scope("GetConnectionTime", m_nr, &rc);
    if (m_connect == 0 || m_disconnect == 0) return rc = QXERR_FAILED;
    *seconds = m_disconnect - m_connect;
    return rc;
}

uint32_t QueuedLineChannel::GetEvent(uint32_t timeout_ms, tagQXEVENT* event) {
    uint32_t rc = 0;
    _TT scope("GetEvent", m_nr, &rc);
    if (m_next < m_queued) {
        *event = m_events[m_next++];
        if (m_next == m_queued) m_next = m_queued = 0;
        return rc;
    }
    OSSleepMS(timeout_ms);
    event->type = QXEV_TIMEOUT;
    return rc;
}

uint32_t QueuedLineChannel::AcceptCall() {
    uint32_t rc = 0;
    _TT scope("AcceptCall", m_nr, &rc);
    m_connected = 1;
    m_connect = Now();
    m_disconnect = 0;
    return rc;
}

void QueuedLineChannel::ResetInfo() {
    _TV scope("ResetInfo", m_nr);
    m_connect = m_disconnect = 0;
    m_queued = m_next = 0;
    std::memset(&m_charge, 0, sizeof(m_charge));
    std::memset(&m_remote, 0, sizeof(m_remote));
}
