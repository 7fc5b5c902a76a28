// The post-processor of a received document: in a thread of its own it
// turns the received page stream into a transfer set in gamma/s (page
// files, page list, call log) and commits it with its "empfang" control
// file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "qxchannel.h"

class MH2LZWRdStream;

class Session;

class PostProcessor {
  public:
    PostProcessor(Session* session, uint16_t job, uint32_t gamma, QXPageStream* stream,
                  short nettype, uint32_t errstat, const tagQXTELID& remote, const char* called,
                  time_t start, long duration, const char* host, const char* user);
    ~PostProcessor();
    PostProcessor(const PostProcessor&) = delete;
    PostProcessor& operator=(const PostProcessor&) = delete;

    // Starts the thread, which then owns the object.
    uint32_t Create();
    // The thread body; deletes the object at its end.
    void PostProcess();

  private:
    uint32_t Fax();
    uint32_t FaxChain(MH2LZWRdStream** chain);
    uint32_t VoiceOrVideo();
    uint32_t Telex();
    uint32_t Sms();
    uint32_t Finish();
    uint32_t FirstPage(QXPageStream* s, int* last, tagQXPAGEHEAD* head);
    uint32_t CopyPage(QXPageStream* from, FILE* to, bool stop_at_judgement, uint32_t* end);
    uint32_t NewPageFile(int page, char letter, FILE** file);
    void LogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::string SetPath(const char* ext) const;

    Session* m_session;
    uint16_t m_nr;
    uint32_t m_gamma;
    QXPageStream* m_stream;
    short m_nettype;
    uint32_t m_errstat;
    tagQXTELID m_remote;
    char m_called[64] = {};
    time_t m_start;
    long m_duration;
    char m_host[36] = {};
    char m_user[11] = {};

    FILE* m_log = nullptr;
    std::vector<uint32_t> m_entries; // the page list
    std::vector<std::string> m_files; // page files written, removed unless committed
    uint16_t m_pages = 0;
    char m_barcode[28] = {};
    bool m_discard = false; // no page came: nothing is delivered
};

// The picture page of a voice or video message: a telephone handset in the
// middle of a 1728 x 173 line.  Null when memory is lacking.
Bitmap* VoicePicture();
