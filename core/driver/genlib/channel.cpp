// Default answers of the channel base: media operations a driver does not
// offer, neutral answers to the audio peer, the audio bridge and counters.
#include <cerrno>
#include <new>

#include "qxaudio.h"
#include "qxchannel.h"

QXChannel::QXChannel() {
    AccountReset();
}

QXChannel::~QXChannel() {
    AudioDisconnect();
}

uint32_t QXChannel::SendFax(tagQXFAXINFO*, QXPageStream*, int, int) {
    return QXERR_NOTIMPL;
}
uint32_t QXChannel::ReceiveFax(tagQXFAXINFO*, QXPageStream*, int) {
    return QXERR_NOTIMPL;
}
uint32_t QXChannel::SendTelex(QXPageStream*) {
    return QXERR_NOTIMPL;
}
uint32_t QXChannel::ReceiveTelex(QXPageStream*) {
    return QXERR_NOTIMPL;
}
uint32_t QXChannel::SendVoice(QXPageStream*, tagQXVOICECONFIG*) {
    return QXERR_NOTIMPL;
}
uint32_t QXChannel::ReceiveVoice(QXPageStream*, tagQXVOICECONFIG*) {
    return QXERR_NOTIMPL;
}
uint32_t QXChannel::AbortSendVoice() {
    return QXERR_NOTIMPL;
}
uint32_t QXChannel::AbortReceiveVoice() {
    return QXERR_NOTIMPL;
}
uint32_t QXChannel::SendVideo(QXPageStream*, tagQXVOICECONFIG*) {
    return QXERR_NOTIMPL;
}
uint32_t QXChannel::ReceiveVideo(QXPageStream*, tagQXVOICECONFIG*) {
    return QXERR_NOTIMPL;
}
uint32_t QXChannel::AbortSendVideo() {
    return QXERR_NOTIMPL;
}
uint32_t QXChannel::AbortReceiveVideo() {
    return QXERR_NOTIMPL;
}
uint32_t QXChannel::SendSMS(QXPageStream*) {
    return QXERR_NOTIMPL;
}
uint32_t QXChannel::ReceiveSMS(QXPageStream*) {
    return QXERR_NOTIMPL;
}

void QXChannel::OnQueryConfigReq() {
    if (m_pAudio) m_pAudio->queryconfig_conf(0, 0);
}
void QXChannel::OnAsrReq(int) {
    if (m_pAudio) m_pAudio->asrevent_conf();
}
void QXChannel::OnAudioDataReq(uint8_t kind, const uint8_t*, uint16_t) {
    if (m_pAudio) m_pAudio->audiodata_conf(kind);
}
void QXChannel::OnAudioDataResp(uint8_t) {}
void QXChannel::OnDisconnectResp() {}

uint32_t QXChannel::AudioConnect(int* port) {
    // One bridge per channel: an earlier one is closed, not left listening.
    AudioDisconnect();
    m_pAudio = new (std::nothrow) QXNetAudioServer(this);
    if (m_pAudio == nullptr) return QXSysError(ENOMEM);
    int p = 0;
    uint32_t rc = m_pAudio->Connect(&p);
    if (rc != 0) {
        // No listener remains after a failed connect.
        AudioDisconnect();
        return rc;
    }
    if (port) *port = p;
    return 0;
}

uint32_t QXChannel::AudioDisconnect() {
    if (m_pAudio != nullptr) {
        m_pAudio->Disconnect();
        delete m_pAudio;
        m_pAudio = nullptr;
    }
    return 0;
}
