// The RFC layer against hostile peers and odd saprfc.ini files: every bad
// answer ends RfcReceive with 1 or 3 and a reason, within the time-out.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "saprfc.h"
#include "saprfc_ini.h"
#include "sim/simproc.h"

namespace {

// Shifts the high byte out first, so the order on the wire doesn't depend on the host: 255 becomes
// the bytes 0, 0, 0, 255.
std::string u32(uint32_t v) {
    char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return std::string(b, 4);
}
std::string str(const std::string& s) {
    return u32(static_cast<uint32_t>(s.size())) + s;
}
// The length counts the kind byte but not itself: frame('K', "") is a length of 1 followed by K,
// five bytes in all.
std::string frame(char kind, const std::string& body) {
    return u32(static_cast<uint32_t>(body.size() + 1)) + kind + body;
}

bool read_frame(int fd) {
    char h[4];
    if (recv(fd, h, 4, MSG_WAITALL) != 4) return false;
    // The uint8_t casts keep bytes above 127 from being sign-extended and spoiling the length.
    uint32_t n = uint32_t(uint8_t(h[0])) << 24 | uint32_t(uint8_t(h[1])) << 16 |
                 uint32_t(uint8_t(h[2])) << 8 | uint8_t(h[3]);
    std::string b(n, '\0');
    return recv(fd, b.data(), n, MSG_WAITALL) == static_cast<ssize_t>(n);
}

// A peer that takes the logon and the call, then answers with `answer`
// bytes and, unless asked to stay, closes.
struct Peer {
    std::string dir = sim::make_temp_dir();
    int port = sim::free_port_base(1);
    int lfd = -1;
    std::thread t;
    // The socket listens before the constructor returns, so a client may connect at once even if
    // the thread hasn't reached accept yet. The thread takes its own copy of the answer, because
    // the argument may be a temporary that is gone before it is sent.
    Peer(const std::string& answer, bool stay_silent = false) {
        lfd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        listen(lfd, 4);
        t = std::thread([this, answer, stay_silent] {
            int fd = accept(lfd, nullptr, nullptr);
            if (fd < 0) return;
            if (read_frame(fd)) {
                std::string k = frame('K', "");
                // MSG_NOSIGNAL matters because the client may have hung up already; a SIGPIPE
                // would end the whole test program.
                send(fd, k.data(), k.size(), MSG_NOSIGNAL);
                if (read_frame(fd)) {
                    send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                    // Longer than both the client's 1 s time-out and the 3.5 s the test allows, so
                    // a client that merely waits for the close is caught.
                    if (stay_silent) std::this_thread::sleep_for(std::chrono::seconds(4));
                }
            }
            close(fd);
        });
        std::ofstream(dir + "/saprfc.ini")
            << "DEST=TST\nTYPE=A\nGWHOST=127.0.0.1\nGWSERV=" << port << "\n";
        // The variable belongs to the whole process, so a new Peer redirects every later logon;
        // use one Peer at a time.
        setenv("RFC_INI", (dir + "/saprfc.ini").c_str(), 1);
    }
    ~Peer() {
        // Wakes a thread still blocked in accept when no client came; otherwise the join below
        // would wait for ever. The join must come before the members go, since the thread uses
        // this object.
        shutdown(lfd, SHUT_RDWR);
        close(lfd);
        t.join();
        sim::remove_tree(dir);
    }
};

// Logs on, calls, answers RfcReceive's result and the error text.
int exchange(std::string* text, std::string* name = nullptr) {
    RFC_OPTIONS o{};
    o.destination = "TST";
    o.mode = RFC_MODE_PARAMETER;
    o.client = "000";
    o.user = "U";
    o.password = "P";
    RFC_HANDLE h = RfcOpen(&o);
    if (!h) return -1;
    ITAB_H it = ItCreate("LINES", 255, 0, 0);
    ItAppLine(it);
    // No counts are passed with these lists; an entry with a null name ends each.
    RFC_PARAMETER none[] = {{nullptr, 0, 0, 0, nullptr}};
    RFC_TABLE tables[] = {{"LINES", 5, 0, 0, it, 0}, {nullptr, 0, 0, 0, nullptr, 0}};
    int rc = RfcCall(h, "F", none, tables);
    if (rc == 0) {
        char* ex = nullptr;
        rc = RfcReceive(h, none, tables, &ex);
        if (ex && name) *name = ex;
    }
    // Fetched before RfcClose, so that the text belongs to the call and not to the clean-up.
    RFC_ERROR_INFO_EX e{};
    RfcLastErrorEx(&e);
    *text = std::string(e.key) + ": " + e.message;
    RfcClose(h);
    ItDelete(it);
    return rc;
}

TEST(RfcPeer, BadAnswersEndTheCall) {
    setenv("QX_RFC_TIMEOUT", "1", 1);
    // Announces five lines of 255 bytes, 1275 in all, but carries only the five bytes of "short".
    std::string table_body = u32(0) + u32(1) + str("LINES") + u32(255) + u32(5) + "short";
    // The reason is matched as a part of the error text, so wording around it may change. In the
    // truncated case the full frame has 13 bytes; six are sent, so the length says 9 and only 2
    // follow before the close.
    struct Case {
        const char* what;
        std::string bytes;
        bool silent;
        int rc;
        const char* reason;
    } cases[] = {
        {"truncated frame", frame('A', u32(0) + u32(0)).substr(0, 6), false, 1, "closed"},
        {"oversized frame", u32(0x7fffffff) + "A", false, 1, "out of range"},
        {"lines past the frame's end", frame('A', table_body), false, 1, "malformed"},
        {"10000-byte exception name", frame('X', str(std::string(10000, 'E'))), false, 1,
         "malformed"},
        {"close in the middle of a table",
         u32(2000) + "A" + u32(0) + u32(1) + str("LINES") + u32(255) + u32(7) + "abc", false, 1,
         "closed"},
        {"silence", "", true, 1, "within 1 s"},
        {"unknown kind", frame('Z', ""), false, 1, "unknown frame kind"},
    };
    for (const Case& c : cases) {
        Peer p(c.bytes, c.silent);
        std::string text;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(exchange(&text), c.rc) << c.what;
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Measured before the Peer is destroyed, as its destructor waits for the silent thread to
        // finish.
        EXPECT_LT(s, 3.5) << c.what;
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
    }
    // Later tests in the same process would otherwise inherit the short time-out.
    unsetenv("QX_RFC_TIMEOUT");
}

TEST(RfcPeer, ExceptionsAndAnswersReachTheCaller) {
    {
        Peer p(frame('X', str("ERR_ORIG_NOT_FOUND")));
        std::string text, name;
        EXPECT_EQ(exchange(&text, &name), RFC_EXCEPTION);
        EXPECT_EQ(name, "ERR_ORIG_NOT_FOUND");
    }
    {
        Peer p(frame('S', str("FUNCTION_NOT_FOUND") + str(std::string(5000, 'm'))));
        std::string text, name;
        EXPECT_EQ(exchange(&text, &name), RFC_SYS_EXCEPTION);
        EXPECT_EQ(name, "FUNCTION_NOT_FOUND");
        // The limits are the key and message arrays less their closing NUL, plus the ": " that
        // exchange puts between them; the 5000-byte message has to be cut to fit.
        EXPECT_LE(text.size(), 32u + 2 + 512);
    }
    {
        Peer p(frame('A', u32(0) + u32(0)));
        std::string text;
        EXPECT_EQ(exchange(&text), RFC_OK) << text;
    }
}

TEST(RfcIni, SectionChoiceAndBadLines) {
    std::string dir = sim::make_temp_dir();
    std::string path = dir + "/saprfc.ini";
    std::string many;
    for (int i = 0; i < 230; ++i)
        many += "K" + std::to_string(i) + "=v\n";
    std::ofstream(path, std::ios::binary)
        << "no equals sign here\n"
        << "DEST=PRD\nTYPE=R\nPROGID=SRV\nGWHOST=h1\nGWSERV=sapgw01\n"
        << "DEST=PRD\nTYPE=A\nASHOST=as\nGWHOST=gw\nGWSERV=sapgw99\n"
        << "DEST=LNG\nTYPE=A\nASHOST=as\n"
        << std::string(1100, 'x') << "=1\nGWSERV=3300\n"
        << "DEST=NUL\nTYPE=A\nASHOST=a" << std::string("\0b", 2) << "\nGWSERV=12\n"
        << "DEST=MANY\nTYPE=A\n"
        << many << "GWSERV=1\n";
    saprfc::IniSection s;
    // The first PRD section has TYPE=R, so this search must pass over it and take the second,
    // where GWHOST also wins over ASHOST.
    ASSERT_TRUE(saprfc::find_section(path, "PRD", false, s));
    EXPECT_EQ(s.host(), "gw");
    EXPECT_EQ(s.port(), 3399);
    // Lower case on purpose: destinations are compared without regard to case.
    ASSERT_TRUE(saprfc::find_section(path, "prd", true, s));
    EXPECT_EQ(s.get("PROGID"), "SRV");
    EXPECT_EQ(s.port(), 3301);
    ASSERT_TRUE(saprfc::find_section(path, "LNG", false, s));
    EXPECT_EQ(s.host(), "as");
    // The 1102-byte line before GWSERV is cut to 1023 bytes and loses its "=", so it is skipped
    // whole and its tail isn't taken for a new line.
    EXPECT_EQ(s.port(), 3300);
    ASSERT_TRUE(saprfc::find_section(path, "NUL", false, s));
    EXPECT_EQ(s.host(), "a");
    EXPECT_EQ(s.port(), 12);
    ASSERT_TRUE(saprfc::find_section(path, "MANY", false, s));
    // DEST, TYPE and K0 to K207 fill the 210 places.
    EXPECT_EQ(s.keys.size(), 210u);
    EXPECT_EQ(s.port(), -1); // the 233rd entry is past the limit
    EXPECT_FALSE(saprfc::find_section(path, "NONE", false, s));
    EXPECT_FALSE(saprfc::find_section(dir + "/missing", "PRD", false, s));
    sim::remove_tree(dir);
}

TEST(RfcTables, LinesStayWhereTheyAre) {
    ITAB_H t = ItCreate("T", 10, 0, 0);
    char* first = static_cast<char*>(ItAppLine(t));
    memcpy(first, "0123456789", 10);
    for (int i = 0; i < 1000; ++i)
        ItAppLine(t);
    EXPECT_EQ(ItFill(t), 1001u);
    // The address must survive a thousand further appends, because callers write through the
    // pointer ItAppLine gave them.
    EXPECT_EQ(ItGetLine(t, 1), first);
    EXPECT_EQ(std::string(static_cast<char*>(ItGetLine(t, 1)), 10), "0123456789");
    // Lines are numbered from 1, so both 0 and one past the fill give null.
    EXPECT_EQ(ItGetLine(t, 0), nullptr);
    EXPECT_EQ(ItGetLine(t, 1002), nullptr);
    EXPECT_EQ(ItFree(t), 0);
    // ItFree empties the table but leaves the handle usable; ItDelete ends it.
    EXPECT_EQ(ItFill(t), 0u);
    EXPECT_EQ(ItDelete(t), 0);
    EXPECT_EQ(ItCreate("Z", 0, 0, 0), nullptr);
}

} // namespace
