// The RFC layer over TCP: frames, logon, registration, calls and answers,
// internal tables and installed structures.  See PROTOCOL.md.
#include "saprfc.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "saprfc_ini.h"

namespace {

// 64 MiB, applied to the length field of a frame, which counts the kind byte as well. Both
// send_frame and read_message hold to it, so a bad length field cannot ask for gigabytes of
// memory.
constexpr uint32_t kMaxFrame = 64u << 20;
constexpr size_t kMaxName = 128;

// One record for the whole process, not one per connection. Successful calls do not clear it, so
// it has a meaning only right after a failure.
RFC_ERROR_INFO_EX last_error{};
RFC_ERROR_HANDLER* error_hook = nullptr;

// The record is zeroed before the text is formatted, so no argument may point into last_error
// itself. Key and message are cut to the size of their fields.
void set_error(int group, const char* key, const char* fmt, ...) {
    last_error = RFC_ERROR_INFO_EX{};
    last_error.group = group;
    snprintf(last_error.key, sizeof last_error.key, "%s", key);
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(last_error.message, sizeof last_error.message, fmt, ap);
    va_end(ap);
}

// The hook gets a writable copy of the operation name. Callers set the error first, so the hook
// can already read it with RfcLastErrorEx.
void run_hook(const char* operation) {
    if (!error_hook) return;
    char text[64];
    snprintf(text, sizeof text, "%s", operation);
    error_hook(text);
}

// An internal table; ITAB_H is a pointer to it. Each line is its own allocation of leng bytes, so
// pointers handed out by ItAppLine and ItGetLine stay valid while the vector of lines grows.
struct Table {
    std::string name;
    unsigned leng;
    std::vector<std::unique_ptr<char[]>> lines;
};

// One parameter or table as it came in a frame.
struct WireRecord {
    std::string name, data;
};
struct WireTable {
    std::string name;
    uint32_t leng = 0, count = 0;
    std::string data;
};
struct Message {
    char kind = 0;
    std::string function; // CALL; key of SYSTEM; name of EXCEPTION
    std::string text;     // message of SYSTEM, text of ABORT
    std::vector<WireRecord> records;
    std::vector<WireTable> tables;
};

// The state behind one RFC_HANDLE. On the server side call keeps the last request while the
// handler runs, and have_call says whether it is still owed an answer. The exception buffer holds
// the name that RfcReceive hands out, so that pointer lives no longer than the connection.
struct Conn {
    int fd = -1;
    bool server = false;
    bool have_call = false; // a CALL waits for its answer
    Message call;
    FILE* trace = nullptr;
    char exception[kMaxName + 1] = "";
};

std::map<RFC_HANDLE, std::unique_ptr<Conn>> conns;
// Handles start at 1 because 0 means failure in RfcOpen and RfcAccept, and all connections in
// RfcAbort and RfcClose.
RFC_HANDLE next_handle = 1;

struct Function {
    RFC_FUNCTIONNAME* handler;
};
std::map<std::string, Function> functions;

struct Structure {
    std::string name;
    unsigned length;
};
std::vector<Structure> structures; // handle = index + 100

// The pointer stays owned by conns and dangles after drop, so look the handle up again after any
// code that may have closed it.
Conn* find(RFC_HANDLE h) {
    auto it = conns.find(h);
    return it == conns.end() ? nullptr : it->second.get();
}

void trace(Conn* c, const char* fmt, ...) {
    if (!c || !c->trace) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(c->trace, fmt, ap);
    va_end(ap);
    fputc('\n', c->trace);
    fflush(c->trace);
}

void drop(RFC_HANDLE h) {
    auto it = conns.find(h);
    if (it == conns.end()) return;
    if (it->second->fd >= 0) close(it->second->fd);
    if (it->second->trace) fclose(it->second->trace);
    conns.erase(it);
}

// An unset, empty, non-numeric, zero or negative value gives 120 seconds. The variable is read
// again at each call, so a change made with setenv takes effect at the next frame.
int timeout_seconds() {
    const char* v = getenv("QX_RFC_TIMEOUT");
    long s = v && *v ? strtol(v, nullptr, 10) : 120;
    return s > 0 ? static_cast<int>(s) : 120;
}

// The monotonic clock keeps deadlines right when the system time is set forward or back.
double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Reads exactly n bytes before the deadline (< 0: none).
bool read_all(int fd, char* p, size_t n, double deadline) {
    while (n > 0) {
        int wait = -1;
        if (deadline >= 0) {
            double left = deadline - now();
            if (left <= 0) {
                set_error(1, "RFC_ERROR_TIMEOUT", "no answer from the partner within %d s",
                          timeout_seconds());
                return false;
            }
            // Rounded up by a millisecond: with 0.4 ms left the cast gives 0, and poll would
            // return at once and spin until the deadline passed.
            wait = static_cast<int>(left * 1000) + 1;
        }
        pollfd pf{fd, POLLIN, 0};
        int r = poll(&pf, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            set_error(1, "RFC_ERROR_COMMUNICATION", "poll: %s", strerror(errno));
            return false;
        }
        // Poll ran out of time; the check at the top of the loop decides whether that was the
        // deadline and sets the error.
        if (r == 0) continue;
        ssize_t got = recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            set_error(1, "RFC_ERROR_COMMUNICATION", "connection closed by the partner");
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// A send may take just part of the data, so the loop goes on from the first unsent byte.
// MSG_NOSIGNAL turns a write to a closed connection into an error return where SIGPIPE would
// otherwise end the process.
bool write_all(int fd, const std::string& data) {
    size_t at = 0;
    while (at < data.size()) {
        ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            set_error(1, "RFC_ERROR_COMMUNICATION", "send: %s", strerror(errno));
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return true;
}

// High byte first, whatever the machine's own order: 258 goes out as 00 00 01 02. The readers in
// Reader::u32 and read_message put it together the same way.
void put_u32(std::string& out, uint32_t v) {
    char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}
void put_str(std::string& out, const std::string& s) {
    put_u32(out, static_cast<uint32_t>(s.size()));
    out += s;
}

// A body being read: every item is checked against the frame's end.
struct Reader {
    // A reference, so the body must outlive the reader and must not change while it is read.
    const std::string& b;
    size_t at = 0;
    bool ok = true;
    uint32_t u32() {
        // at never passes the end of the body, so the subtraction cannot wrap. Once ok is false,
        // every later read gives 0 or an empty string without moving, which lets callers read
        // several items and test ok once.
        if (!ok || b.size() - at < 4) return fail(), 0;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data() + at);
        at += 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    std::string bytes(uint32_t n) {
        if (!ok || b.size() - at < n) return fail(), std::string();
        std::string s = b.substr(at, n);
        at += n;
        return s;
    }
    std::string str(size_t cap = kMaxFrame) {
        uint32_t n = u32();
        if (n > cap) return fail(), std::string();
        return bytes(n);
    }
    void fail() { ok = false; }
};

// The length field counts the kind byte but not itself: a body of 10 bytes has the length 11 and
// takes 15 bytes on the wire.
bool send_frame(Conn* c, char kind, const std::string& body) {
    if (body.size() + 1 > kMaxFrame) {
        set_error(1, "RFC_ERROR_PROGRAM", "frame of %zu bytes exceeds the limit", body.size() + 1);
        return false;
    }
    std::string f;
    put_u32(f, static_cast<uint32_t>(body.size() + 1));
    f += kind;
    f += body;
    trace(c, "-> %c %zu bytes", kind, body.size());
    return write_all(c->fd, f);
}

bool parse_tables(Reader& r, Message& m) {
    uint32_t n = r.u32();
    // Testing r.ok in the loop ends it at the first bad item, so a huge count in a short frame
    // does not run on.
    for (uint32_t i = 0; r.ok && i < n; ++i) {
        WireRecord rec;
        rec.name = r.str(kMaxName);
        rec.data = r.str();
        m.records.push_back(std::move(rec));
    }
    uint32_t t = r.u32();
    for (uint32_t i = 0; r.ok && i < t; ++i) {
        WireTable wt;
        wt.name = r.str(kMaxName);
        wt.leng = r.u32();
        wt.count = r.u32();
        // Dividing the bytes left by the line length avoids a 32-bit overflow in leng * count.
        // With 100 bytes left and lines of 40, a count of 2 passes and 3 fails. Lines of length 0
        // are accepted only with a count of 0, since otherwise the count would have no bound.
        if (!r.ok || (wt.leng == 0 && wt.count > 0) ||
            (wt.leng && wt.count > (r.b.size() - r.at) / wt.leng))
            return r.fail(), false;
        wt.data = r.bytes(wt.leng * wt.count);
        m.tables.push_back(std::move(wt));
    }
    return r.ok;
}

// Reads one frame; false on time-out, a closed connection or a bad frame.
bool read_message(Conn* c, Message& m, bool wait_forever = false) {
    // This one deadline covers both the length field and the body. With wait_forever the length
    // field has no limit, as a server may idle for any time between calls.
    double deadline = wait_forever ? -1 : now() + timeout_seconds();
    char head[5];
    if (!read_all(c->fd, head, 4, deadline)) return false;
    const unsigned char* u = reinterpret_cast<unsigned char*>(head);
    uint32_t len = uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
    if (len == 0 || len > kMaxFrame) {
        set_error(1, "RFC_ERROR_PROTOCOL", "frame length %u out of range", len);
        return false;
    }
    // A frame already begun must end within the time-out.
    if (wait_forever) deadline = now() + timeout_seconds();
    std::string body(len, '\0');
    if (!read_all(c->fd, body.data(), len, deadline)) return false;
    // The caller's message is replaced only after the whole frame has arrived; a time-out or a
    // closed connection leaves it as it was.
    m = Message{};
    m.kind = body[0];
    body.erase(0, 1);
    trace(c, "<- %c %zu bytes", m.kind, body.size());
    Reader r{body};
    switch (m.kind) {
    case 'K':
    case 'Q':
        break;
    case 'C':
        m.function = r.str(kMaxName);
        parse_tables(r, m);
        break;
    case 'A':
        parse_tables(r, m);
        break;
    case 'X':
        m.function = r.str(kMaxName);
        break;
    case 'S':
        m.function = r.str(kMaxName);
        m.text = r.str().substr(0, 512);
        break;
    case 'B':
        m.text = r.str().substr(0, 512);
        break;
    default:
        set_error(1, "RFC_ERROR_PROTOCOL", "unknown frame kind %d", static_cast<int>(m.kind));
        return false;
    }
    // The body must be used up exactly. This catches items that ran past the end as well as
    // surplus bytes, and so also a K or Q frame that carries any body.
    if (!r.ok || r.at != body.size()) {
        set_error(1, "RFC_ERROR_PROTOCOL", "malformed frame of kind %c", m.kind);
        return false;
    }
    return true;
}

// With nlen 0 the name is NUL-terminated. Otherwise it is a field of nlen bytes that may lack the
// NUL, hence strnlen.
std::string param_name(const void* name, unsigned nlen) {
    const char* n = static_cast<const char*>(name);
    return nlen ? std::string(n, strnlen(n, nlen)) : std::string(n);
}

// The records and tables of a parameter list into a body.
bool encode(std::string& body, RFC_PARAMETER* params, RFC_TABLE* tables) {
    std::string recs;
    uint32_t n = 0;
    for (RFC_PARAMETER* p = params; p && p->name; ++p, ++n) {
        // Types without an installed structure give 0 and are sent unchecked. For an installed one
        // the caller's length must match exactly, so a structure of 34 bytes passed with leng 40
        // is refused before anything is sent.
        unsigned want = rfc_type_length(p->type);
        if (want && want != p->leng) {
            set_error(1, "RFC_ERROR_PROGRAM", "parameter %s: %u bytes, its type holds %u",
                      param_name(p->name, p->nlen).c_str(), p->leng, want);
            return false;
        }
        put_str(recs, param_name(p->name, p->nlen));
        put_str(recs, std::string(static_cast<const char*>(p->addr), p->leng));
    }
    // The count goes before the records but is known only after the loop, so records and tables
    // are collected in strings of their own and appended behind their counts. This is the layout
    // parse_tables reads.
    put_u32(body, n);
    body += recs;
    std::string tabs;
    uint32_t m = 0;
    for (RFC_TABLE* t = tables; t && t->name; ++t, ++m) {
        Table* it = static_cast<Table*>(t->ithandle);
        if (!it) {
            set_error(1, "RFC_ERROR_PROGRAM", "table %s has no internal table",
                      param_name(t->name, t->nlen).c_str());
            return false;
        }
        unsigned want = rfc_type_length(t->type);
        if (want && want != it->leng) {
            set_error(1, "RFC_ERROR_PROGRAM", "table %s: lines of %u bytes, its type holds %u",
                      param_name(t->name, t->nlen).c_str(), it->leng, want);
            return false;
        }
        put_str(tabs, param_name(t->name, t->nlen));
        put_u32(tabs, it->leng);
        put_u32(tabs, static_cast<uint32_t>(it->lines.size()));
        for (auto& l : it->lines)
            tabs.append(l.get(), it->leng);
    }
    put_u32(body, m);
    body += tabs;
    return true;
}

// Records and tables of a message into the caller's lists, by name.
void decode(const Message& m, RFC_PARAMETER* params, RFC_TABLE* tables) {
    for (RFC_PARAMETER* p = params; p && p->name; ++p)
        for (const auto& r : m.records)
            if (r.name == param_name(p->name, p->nlen)) {
                memset(p->addr, ' ', p->leng);
                memcpy(p->addr, r.data.data(), std::min<size_t>(p->leng, r.data.size()));
            }
    for (RFC_TABLE* t = tables; t && t->name; ++t)
        for (const auto& w : m.tables) {
            if (w.name != param_name(t->name, t->nlen)) continue;
            // A table the caller left null is created here with the sender's line length and
            // belongs to the caller, who frees it with ItDelete. An existing table keeps its own
            // line length.
            if (!t->ithandle) t->ithandle = ItCreate(w.name.c_str(), w.leng, 0, 0);
            Table* it = static_cast<Table*>(t->ithandle);
            // Received lines replace the old ones, so line pointers taken earlier from this table
            // are invalid afterwards.
            ItFree(it);
            for (uint32_t i = 0; i < w.count; ++i) {
                char* line = static_cast<char*>(ItAppLine(it));
                // Lines of 40 bytes received into a table of 60 keep 20 blanks from ItAppLine at
                // their end; the other way round the last 20 bytes are dropped.
                memcpy(line, w.data.data() + size_t(i) * w.leng, std::min(it->leng, w.leng));
            }
        }
}

int connect_to(const std::string& host, int port) {
    addrinfo hints{}, *res = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) {
        set_error(1, "RFC_ERROR_COMMUNICATION", "host %s unknown", host.c_str());
        return -1;
    }
    int fd = -1;
    // A host may resolve to several addresses; they are tried in order until one connects.
    // Resetting fd to -1 after each failure is what tells the code behind the loop that none was
    // reached.
    for (addrinfo* a = res; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd < 0)
        set_error(1, "RFC_ERROR_COMMUNICATION", "partner %s:%d not reached", host.c_str(), port);
    return fd;
}

FILE* open_trace(int flag) {
    const char* env = getenv("RFC_TRACE");
    // Tracing is on when the caller asks for it or when RFC_TRACE is set to anything but an empty
    // string or 0. The file is named after the process, so its connections append to the same one.
    if (!flag && !(env && *env && strcmp(env, "0") != 0)) return nullptr;
    char name[64];
    snprintf(name, sizeof name, "rfc%05d.trc", static_cast<int>(getpid()));
    return fopen(name, "a");
}

// Opens a connection to a section's gateway and trades the first frames.
RFC_HANDLE start_session(const saprfc::IniSection& s, char kind, const std::string& body,
                         int trace_flag, bool server) {
    std::string host = s.host();
    int port = s.port();
    if (host.empty() || port <= 0) {
        set_error(1, "RFC_ERROR_PROGRAM", "destination %s: no gateway host or service",
                  s.get("DEST").c_str());
        return 0;
    }
    int fd = connect_to(host, port);
    if (fd < 0) return 0;
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->server = server;
    c->trace = open_trace(trace_flag);
    RFC_HANDLE h = next_handle++;
    Conn* cp = c.get();
    // The connection enters the map before the first frame is sent, so every failure below can
    // release the socket and trace file through drop.
    conns[h] = std::move(c);
    trace(cp, "session %lu to %s:%d", h, host.c_str(), port);
    Message m;
    if (!send_frame(cp, kind, body) || !read_message(cp, m)) {
        drop(h);
        return 0;
    }
    // An S frame is the partner's refusal, with its own key and text, and is kept as group 2.
    // Failures found on this side are group 1.
    if (m.kind == 'S') {
        set_error(2, m.function.c_str(), "%s", m.text.c_str());
        drop(h);
        return 0;
    }
    if (m.kind != 'K') {
        set_error(1, "RFC_ERROR_PROTOCOL", "unexpected answer to the logon");
        drop(h);
        return 0;
    }
    return h;
}

std::string ini_path() {
    const char* p = getenv("RFC_INI");
    return p && *p ? p : "saprfc.ini";
}

} // namespace

// 0 means that the handle names no installed structure, and encode then skips its length check.
// Handles start at 100: with two structures installed 100 and 101 are known.
unsigned rfc_type_length(RFC_TYPEHANDLE type) {
    if (type < 100 || type - 100 >= structures.size()) return 0;
    return structures[type - 100].length;
}

extern "C" {

// A null env removes the hook. One hook serves all connections.
void RfcEnvironment(RFC_ENV* env) {
    error_hook = env ? env->errorhandler : nullptr;
}

RFC_HANDLE RfcOpen(RFC_OPTIONS* o) {
    if (!o || !o->destination || o->mode != RFC_MODE_PARAMETER) {
        set_error(1, "RFC_ERROR_PROGRAM", "only logon mode 4 is served");
        run_hook("RfcOpen");
        return 0;
    }
    saprfc::IniSection s;
    if (!saprfc::find_section(ini_path(), o->destination, false, s)) {
        set_error(1, "RFC_ERROR_PROGRAM", "destination %s not in %s", o->destination,
                  ini_path().c_str());
        run_hook("RfcOpen");
        return 0;
    }
    // Six strings in a fixed order: destination, client, user, password, language and trace flag.
    // A missing language becomes E, the others an empty string.
    std::string body;
    put_str(body, o->destination);
    put_str(body, o->client ? o->client : "");
    put_str(body, o->user ? o->user : "");
    put_str(body, o->password ? o->password : "");
    put_str(body, o->language && *o->language ? o->language : "E");
    put_str(body, std::to_string(o->trace));
    RFC_HANDLE h = start_session(s, 'L', body, o->trace, false);
    if (Conn* c = find(h))
        trace(c, "logon %s client %s user %s password **** language %s", o->destination,
              o->client ? o->client : "", o->user ? o->user : "", o->language ? o->language : "");
    if (!h) run_hook("RfcOpen");
    return h;
}

RFC_HANDLE RfcAccept(char** argv) {
    std::string dest, progid, host, service;
    for (int i = 0; argv && argv[i]; ++i) {
        std::string a = argv[i];
        // Takes an option joined to its value or apart from it: -Dabc gives abc, and -D followed
        // by abc gives the same. In the second form i moves on, so the value is not read as an
        // option itself. At the end of argv the value is empty.
        auto value = [&](const char* opt) -> std::string {
            size_t n = strlen(opt);
            if (a.compare(0, n, opt) != 0) return "";
            if (a.size() > n) return a.substr(n);
            return argv[i + 1] ? argv[++i] : "";
        };
        if (a.rfind("-D", 0) == 0)
            dest = value("-D");
        else if (a.rfind("-a", 0) == 0)
            progid = value("-a");
        else if (a.rfind("-g", 0) == 0)
            host = value("-g");
        else if (a.rfind("-x", 0) == 0)
            service = value("-x");
    }
    saprfc::IniSection s;
    if (!dest.empty() && !saprfc::find_section(ini_path(), dest, true, s)) {
        set_error(1, "RFC_ERROR_PROGRAM", "registered destination %s not in %s", dest.c_str(),
                  ini_path().c_str());
        run_hook("RfcAccept");
        return 0;
    }
    // Set after the section is read, so the command line wins over the ini file. Without -D the
    // section starts empty and these values alone describe the registration.
    if (!progid.empty()) s.set("PROGID", progid);
    if (!host.empty()) s.set("GWHOST", host);
    if (!service.empty()) s.set("GWSERV", service);
    if (s.get("PROGID").empty()) {
        set_error(1, "RFC_ERROR_PROGRAM", "no program id to register");
        run_hook("RfcAccept");
        return 0;
    }
    std::string body;
    put_str(body, s.get("PROGID"));
    RFC_HANDLE h = start_session(s, 'R', body, 0, true);
    if (!h) run_hook("RfcAccept");
    return h;
}

RFC_RC RfcInstallFunction(const char* name, RFC_FUNCTIONNAME* handler, const char*) {
    if (!name || !*name || !handler || strlen(name) > kMaxName) return RFC_FAILURE;
    // Installing a name again replaces its handler. RfcDispatch looks names up exactly as spelled
    // here.
    functions[name] = Function{handler};
    return RFC_OK;
}

// Serves one frame, so a server calls it in a loop. RFC_CLOSED reports that the partner has ended
// the session; the handle itself stays until RfcClose or RfcAbort.
RFC_RC RfcDispatch(RFC_HANDLE h) {
    Conn* c = find(h);
    if (!c || !c->server) {
        set_error(1, "RFC_ERROR_PROGRAM", "no registered server handle %lu", h);
        return RFC_FAILURE;
    }
    Message m;
    if (!read_message(c, m, true)) return RFC_FAILURE;
    if (m.kind == 'Q' || m.kind == 'B') {
        set_error(1, "RFC_ERROR_CLOSED", "%s", m.kind == 'B' ? m.text.c_str() : "closed");
        return RFC_CLOSED;
    }
    if (m.kind != 'C') {
        set_error(1, "RFC_ERROR_PROTOCOL", "a frame of kind %c where a call was due", m.kind);
        return RFC_FAILURE;
    }
    auto f = functions.find(m.function);
    if (f == functions.end()) {
        std::string body;
        put_str(body, "FUNCTION_NOT_FOUND");
        put_str(body, "function " + m.function + " not installed");
        send_frame(c, 'S', body);
        // The caller has its answer and the connection is still usable, so an unknown function is
        // no failure of the dispatch.
        return RFC_OK;
    }
    // The request must be stored before the handler runs, because RfcGetData reads it from the
    // connection and RfcSendData and RfcRaise require have_call.
    c->call = std::move(m);
    c->have_call = true;
    RFC_RC rc = f->second.handler(h);
    // The handler may have closed its own handle, which frees the Conn, so the old pointer must
    // not be used again.
    c = find(h);
    if (!c) return RFC_FAILURE;
    // Without this answer the caller would wait in RfcReceive until its time-out.
    if (c->have_call) { // the handler left the call unanswered
        c->have_call = false;
        std::string body;
        put_str(body, "RFC_ERROR_PROGRAM");
        put_str(body, "the function ended without an answer");
        if (!send_frame(c, 'S', body)) return RFC_FAILURE;
    }
    return rc == RFC_OK ? RFC_OK : rc;
}

RFC_RC RfcInstallStructure(const char* name, RFC_TYPE_ELEMENT* el, unsigned count,
                           RFC_TYPEHANDLE* type) {
    if (!name || !el || !count || !type) return RFC_FAILURE;
    unsigned length = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (!el[i].name || el[i].length == 0) return RFC_FAILURE;
        // The length is the plain sum of the elements, without padding: elements of 10, 4 and 20
        // bytes make 34. A C struct passed under this type must have that very size.
        length += el[i].length;
    }
    // Installing the same name and length again gives the old handle back, so repeated calls do
    // not grow the list. The same name with another length gets a new handle, and the old one
    // stays valid.
    for (size_t i = 0; i < structures.size(); ++i)
        if (structures[i].name == name && structures[i].length == length) {
            *type = static_cast<RFC_TYPEHANDLE>(100 + i);
            return RFC_OK;
        }
    structures.push_back({name, length});
    *type = static_cast<RFC_TYPEHANDLE>(100 + structures.size() - 1);
    return RFC_OK;
}

// Sends the request and returns without waiting; RfcReceive reads the answer. Handles from
// RfcAccept are refused.
RFC_RC RfcCall(RFC_HANDLE h, const char* function, RFC_PARAMETER* exporting, RFC_TABLE* tables) {
    Conn* c = find(h);
    if (!c || c->server || !function || strlen(function) > kMaxName) {
        set_error(1, "RFC_ERROR_PROGRAM", "RfcCall: bad handle or function");
        run_hook("RfcCall");
        return RFC_FAILURE;
    }
    std::string body;
    put_str(body, function);
    if (!encode(body, exporting, tables) || !send_frame(c, 'C', body)) {
        run_hook("RfcCall");
        return RFC_FAILURE;
    }
    trace(c, "call %s", function);
    return RFC_OK;
}

RFC_RC RfcReceive(RFC_HANDLE h, RFC_PARAMETER* importing, RFC_TABLE* tables, char** exception) {
    if (exception) *exception = nullptr;
    Conn* c = find(h);
    if (!c || c->server) {
        set_error(1, "RFC_ERROR_PROGRAM", "RfcReceive: bad handle");
        return RFC_FAILURE;
    }
    Message m;
    if (!read_message(c, m)) return RFC_FAILURE;
    switch (m.kind) {
    case 'A':
        decode(m, importing, tables);
        return RFC_OK;
    case 'X':
    case 'S':
        // The buffer fits the longest name read_message accepts, 128 bytes and the NUL. The
        // pointer given to the caller is overwritten by the next exception on this connection.
        snprintf(c->exception, sizeof c->exception, "%s", m.function.c_str());
        if (exception) *exception = c->exception;
        if (m.kind == 'X') {
            set_error(3, "RFC_EXCEPTION", "exception %s raised", c->exception);
            return RFC_EXCEPTION;
        }
        set_error(2, c->exception, "%s", m.text.c_str());
        return RFC_SYS_EXCEPTION;
    case 'B':
        set_error(1, "RFC_ERROR_ABORTED", "aborted by the partner: %s", m.text.c_str());
        return RFC_FAILURE;
    default:
        set_error(1, "RFC_ERROR_PROTOCOL", "a frame of kind %c where an answer was due", m.kind);
        return RFC_FAILURE;
    }
}

RFC_RC RfcGetData(RFC_HANDLE h, RFC_PARAMETER* importing, RFC_TABLE* tables) {
    Conn* c = find(h);
    if (!c || !c->have_call) return RFC_FAILURE;
    // All lengths are checked before decode copies anything, so a mismatch leaves the caller's
    // fields unchanged. This is stricter than RfcReceive, where decode pads or cuts.
    for (RFC_PARAMETER* p = importing; p && p->name; ++p)
        for (const auto& r : c->call.records)
            if (r.name == param_name(p->name, p->nlen) && r.data.size() != p->leng) {
                set_error(1, "RFC_ERROR_CONVERSION", "parameter %s: %zu bytes, %u expected",
                          r.name.c_str(), r.data.size(), p->leng);
                return RFC_FAILURE;
            }
    decode(c->call, importing, tables);
    return RFC_OK;
}

RFC_RC RfcSendData(RFC_HANDLE h, RFC_PARAMETER* exporting, RFC_TABLE* tables) {
    Conn* c = find(h);
    if (!c || !c->have_call) return RFC_FAILURE;
    std::string body;
    // When encoding fails the call still counts as unanswered, so the handler can raise an
    // exception, or RfcDispatch answers for it.
    if (!encode(body, exporting, tables)) return RFC_FAILURE;
    // Cleared before sending, so that RfcDispatch does not add a second answer even when the send
    // fails.
    c->have_call = false;
    return send_frame(c, 'A', body) ? RFC_OK : RFC_FAILURE;
}

RFC_RC RfcRaise(RFC_HANDLE h, const char* exception) {
    Conn* c = find(h);
    if (!c || !c->have_call || !exception) return RFC_FAILURE;
    std::string body;
    // Cut to 128 bytes, the longest name read_message accepts in an X frame.
    put_str(body, std::string(exception).substr(0, kMaxName));
    c->have_call = false;
    return send_frame(c, 'X', body) ? RFC_OK : RFC_FAILURE;
}

RFC_RC RfcListen(RFC_HANDLE h) {
    return find(h) ? RFC_OK : RFC_FAILURE;
}

void RfcAbort(RFC_HANDLE h, const char* text) {
    // The result of the send is ignored: the connection is dropped even when the partner can no
    // longer be told.
    auto each = [&](RFC_HANDLE k) {
        Conn* c = find(k);
        if (!c) return;
        std::string body;
        put_str(body, text ? text : "");
        send_frame(c, 'B', body);
        drop(k);
    };
    if (h) return each(h);
    // Handle 0 ends every connection. drop erases the map entry, so the loop takes the first one
    // anew each time instead of keeping an iterator.
    while (!conns.empty())
        each(conns.begin()->first);
}

void RfcClose(RFC_HANDLE h) {
    auto each = [&](RFC_HANDLE k) {
        Conn* c = find(k);
        if (!c) return;
        send_frame(c, 'Q', "");
        drop(k);
    };
    if (h) return each(h);
    while (!conns.empty())
        each(conns.begin()->first);
}

int RfcLastErrorEx(RFC_ERROR_INFO_EX* error) {
    if (!error) return 1;
    *error = last_error;
    return 0;
}

// The last two arguments are ignored. The caller owns the table and gives it back with ItDelete.
ITAB_H ItCreate(const char* name, unsigned leng, unsigned, unsigned) {
    if (leng == 0) return nullptr;
    Table* t = new (std::nothrow) Table{name ? name : "", leng, {}};
    return t;
}

// The new line is filled with blanks, so a caller may write just part of it. The table keeps
// ownership, and the pointer holds until ItFree or ItDelete.
void* ItAppLine(ITAB_H table) {
    Table* t = static_cast<Table*>(table);
    if (!t) return nullptr;
    std::unique_ptr<char[]> line(new (std::nothrow) char[t->leng]);
    if (!line) return nullptr;
    memset(line.get(), ' ', t->leng);
    t->lines.push_back(std::move(line));
    return t->lines.back().get();
}

unsigned ItFill(ITAB_H table) {
    Table* t = static_cast<Table*>(table);
    return t ? static_cast<unsigned>(t->lines.size()) : 0;
}

void* ItGetLine(ITAB_H table, unsigned line) {
    Table* t = static_cast<Table*>(table);
    if (!t || line == 0 || line > t->lines.size()) return nullptr;
    return t->lines[line - 1].get();
}

// Drops the lines but keeps the table and its line length, so it can be filled again; ItDelete is
// what ends the table itself.
int ItFree(ITAB_H table) {
    Table* t = static_cast<Table*>(table);
    if (!t) return 1;
    t->lines.clear();
    return 0;
}

int ItDelete(ITAB_H table) {
    if (!table) return 1;
    delete static_cast<Table*>(table);
    return 0;
}

unsigned ItLeng(ITAB_H table) {
    Table* t = static_cast<Table*>(table);
    return t ? t->leng : 0;
}

} // extern "C"
