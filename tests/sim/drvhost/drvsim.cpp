#include "drvsim.h"

#include <cstdlib>
#include <cstring>

#include "qxtrace.h"

namespace drvsim {

MemPageStream::MemPageStream(std::vector<Page> pages, uint32_t read_chunk)
    : m_pages(std::move(pages)), m_reading(true), m_chunk(read_chunk) {}

uint32_t MemPageStream::LastPage(int* last, tagQXPAGEHEAD* head) {
    if (!m_reading) return QXERR_PS_NOTRESETED;
    if (m_next >= m_pages.size()) {
        *last = 1;
        m_current = -1;
        return 0;
    }
    *last = 0;
    *head = m_pages[m_next].head;
    m_current = static_cast<long>(m_next++);
    m_pos = 0;
    return 0;
}

uint32_t MemPageStream::Read(void* buffer, uint32_t length, uint32_t* count) {
    if (count) *count = 0;
    if (!m_reading) return QXERR_PS_NOTRESETED;
    if (m_current < 0) return QXERR_PS_EOP;
    const auto& b = m_pages[static_cast<size_t>(m_current)].bytes;
    size_t n = b.size() - m_pos;
    if (n > length) n = length;
    if (m_chunk && n > m_chunk) n = m_chunk;
    if (n == 0) return QXERR_PS_EOP;
    std::memcpy(buffer, b.data() + m_pos, n);
    m_pos += n;
    if (count) *count = static_cast<uint32_t>(n);
    return 0;
}

uint32_t MemPageStream::NextPage(tagQXPAGEHEAD* head) {
    if (m_reading) return QXERR_PS_RESETED;
    m_pages.push_back(Page{*head, {}});
    return 0;
}

uint32_t MemPageStream::Write(const void* buffer, uint32_t length, uint32_t* count) {
    if (count) *count = 0;
    if (m_reading) return QXERR_PS_RESETED;
    if (m_pages.empty()) return QXERR_FAILED;
    const auto* p = static_cast<const uint8_t*>(buffer);
    m_pages.back().bytes.insert(m_pages.back().bytes.end(), p, p + length);
    if (count) *count = length;
    return 0;
}

uint32_t MemPageStream::FlushPage() {
    return m_reading ? QXERR_PS_RESETED : 0;
}

uint32_t MemPageStream::Seek(int32_t, int, uint32_t*) {
    return QXERR_NOTIMPL;
}

uint32_t MemPageStream::Reset() {
    m_reading = true;
    m_next = 0;
    m_current = -1;
    return 0;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bytes->clear();
    uint8_t buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        bytes->insert(bytes->end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::string tmp = path + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) return false;
    // No bytes write nothing (and an empty buffer may have no address).
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    ok = (std::fclose(f) == 0) && ok;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool PageFromFile(const std::string& path, int32_t kind, int fine, Page* page) {
    *page = Page{};
    page->head.dwKind = kind;
    page->head.dwFine = fine;
    return ReadFile(path, &page->bytes);
}

uint32_t ReadAllPages(QXPageStream* stream, std::vector<Page>* pages) {
    pages->clear();
    for (;;) {
        Page p;
        int last = 0;
        uint32_t rc = stream->LastPage(&last, &p.head);
        if (rc != 0) return rc;
        if (last) return 0;
        uint8_t buf[4096];
        for (;;) {
            uint32_t n = 0;
            rc = stream->Read(buf, sizeof(buf), &n);
            p.bytes.insert(p.bytes.end(), buf, buf + n);
            if (rc == QXERR_PS_EOP) break;
            if (rc != 0) return rc;
        }
        pages->push_back(std::move(p));
    }
}

// ---------------------------------------------------------------- session

namespace {
thread_local std::string t_line;

const char* base_name(const char* file) {
    const char* s = std::strrchr(file, '/');
    if (s == nullptr) s = std::strrchr(file, '\\');
    return s ? s + 1 : file;
}

std::string tag(uint16_t channel) {
    if (channel == QXTRACE_GENERAL) return "--";
    if (channel == QXTRACE_HW) return "HW";
    char b[8];
    std::snprintf(b, sizeof(b), "%02d", channel);
    return b;
}
} // namespace

std::string StdioSession::Format(const char* format, va_list args) {
    char buf[4096];
    std::vsnprintf(buf, sizeof(buf), format, args);
    return buf;
}

void StdioSession::Put(const std::string& s) {
    t_line += s;
    size_t nl;
    while ((nl = t_line.find('\n')) != std::string::npos) {
        std::string line = t_line.substr(0, nl + 1);
        t_line.erase(0, nl + 1);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_text += line;
        if (m_out) {
            std::fwrite(line.data(), 1, line.size(), m_out);
            std::fflush(m_out);
        }
    }
}

int StdioSession::Trace(const char* file, int line, int level, uint16_t channel, const char* format,
                        ...) {
    if (level > m_level) return level;
    char prefix[300];
    if (file)
        std::snprintf(prefix, sizeof(prefix), "[%s]%1d [%s,%d] ", tag(channel).c_str(), level,
                      base_name(file), line);
    else
        std::snprintf(prefix, sizeof(prefix), "[%s]%1d ", tag(channel).c_str(), level);
    va_list args;
    va_start(args, format);
    std::string s = prefix + Format(format, args);
    va_end(args);
    Put(s);
    return static_cast<int>(s.size());
}

int StdioSession::TraceCont(const char*, int, int level, uint16_t, const char* format, ...) {
    if (level > m_level) return level;
    va_list args;
    va_start(args, format);
    std::string s = Format(format, args);
    va_end(args);
    Put(s);
    return static_cast<int>(s.size());
}

char* StdioSession::GetErrorText(uint32_t code, char* buffer, uint32_t length) {
    return ErrorText(code, buffer, length);
}

void StdioSession::TraceLock(int, uint16_t) {
    m_mutex.lock();
}
void StdioSession::TraceUnlock(int, uint16_t) {
    m_mutex.unlock();
}

std::string StdioSession::Text() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_text;
}

void StdioSession::Log(int severity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = Format(format, args);
    va_end(args);
    Put("log " + std::to_string(severity) + " " + s + (s.empty() || s.back() != '\n' ? "\n" : ""));
}

uint32_t StdioSession::GetRcvObj(QXJob**) {
    return QXERR_NOTIMPL;
}
uint32_t StdioSession::GetSndObj(QXJob**) {
    return QXERR_NOTIMPL;
}

uint32_t StdioSession::Panic(uint32_t code, int restart) {
    char text[2048];
    ErrorText(code, text, sizeof(text));
    Trace(nullptr, 0, 0, QXTRACE_GENERAL, "DRIVER PANIC! (%s)\n", text);
    Put("panic " + std::to_string(restart) + "\n");
    std::fflush(nullptr);
    // A test host has nothing to re-create: it ends either way.
    std::_Exit(restart ? 3 : 2);
}

int StdioSession::Can(uint32_t bit, const char* name) {
    if (!(wanted & bit)) return 0;
    if (offered & bit) return 1;
    Trace(nullptr, 0, 0, QXTRACE_GENERAL, "%s requested but not supported.\n", name);
    // Code 0 would read as a normal end: a missing service is a failure.
    return static_cast<int>(Panic(QXERR_FAILED, 0));
}

} // namespace drvsim
