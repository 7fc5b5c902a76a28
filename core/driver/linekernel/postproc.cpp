// The post-processor of a received document.  Fax pages are decoded (and
// searched for bar codes when the line is set up for it) and stored as
// compressed page bitmaps; voice and video become a picture page with the
// recording beside it; SMS are kept as they came; telex is made into pages
// by conv_text.  The control file is written last and commits the set.
#include "postproc.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "lktrace.h"
#include "qxtrace.h"
#include "rcvjob.h"
#include "rcvstreams.h"
#include "sendstreams.h"
#include "session.h"
#include "stdenv/ctlfile.h"
#include "stdenv/pagelist.h"

extern char** environ;

namespace {

constexpr uint16_t GD = QXTRACE_GENERAL;

template <size_t N> void copy(char (&to)[N], const char* from) {
    std::snprintf(to, N, "%s", from != nullptr ? from : "");
}

void post_thread(void* self) {
    static_cast<PostProcessor*>(self)->PostProcess();
}

// A bar code's digits as text: each pair d1 d2 is the character
// 10 * d1 + d2 + 32.
std::string barcode_text(const char* digits) {
    std::string text;
    for (size_t i = 0; digits[i] != '\0' && digits[i + 1] != '\0'; i += 2)
        text += static_cast<char>(10 * (digits[i] - '0') + (digits[i + 1] - '0') + 32);
    return text;
}

// Kind bits of line 6 of the control file.
unsigned long kind_bits(short nettype) {
    switch (nettype) {
    case kNetFax: return 0;
    case kNetTelex: return 0x80;
    case kNetVoice: return 0x100;
    case kNetVideo: return 0x200;
    case kNetSms: return 0x400;
    default: LKTRACE(1, GD, "unknown netttype %d\n", int(nettype)); return 0;
    }
}

} // namespace

Bitmap* VoicePicture() {
    Bitmap* bm = bm_CreateBitmap(1728, 173);
    if (bm == nullptr) return nullptr;
    // A handset lying on its side, opening to the right: the handle is a
    // half ring, ear and mouth piece are blocks at its two ends.
    const int cx = 793, cy = 84, outer = 64, inner = 44;
    for (int y = 19; y <= 148; y++)
        for (int x = 729; x <= 860; x++) {
            int dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
            bool handle = x <= cx && d2 <= outer * outer && d2 >= inner * inner;
            bool piece = x >= cx - 4 && (y <= 46 || y >= 122);
            if (handle || piece) bm_SetTrustedPixelinLine(bm_row(bm, y), x);
        }
    return bm;
}

PostProcessor::PostProcessor(Session* session, uint16_t job, uint32_t gamma, QXPageStream* stream,
                             short nettype, uint32_t errstat, const tagQXTELID& remote,
                             const char* called, time_t start, long duration, const char* host,
                             const char* user)
    : m_session(session), m_nr(job), m_gamma(gamma), m_stream(stream), m_nettype(nettype),
      m_errstat(errstat), m_remote(remote), m_start(start), m_duration(duration) {
    copy(m_called, called);
    copy(m_host, host);
    copy(m_user, user);
}

PostProcessor::~PostProcessor() {
    delete m_stream;
    if (m_log != nullptr) std::fclose(m_log);
}

