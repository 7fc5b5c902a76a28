// The pages of a stored document, read from the sigma server beside the
// document's alpha.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>

#include "proto/sigma.h"
#include "qxstream.h"

class SIGMARdStream : public QXPageStream {
  public:
    // pot: 0 send, 1 receive, 2 pool.  Fax code types 0 (fine) and 1
    // (normal) are read page by page on demand; the other kinds are copied
    // into temporary page files first.
    SIGMARdStream(const char* host, int32_t faxid, int16_t pot, uint16_t code);
    ~SIGMARdStream() override;

    uint32_t Create();

    uint32_t LastPage(int* last, tagQXPAGEHEAD* head) override;
    uint32_t Read(void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t NextPage(tagQXPAGEHEAD* head) override;
    uint32_t Write(const void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t FlushPage() override;
    uint32_t Seek(int32_t offset, int origin, uint32_t* position) override;
    uint32_t Reset() override;
    uint16_t GetPageCount() override;

  private:
    uint32_t CreateSigma();
    uint32_t CreateFile();
    uint32_t CopyPages(const s_get_inf_o& inf);
    uint32_t LastPageSigma(int* last, tagQXPAGEHEAD* head);
    uint32_t ReadSigma(void* buffer, uint32_t length, uint32_t* count);
    uint32_t ClosePage();
    uint32_t RpcFailure(const char* name);

    char m_host[64] = {};
    int32_t m_faxid;
    int16_t m_pot;
    uint16_t m_code;
    int m_fileMode;
    int m_index = 0;
    int m_count = 0;
    int m_flags[1000] = {};
    TMPStream* m_tmp = nullptr;
    CLIENT* m_client = nullptr;
    s_handle m_handle{};
    int m_open = 0;
};
