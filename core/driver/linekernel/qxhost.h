// The driver host: loads a line's driver library, checks its interface
// version, lets it allocate the channels, starts and stops them and offers
// a job to an idle channel.  It is also the service object the driver gets:
// the trace services and error texts are supplied here, the services that
// need the line's configuration by Session.
#pragma once

#include <cstdint>

#include "os/os.h"
#include "qxchannel.h"
#include "qxdriver.h"

class QXSessionHost : public QXSession {
  public:
    QXSessionHost();
    ~QXSessionHost() override;

    // path: the library without its ".so"; conf: the line's configuration.
    uint32_t Create(const char* path, tagDRIVERCONF* conf);
    uint32_t StartChannels();
    void StopChannels();
    uint32_t TrySend(QXJob* job);
    uint16_t CountIdle();
    uint16_t CountDead();

    int Trace(const char* file, int line, int level, uint16_t channel, const char* format,
              ...) override;
    int TraceCont(const char* file, int line, int level, uint16_t channel, const char* format,
                  ...) override;
    char* GetErrorText(uint32_t code, char* buffer, uint32_t length) override;
    void TraceLock(int level, uint16_t channel) override;
    void TraceUnlock(int level, uint16_t channel) override;

    const tagDRIVERINFO& DriverInfo() const { return m_info; }
    uint16_t ChannelCount() const { return m_count; }
    QXChannel* Channel(uint16_t nr) const {
        return m_channels != nullptr && nr < m_count ? m_channels[nr] : nullptr;
    }

    PFN_ConvertRcvToQXStream m_ConvertFaxRcvToQXStream = nullptr;
    PFN_ConvertRcvToQXStream m_ConvertVoiceRcvToQXStream = nullptr;
    PFN_ConvertRcvToQXStream m_ConvertVideoRcvToQXStream = nullptr;

  protected:
    tagDRIVERINFO m_info{};
    uint16_t m_count = 0;

  private:
    void* Resolve(const char* name, uint32_t* rc);

    PFN_InitDriverInfo m_InitDriverInfo = nullptr;
    PFN_InitDriver m_InitDriver = nullptr;
    PFN_ExitDriver m_ExitDriver = nullptr;
    PFN_NotifyExit m_NotifyExit = nullptr;
    PFN_AllocChannel m_AllocChannel = nullptr;
    PFN_GetErrorName m_GetErrorName = nullptr;
    OSMODULE m_module = nullptr;
    char m_dll[300] = "<no dll>";
    QXChannel** m_channels = nullptr;
};