uint32_t PostProcessor::Create() {
    uint32_t rc = 0;
    LKSCOPE("Create", m_nr, &rc);
    if (m_gamma == 0 && (rc = m_session->uniquenr(&m_gamma)) != 0) {
        LKTRACE(0, m_nr, "uniquenr() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    OSTHREAD t = OSThreadCreate(post_thread, 0, this, 1);
    if (t == nullptr) {
        rc = QXSysError(OSErrorGet());
        LKTRACE(0, m_nr, "OSThreadCreate() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    OSThreadSetPriority(t, 2);
    OSThreadDestroy(t);
    return rc;
}

std::string PostProcessor::SetPath(const char* ext) const {
    char path[400];
    std::snprintf(path, sizeof path, "%s/gamma/s/%lx.%s", m_session->Root(),
                  static_cast<unsigned long>(m_gamma), ext);
    return path;
}

void PostProcessor::LogLine(const char* format, ...) {
    if (m_log == nullptr) return;
    va_list a;
    va_start(a, format);
    std::vfprintf(m_log, format, a);
    va_end(a);
}

uint32_t PostProcessor::NewPageFile(int page, char letter, FILE** file) {
    char ext[16];
    std::snprintf(ext, sizeof ext, "%d%c", page, letter);
    std::string path = SetPath(ext);
    *file = std::fopen(path.c_str(), "wb");
    if (*file == nullptr) {
        uint32_t rc = QXSysError(errno);
        LKTRACE(0, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    m_files.push_back(path);
    return 0;
}

// The first page of a stream: *last set when there is none.
uint32_t PostProcessor::FirstPage(QXPageStream* s, int* last, tagQXPAGEHEAD* head) {
    tagQXPAGEHEAD h{};
    uint32_t rc = s->LastPage(last, head != nullptr ? head : &h);
    if (rc != 0) LKTRACE(0, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

// The page's bytes in blocks of 1024 into the file; *end: the code that
// ended the page (the end of the page, or with stop_at_judgement the
// decoder's judgement of it).
uint32_t PostProcessor::CopyPage(QXPageStream* from, FILE* to, bool stop_at_judgement,
                                 uint32_t* end) {
    unsigned char block[1024];
    for (;;) {
        uint32_t got = 0;
        uint32_t rc = from->Read(block, sizeof block, &got);
        if (got > 0 && std::fwrite(block, 1, got, to) != got) {
            uint32_t e = QXSysError(errno);
            LKTRACE(0, m_nr, "fwrite(%ld) failed: %s\n", long(got), ErrObj(e).GetStr());
            return e;
        }
        if (rc == 0) continue;
        bool judged = rc == QXERR_PS_CORRUPTED || rc == QXERR_PS_BADG3;
        if (rc == QXERR_PS_EOP || (stop_at_judgement && judged)) {
            *end = rc;
            if (std::fflush(to) != 0) {
                uint32_t e = QXSysError(errno);
                LKTRACE(0, m_nr, "fwrite() failed: %s\n", ErrObj(e).GetStr());
                return e;
            }
            return 0;
        }
        LKTRACE(0, m_nr, "Read() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
}

// The blocks of the converters' hand-overs: the chain runs after the call,
// off the line, so large blocks keep the thread round trips per page few.
constexpr uint32_t kChainBlock = 1 << 16;

// The driver's converted stream, decoded (and searched for bar codes) and
// compressed by the receive chain's stream.
uint32_t PostProcessor::FaxChain(MH2LZWRdStream** chain) {
    uint32_t rc = 0;
    QXPageStream* converted = nullptr;
    if (m_session->m_ConvertFaxRcvToQXStream == nullptr) {
        rc = QXERR_NOTIMPL;
    } else {
        rc = m_session->m_ConvertFaxRcvToQXStream(m_stream, &converted);
        m_stream = nullptr; // the converted stream has it now
    }
    if (rc != 0 || converted == nullptr) {
        if (rc == 0) rc = QXERR_FAILED;
        LKTRACE(0, m_nr, "ConvertFaxRcvToQXStream() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    const uint32_t flags = m_session->DriverInfo().dwExtra;
    auto* stored = new MH2LZWRdStream(converted, kChainBlock, 4096, OS_INFINITE, flags,
                                      m_session->UseBarcode());
    stored->SetNr(m_nr);
    *chain = stored;
    if ((rc = stored->Create()) != 0)
        LKTRACE(0, m_nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
    return rc;
}

uint32_t PostProcessor::Fax() {
    LKTRACE(2, m_nr, "processing fax..\n");
    MH2LZWRdStream* chain = nullptr;
    uint32_t rc = FaxChain(&chain);
    int last = 0;
    tagQXPAGEHEAD head{};
    if (rc == 0) rc = chain->LastPage(&last, &head);
    if (rc == QXERR_PS_EOP) {
        LKTRACE(1, m_nr, "first page is corrupted.\n");
        rc = 0;
        last = 1;
    } else if (rc != 0 && chain != nullptr) {
        LKTRACE(0, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
    }
    while (rc == 0 && !last) {
        int code_type = head.dwFine != 0 ? 0 : 1;
        ++m_pages;
        FILE* file = nullptr;
        uint32_t end = 0;
        rc = NewPageFile(m_pages, static_cast<char>('a' + code_type), &file);
        if (rc == 0) {
            rc = CopyPage(chain, file, true, &end);
            if (std::fclose(file) != 0 && rc == 0) rc = QXSysError(errno);
        }
        // The bar codes were searched beside the decoding: they are known
        // now, and go to the log before anything else about the page.
        chain->PageBarcodes(head.szBarcode);
        if (m_barcode[0] == '\0' && head.szBarcode[0][0] != '\0') {
            std::snprintf(m_barcode, sizeof m_barcode, "%.27s", head.szBarcode[0]);
            LKTRACE(2, m_nr, "BARCODE: <%s>\n", m_barcode);
        }
        for (const auto& code : head.szBarcode)
            if (code[0] != '\0') {
                char digits[28];
                std::snprintf(digits, sizeof digits, "%.27s", code);
                LogLine("BARCODE: %s (%s)\n", digits, barcode_text(digits).c_str());
            }
        if (rc != 0) break;
        if (end == QXERR_PS_CORRUPTED) {
            // An empty page is dropped; the pages after it are kept and
            // numbered on.
            LogLine("page %hu is corrupted. (empty)\n", m_pages);
            OSUnlink(m_files.back().c_str());
            m_files.pop_back();
            --m_pages;
            if (m_errstat == 0) m_errstat = QXERR_PS_CORRUPTED;
        } else {
            m_entries.push_back(1u << code_type);
            if (end == QXERR_PS_BADG3) {
                if (m_errstat == 0) m_errstat = QXERR_PS_BADG3;
                LogLine("page %hu is corrupted. (g3)\n", m_pages);
            }
        }
        head = tagQXPAGEHEAD{};
        rc = chain->LastPage(&last, &head);
        if (rc == QXERR_PS_EOP) {
            LogLine("page %hu is corrupted.\n", static_cast<uint16_t>(m_pages + 1));
            rc = 0;
            break;
        }
        if (rc != 0) LKTRACE(0, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
    }
    delete chain;
    return rc;
}

uint32_t PostProcessor::VoiceOrVideo() {
    const bool voice = m_nettype == kNetVoice;
    LKTRACE(2, m_nr, voice ? "processing voice..\n" : "processing video..\n");
    const char* name = voice ? "ConvertVoiceRcvToQXStream" : "ConvertVideoRcvToQXStream";
    PFN_ConvertRcvToQXStream convert =
        voice ? m_session->m_ConvertVoiceRcvToQXStream : m_session->m_ConvertVideoRcvToQXStream;
    QXPageStream* converted = nullptr;
    uint32_t rc = convert != nullptr ? convert(m_stream, &converted) : QXERR_NOTIMPL;
    if (convert != nullptr) m_stream = nullptr;
    if (rc == 0 && converted == nullptr) rc = QXERR_FAILED;
    if (rc != 0) {
        LKTRACE(0, m_nr, "%s() failed: %s\n", name, ErrObj(rc).GetStr());
        return rc;
    }
    m_stream = converted;

    FILE* file = nullptr;
    if ((rc = NewPageFile(1, 'a', &file)) != 0) return rc;
    Bitmap* picture = VoicePicture();
    CompBitmap* packed = nullptr;
    if (picture == nullptr) {
        rc = QXSysError(ENOMEM);
        LKTRACE(0, m_nr, "bm_CreateBitmap() failed: %s\n", ErrObj(rc).GetStr());
    } else {
        OSMutexEnter(CompressionMutex());
        packed = bm_CreateCompBitmapFromBitmap(picture);
        OSMutexLeave(CompressionMutex());
        if (packed == nullptr) {
            rc = QXSysError(ENOMEM);
            LKTRACE(0, m_nr, "bm_CreateCompBitmap() failed: %s\n", ErrObj(rc).GetStr());
        } else if (std::fwrite(packed->data, 1, static_cast<size_t>(packed->length), file) !=
                   static_cast<size_t>(packed->length)) {
            rc = QXSysError(errno);
            LKTRACE(0, m_nr, "fwrite() failed: %s\n", ErrObj(rc).GetStr());
        }
    }
    bm_DeleteCompBitmap(packed);
    bm_DeleteBitmap(picture);
    if (std::fclose(file) != 0 && rc == 0) rc = QXSysError(errno);
    if (rc != 0) return rc;

    int last = 0;
    tagQXPAGEHEAD head{};
    if ((rc = FirstPage(m_stream, &last, &head)) != 0) return rc;
    if (last) {
        // No recording: the picture alone, and no page counted.
        m_entries.push_back(1);
        return 0;
    }
    ++m_pages;
    if ((rc = NewPageFile(1, voice ? 'o' : 'p', &file)) != 0) return rc;
    tagQXPAGEHEAD stored{};
    PageHeadToFile(&head, &stored);
    uint32_t end = 0;
    if (std::fwrite(&stored, 1, sizeof stored, file) != sizeof stored) {
        rc = QXSysError(errno);
        LKTRACE(0, m_nr, "fwrite() failed: %s\n", ErrObj(rc).GetStr());
    } else {
        rc = CopyPage(m_stream, file, false, &end);
    }
    if (std::fclose(file) != 0 && rc == 0) rc = QXSysError(errno);
    if (rc == 0) m_entries.push_back(voice ? 0x4001u : 0x8001u);
    return rc;
}

uint32_t PostProcessor::Telex() {
    LKTRACE(2, m_nr, "processing telex..\n");
    int last = 0;
    uint32_t rc = FirstPage(m_stream, &last, nullptr);
    if (rc != 0) return rc;
    char text_file[64];
    std::snprintf(text_file, sizeof text_file, "receive/tlx%lx", static_cast<unsigned long>(m_gamma));
    if (!last) {
        ++m_pages;
        FILE* file = std::fopen(text_file, "wb");
        if (file == nullptr) {
            rc = QXSysError(errno);
            LKTRACE(0, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
        uint32_t end = 0;
        rc = CopyPage(m_stream, file, false, &end);
        if (std::fclose(file) != 0 && rc == 0) rc = QXSysError(errno);
        if (rc != 0) {
            OSUnlink(text_file);
            return rc;
        }
    }
    // The converter writes the telex as pages and page list of this set;
    // it is started without a shell, the text on its standard input.
    char number[16];
    std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(m_gamma));
    char* argv[] = {const_cast<char*>("conv_text"), const_cast<char*>("-telex"),
                    const_cast<char*>("-gammanr"), number, nullptr};
    LKTRACE(2, m_nr, "processing 'conv_text -telex -gammanr %s < %s'\n", number, text_file);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, text_file, O_RDONLY, 0);
    pid_t pid = 0;
    int status = 0;
    int err = posix_spawnp(&pid, "conv_text", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err == 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (err != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        LKTRACE(2, m_nr, "Error in system call\n");
    OSUnlink(text_file);

    std::string inf = SetPath("inf");
    struct stat st {};
    if (stat(inf.c_str(), &st) != 0) {
        rc = QXSysError(errno);
        LKTRACE(0, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    m_pages = static_cast<uint16_t>(st.st_size / 4);
    LKTRACE(2, m_nr, "Pages from inf-file : %d\n", int(m_pages));
    return 0;
}

uint32_t PostProcessor::Sms() {
    LKTRACE(2, m_nr, "processing sms..\n");
    int last = 0;
    uint32_t rc = FirstPage(m_stream, &last, nullptr);
    if (rc != 0) return rc;
    if (last) return 0;
    ++m_pages;
    FILE* file = nullptr;
    if ((rc = NewPageFile(1, 'q', &file)) != 0) return rc;
    uint32_t end = 0;
    rc = CopyPage(m_stream, file, false, &end);
    if (std::fclose(file) != 0 && rc == 0) rc = QXSysError(errno);
    if (rc == 0) m_entries.push_back(0x10000);
    return rc;
}

// The page list, then the control file that commits the set.
uint32_t PostProcessor::Finish() {
    uint32_t rc = 0;
    std::string inf = SetPath("inf");
    if (m_nettype != kNetTelex) {
        int ok = 0;
        write_inf(inf.c_str(), m_entries.data(), static_cast<int>(m_entries.size()), &ok);
        if (!ok) {
            rc = QXSysError(errno != 0 ? errno : EIO);
            LKTRACE(0, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
    }
    if (m_pages == 0) {
        LKTRACE(2, GD, "0 page incoming fax discarded.\n");
        m_session->Log(1, "0 page incoming fax discarded.");
        m_discard = true; // nothing to deliver: the set goes
        return 0;
    }
    CtlWriter w;
    ctl_write_head(&w, CtlHead{m_host, "alpha", ""});
    w.line("empfang");
    CtlReceive r;
    r.userid = m_user;
    r.status = kind_bits(m_nettype);
    r.errstat = m_errstat != 0 ? 7 : 5;
    r.pages = static_cast<short>(m_nettype == kNetVoice ? 1 : m_pages);
    r.sender = m_remote.szStationID[0] != '\0' ? m_remote.szStationID : m_remote.szNumber;
    r.duration = static_cast<short>(m_duration);
    r.route = m_called[0] != '\0' ? m_called : m_session->Line().lineid;
    r.time = static_cast<unsigned long>(m_start);
    r.has_barcode = m_barcode[0] != '\0';
    r.barcode = m_barcode;
    ctl_write_receive(&w, r);
    if (m_errstat != 0) {
        char text[512];
        ErrorText(m_errstat, text, sizeof text);
        LogLine("%s\n", text);
    }
    int closed = std::fclose(m_log);
    m_log = nullptr;
    char id[16];
    std::snprintf(id, sizeof id, "%lx", static_cast<unsigned long>(m_gamma));
    std::string dir = std::string(m_session->Root()) + "/gamma/s";
    if (closed != 0 || !ctl_commit(dir, id, std::string(id) + ".___", w.text)) {
        rc = QXSysError(errno != 0 ? errno : EIO);
        LKTRACE(0, m_nr, "OSRename() failed: %s\n", ErrObj(rc).GetStr());
    }
    return rc;
}

void PostProcessor::PostProcess() {
    uint32_t rc = 0;
    {
        LKSCOPE("PostProcess", m_nr, &rc);
        m_session->IncPostProcessors();
        std::string log = SetPath("log");
        if ((rc = m_stream->Reset()) != 0) {
            LKTRACE(0, m_nr, "Reset() failed: %s\n", ErrObj(rc).GetStr());
        } else if ((m_log = std::fopen(log.c_str(), "a")) == nullptr) {
            rc = QXSysError(errno);
            LKTRACE(0, m_nr, "fopen() failed: %s\n", ErrObj(rc).GetStr());
        } else {
            switch (m_nettype) {
            case kNetFax: rc = Fax(); break;
            case kNetVoice:
            case kNetVideo: rc = VoiceOrVideo(); break;
            case kNetTelex: rc = Telex(); break;
            case kNetSms: rc = Sms(); break;
            default:
                LKTRACE(0, m_nr, "UNSUPPORTED netttype %d\n", int(m_nettype));
                rc = QXERR_FAILED;
                break;
            }
            if (rc == 0) rc = Finish();
        }
        delete m_stream;
        m_stream = nullptr;
        if (rc != 0 || m_discard) {
            // A set that is not committed leaves nothing behind.
            if (m_log != nullptr) std::fclose(m_log);
            m_log = nullptr;
            OSUnlink(log.c_str());
            OSUnlink(SetPath("inf").c_str());
            for (const std::string& f : m_files)
                OSUnlink(f.c_str());
        }
        m_session->DecPostProcessors();
    }
    delete this;
}
