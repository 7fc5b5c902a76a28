// The runs of SendSMS: one message sent, or the incoming messages
// collected, and the files the program leaves behind.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qxtrace.h"
#include "smchannel.h"

extern char** environ;

int RunProgram(const std::vector<std::string>& args, const char* out_path, int* status) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int err = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (err != 0) return err;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) return errno;
    if (WIFEXITED(st))
        *status = static_cast<signed char>(WEXITSTATUS(st));
    else
        *status = -1;
    return 0;
}

namespace {

std::string Joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

// The line's end as read: "\n", "\r\n" or nothing.
void Chop(char* line) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
}

} // namespace

uint32_t SMChannel::SendSMS(QXPageStream* stream) {
    uint32_t rc = 0;
    _TT scope("SendSMS", m_nr, &rc);
    char text[161] = "";
    int p = 0;
    bool replaced = false;
    int last = 0;
    tagQXPAGEHEAD head{};
    if ((rc = stream->LastPage(&last, &head)) != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    while (!last) {
        for (;;) {
            unsigned char c = 0;
            uint32_t n = 0;
            uint32_t r = stream->Read(&c, 1, &n);
            if (r == QXERR_PS_EOP) break;
            if (r != 0) {
                QXTRACE(QXTL_ERROR, m_nr, "Read() failed: %s\n", ErrObj(r).GetStr());
                return rc = r;
            }
            if (n == 0) continue;
            if (c >= 0x20) {
                if (p == 160) {
                    QXTRACE(QXTL_ERROR, m_nr, "Message too long.\n");
                    QXTRACE(QXTL_CALL, m_nr, "len=%d, '%s'\n", p, text);
                    return rc = QXERR_CLASS_HW;
                }
                text[p++] = static_cast<char>(c);
                replaced = false;
            } else if (p < 160 && !replaced) {
                QXTRACE(QXTL_INFO, m_nr, "char <%d> replaced by ' ', pos=%d\n", c, p + 1);
                text[p++] = ' ';
                replaced = true;
            } else {
                QXTRACE(QXTL_INFO, m_nr, "char <%d> ignored, pos=%d\n", c, p);
            }
            text[p] = 0;
        }
        if ((rc = stream->LastPage(&last, &head)) != 0) {
            QXTRACE(QXTL_ERROR, m_nr, "LastPage() failed: %s\n", ErrObj(rc).GetStr());
            return rc;
        }
    }
    if (p > 0 && text[p - 1] == ' ') text[--p] = 0;
    QXTRACE(QXTL_CALL, m_nr, "len=%d, '%s'\n", p, text);

    OSUnlink(m_szLog);
    std::vector<std::string> args{Program(), std::string("-c") + m_szConfig};
    if (sp_provider != nullptr) args.push_back(std::string("-p") + sp_provider);
    args.push_back(m_Number);
    args.push_back(text);
    QXTRACE(QXTL_CALL, m_nr, "sms-command: \"%s\"\n", Joined(args).c_str());
    int status = 0;
    int err = RunProgram(args, "/dev/null", &status);
    if (err != 0) {
        rc = QXSysError(err);
        QXTRACE(QXTL_ERROR, m_nr, "cannot start %s: %s\n", args[0].c_str(), ErrObj(rc).GetStr());
        return rc;
    }
    QXTRACE(QXTL_INFO, m_nr, "sendsms returned %d\n", status);
    rc = SendResult(status);
    OSUnlink(m_szLog);
    return rc;
}

uint32_t SMChannel::SendResult(int status) {
    uint32_t rc = 0;
    if (status >= 1) {
        FILE* log = std::fopen(m_szLog, "r");
        if (log == nullptr) {
            QXTRACE(QXTL_ERROR, m_nr, "Logfile fopen(%s) failed!\n", m_szLog);
            return rc;
        }
        uint32_t units = 1;
        char line[512];
        while (std::fgets(line, sizeof(line), log) != nullptr) {
            const char* c = std::strstr(line, "charge information:");
            if (c != nullptr) units = static_cast<uint32_t>(std::strtoul(c + 19, nullptr, 10));
        }
        std::fclose(log);
        m_charge = {1, 0, units};
        if (units == 0) QXTRACE(QXTL_ERROR, m_nr, "no charge info from sendsms in %s\n", m_szLog);
        return rc;
    }
    FILE* log = std::fopen(m_szLog, "r");
    if (log == nullptr) {
        QXTRACE(QXTL_ERROR, m_nr, "fopen(%s) failed!\n", m_szLog);
        return QXERR_CLASS_HW | (static_cast<uint32_t>(-status) & 0x0FFFFFFF);
    }
    // A run that failed and says nothing about it is no success: the
    // message goes back to the queue for another try.
    bool reported = false;
    char line[512];
    while (std::fgets(line, sizeof(line), log) != nullptr) {
        QXTRACE(QXTL_CALL, m_nr, "%s", line);
        const char* e = std::strstr(line, "ERR=");
        if (e != nullptr) {
            if (std::strlen(e) < 5) {
                QXTRACE(QXTL_ERROR, m_nr, "error reading ERR-code from file %s !\n", m_szLog);
            } else {
                int number = status;
                std::sscanf(e + 4, "%d", &number);
                reported = true;
                QXTRACE(QXTL_INFO, m_nr, "sendsms reported error %d\n", number);
                uint32_t n = static_cast<uint32_t>(-number);
                QXTRACE(QXTL_ERROR, m_nr, "%s\n", ErrObj(QXERR_CLASS_HW | (n & 0x0FFFFFFF)).GetStr());
                switch (n) {
                case 2: case 3: case 4: case 5: case 6: rc = QXERR_CH_HWPROBLEM; break;
                case 8: case 34: rc = QXERR_RE_BUSY; break;
                case 9: rc = QXERR_CH_PANIC; break;
                case 11: break;
                case 15: rc = QXERR_RE_REJECTED; break;
                case 23: case 25: rc = QXERR_CH_NOTCONNECTED; break;
                default: rc = QXERR_CLASS_HW | (n & 0x0FFFFFFF); break;
                }
            }
        }
        if (std::strstr(line, "as unsent") != nullptr) {
            // SendSMS keeps the message for a try of its own; the queue
            // tries again, so the kept copy goes and nothing leaves twice.
            reported = true;
            rc = QXERR_TR_ERROR;
            char* open = std::strrchr(line, '(');
            char* close = open != nullptr ? std::strrchr(open, ')') : nullptr;
            std::string provider = close != nullptr ? std::string(open + 1, close) : "";
            QXTRACE(QXTL_CALL, m_nr, "Provider = '%s'\n", provider.c_str());
            if (!SafePathName(provider.c_str())) {
                QXTRACE(QXTL_ERROR, m_nr, "provider '%s' not usable in a file name\n",
                        provider.c_str());
                break;
            }
            std::string store = Directory() + "/unsent/" + provider;
            std::string idx = store + "/SendSMS.idx";
            FILE* f = std::fopen(idx.c_str(), "r");
            if (f == nullptr) {
                QXTRACE(QXTL_ERROR, m_nr, "File fopen(%s) failed!\n", idx.c_str());
                break;
            }
            int kept = -1;
            int got = std::fscanf(f, "%d", &kept);
            std::fclose(f);
            if (got == 1 && kept >= 0) {
                char bad[32];
                std::snprintf(bad, sizeof(bad), "/bad%07d", kept);
                std::string path = store + bad;
                OSUnlink(path.c_str());
                QXTRACE(QXTL_INFO, m_nr, "File '%s' deleted\n", path.c_str());
            }
            break;
        }
    }
    std::fclose(log);
    if (!reported) rc = QXERR_TR_ERROR;
    return rc;
}

int SMChannel::PollMessages(uint32_t interval_ms) {
    _TV scope("PollMessages", m_nr);
    if (m_wRecMsgNum >= 1) {
        QXTRACE(QXTL_INFO, m_nr, "-------> m_wRecMsgNum: %d\n", m_wRecMsgNum);
        return 1;
    }
    if (m_pollSet) {
        if (QXDrvElapsedMS(m_pollStart) >= interval_ms) m_pollSet = 0;
        Pause(1000);
        return 0;
    }
    m_pollSet = 1;
    m_pollStart = OSGetMSTimer();
    if (MakeConfig() != 0) {
        QXTRACE(QXTL_ERROR, m_nr, "MakeConfig failed!\n");
        Pause(1000);
        return 0;
    }
    OSUnlink(m_szLog);
    std::vector<std::string> args{Program(), std::string("-c") + m_szConfig, "-aRECEIVE"};
    QXTRACE(QXTL_CALL, m_nr, "sms-command: \"%s\"\n", Joined(args).c_str());
    int status = 0;
    int err = RunProgram(args, "/dev/null", &status);
    if (err != 0 || status < 0) {
        QXTRACE(QXTL_ERROR, m_nr, "receive run of %s failed, status %d%s%s\n", args[0].c_str(),
                err != 0 ? -1 : status, err != 0 ? ": " : "", err != 0 ? std::strerror(err) : "");
        Pause(30000);
        return 0;
    }
    Pause(1000);
    FILE* log = std::fopen(m_szLog, "r");
    if (log == nullptr) {
        QXTRACE(QXTL_ERROR, m_nr, "fopen(%s) failed!\n", m_szLog);
        return 0;
    }
    std::memset(m_msg, 0, sizeof(m_msg));
    int count = 0;
    char line[512];
    const std::string dir = Directory();
    while (std::fgets(line, sizeof(line), log) != nullptr) {
        const char* saved = std::strstr(line, "saved to file");
        const char* rec = saved != nullptr ? std::strstr(saved, "received") : nullptr;
        if (rec != nullptr) {
            if (m_wRecMsgNum >= 50) {
                // The table is full: the files not read wait for a later run.
                QXTRACE(QXTL_WARN, m_nr, "message table full, further messages left\n");
                break;
            }
            rec += 8;
            while (*rec == ' ' || *rec == '\t') ++rec;
            std::string name = rec;
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
            if (!SafePathName(name.c_str())) {
                QXTRACE(QXTL_ERROR, m_nr, "message file '%s' refused\n", name.c_str());
                continue;
            }
            std::string path = dir + "/" + name;
            FILE* f = std::fopen(path.c_str(), "r");
            if (f == nullptr) {
                QXTRACE(QXTL_ERROR, m_nr, "fopen(%s) failed!\n", path.c_str());
                std::fclose(log);
                return m_wRecMsgNum > 0 ? 1 : 0;
            }
            SMMessage& m = m_msg[m_wRecMsgNum];
            std::memset(&m, 0, sizeof(m));
            char fl[512];
            while (std::fgets(fl, sizeof(fl), f) != nullptr) {
                Chop(fl);
                const char* o = std::strstr(fl, "ORIGINATINGADDR=");
                if (o != nullptr) {
                    // The number field holds 22 characters.
                    const char* nr = std::strlen(fl) > 16 ? fl + 16 : "";
                    size_t len = std::strlen(nr);
                    if (len > sizeof(m.number) - 1) len = sizeof(m.number) - 1;
                    std::memcpy(m.number, nr, len);
                    m.number[len] = 0;
                    m.numberLen = static_cast<uint32_t>(len);
                    QXTRACE(QXTL_INFO, m_nr, "Number '%s', Length=%d\n", m.number, m.numberLen);
                    continue;
                }
                if (std::strstr(fl, "SMS=") == nullptr && std::strstr(fl, "XMS=") == nullptr)
                    continue;
                uint32_t len = 0;
                for (const char* s = std::strlen(fl) > 4 ? fl + 4 : ""; *s; ++s) {
                    if (len == 160) {
                        QXTRACE(QXTL_ERROR, m_nr, "Message too long\n");
                        break;
                    }
                    if (*s == '\\') {
                        if (s[1] == 'n')
                            m.text[len++] = '\n';
                        else if (s[1] == 'r')
                            m.text[len++] = '\r';
                        else
                            QXTRACE(QXTL_ERROR, m_nr, "wrong char in Message\n");
                        if (s[1] == 0) break;
                        ++s;
                    } else {
                        m.text[len++] = *s;
                    }
                }
                m.text[len] = 0;
                m.textLen = len;
                QXTRACE(QXTL_INFO, m_nr, "Length=%d, Msg:\n", len);
                QXTRACE(QXTL_INFO, m_nr, "'%s'\n", m.text);
                ++m_wRecMsgNum;
                ++count;
                break;
            }
            std::fclose(f);
            QXTRACE(QXTL_INFO, m_nr, "File deleted: '%s'\n", path.c_str());
            OSUnlink(path.c_str());
            continue;
        }
        const char* e = std::strstr(line, "ERR=");
        if (e != nullptr) {
            if (std::strlen(e) > 4) {
                int number = status;
                std::sscanf(e + 4, "%d", &number);
                QXTRACE(QXTL_INFO, m_nr, "sendsms reported error %d, %s", number, e + 4);
            } else {
                QXTRACE(QXTL_INFO, m_nr, "sendsms reported unknown error\n");
            }
            break;
        }
    }
    std::fclose(log);
    if (count > 0) {
        QXTRACE(QXTL_INFO, m_nr, "number of received messages=%d, sys=%d\n", count, status);
        return 1;
    }
    return 0;
}
