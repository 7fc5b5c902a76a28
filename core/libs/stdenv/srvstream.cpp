#include "stdenv/srvstream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <rpc/svc_auth.h>
#include <rpc/svc_mt.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <algorithm>
#include <type_traits>
#include <vector>

namespace {

// A byte buffer that grows without clearing what it adds, for reads.
struct Bytes {
    std::unique_ptr<char[]> data;
    size_t cap = 0;
    size_t len = 0;
    void room_for(size_t more) {
        if (len + more <= cap) return;
        size_t grown = std::max(len + more, 2 * cap);
        std::unique_ptr<char[]> bigger(new char[grown]);
        if (len > 0) std::memcpy(bigger.get(), data.get(), len);
        data = std::move(bigger);
        cap = grown;
    }
    void drop_front(size_t n) {
        if (n < len) std::memmove(data.get(), data.get() + n, len - n);
        len -= std::min(n, len);
        // A large request's room is given back once it has been served.
        if (cap > LARGE && len < SMALL) {
            std::unique_ptr<char[]> smaller(new char[SMALL]);
            if (len > 0) std::memcpy(smaller.get(), data.get(), len);
            data = std::move(smaller);
            cap = SMALL;
        }
    }
    static constexpr size_t SMALL = 16384;
    static constexpr size_t LARGE = 1u << 20;
};

// One connection: the bytes read and not yet served, the request being
// served, and the answers not yet taken.
struct Stream {
    SVCXPRT xprt{};
    SVCXPRT_EXT ext{};
    sockaddr_storage peer{};
    Bytes in;                 // bytes read, from the first unserved request on
    size_t scan = 0;          // the next record mark to look at in `in`
    size_t record_bytes = 0;  // payload of the request's fragments so far
    size_t whole_end = 0;     // end of the first whole request in `in` (0: none)
    bool too_large = false;
    bool eof = false;         // the client has sent all it will
    bool broken = false;      // the connection failed or was ended here
    std::vector<char> record; // the request being served, fragments joined
    XDR xdrs{};               // reads `record`
    bool has_xdrs = false;
    uint32_t xid = 0;
    std::vector<char> out;    // answers not yet taken
    size_t out_sent = 0;
};

void (*on_destroy)(int fd) = nullptr;

Stream* stream_of(SVCXPRT* xprt) {
    return static_cast<Stream*>(xprt->xp_p1);
}
const Stream* stream_of(const SVCXPRT* xprt) {
    return static_cast<const Stream*>(xprt->xp_p1);
}

uint32_t mark_at(const Bytes& in, size_t at) {
    auto b = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(in.data[at + i]));
    };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// Walks the record marks from where the last look stopped, so that a
// request trickling in is looked at once per byte, not once per read.
void parse(Stream& s, size_t max_record) {
    while (s.whole_end == 0 && !s.too_large && s.scan + 4 <= s.in.len) {
        uint32_t mark = mark_at(s.in, s.scan);
        size_t length = mark & 0x7fffffffu;
        if (s.record_bytes + length > max_record) {
            s.too_large = true;
            return;
        }
        if (s.scan + 4 + length > s.in.len) return; // the fragment is not all there
        s.record_bytes += length;
        s.scan += 4 + length;
        if ((mark & 0x80000000u) != 0) s.whole_end = s.scan;
    }
}

SrvFill state_of(const Stream& s) {
    if (s.whole_end != 0) return SrvFill::WHOLE;
    if (s.eof || s.broken) return SrvFill::ENDED;
    if (s.too_large) return SrvFill::TOO_LARGE;
    return s.in.len == 0 ? SrvFill::EMPTY : SrvFill::PARTIAL;
}

// Moves the first whole request out of `in` into `record`, its fragments
// joined, and looks for the next one behind it.
void take_request(Stream& s, size_t max_record) {
    if (s.record.capacity() > Bytes::LARGE) std::vector<char>().swap(s.record);
    s.record.clear();
    size_t at = 0;
    while (at < s.whole_end) {
        size_t length = mark_at(s.in, at) & 0x7fffffffu;
        const char* from = s.in.data.get() + at + 4;
        s.record.insert(s.record.end(), from, from + length);
        at += 4 + length;
    }
    s.in.drop_front(s.whole_end);
    s.scan = 0;
    s.record_bytes = 0;
    s.whole_end = 0;
    parse(s, max_record);
}

// Per thread: linekernel's channels serve their call scripts each in its
// own thread.
thread_local size_t the_max_record = 4u << 20;

// ---------------------------------------------------------------- the runtime's operations

bool_t stream_recv(SVCXPRT* xprt, rpc_msg* msg) {
    Stream& s = *stream_of(xprt);
    if (s.whole_end == 0) return FALSE;
    take_request(s, the_max_record);
    if (s.has_xdrs) XDR_DESTROY(&s.xdrs);
    xdrmem_create(&s.xdrs, s.record.data(), static_cast<u_int>(s.record.size()), XDR_DECODE);
    s.has_xdrs = true;
    if (xdr_callmsg(&s.xdrs, msg)) {
        s.xid = msg->rm_xid;
        return TRUE;
    }
    // A call whose header does not decode leaves the stream out of step.
    s.broken = true;
    return FALSE;
}

xprt_stat stream_stat(SVCXPRT* xprt) {
    const Stream& s = *stream_of(xprt);
    if (s.broken || s.too_large) return XPRT_DIED;
    bool answered = s.out.size() == s.out_sent;
    // The next request waits its turn while the client leaves an answer
    // untaken: the frame serves it once the answer is gone.
    if (s.whole_end != 0) return answered ? XPRT_MOREREQS : XPRT_IDLE;
    // A client that has sent its last request still gets its answers.
    if (s.eof) return answered ? XPRT_DIED : XPRT_IDLE;
    return XPRT_IDLE;
}

bool_t stream_getargs(SVCXPRT* xprt, xdrproc_t xdr_args, void* args) {
    Stream& s = *stream_of(xprt);
    if (!s.has_xdrs) return FALSE;
    s.xdrs.x_op = XDR_DECODE;
    return SVCAUTH_UNWRAP(&SVC_XP_AUTH(xprt), &s.xdrs, xdr_args, static_cast<caddr_t>(args));
}

bool_t stream_freeargs(SVCXPRT*, xdrproc_t xdr_args, void* args) {
    XDR free_xdrs{};
    free_xdrs.x_op = XDR_FREE;
    return (*xdr_args)(&free_xdrs, args);
}

// Answers are encoded through one record stream whose output is appended
// to the connection's buffer, then written as far as the client takes them.
thread_local std::vector<char>* encode_target = nullptr;

int append_out(void*, void* data, int length) {
    if (encode_target == nullptr || length < 0) return -1;
    const char* p = static_cast<const char*>(data);
    encode_target->insert(encode_target->end(), p, p + length);
    return length;
}

struct Encoder {
    XDR xdrs{};
    bool made = false;
    ~Encoder() {
        if (made) XDR_DESTROY(&xdrs);
    }
};

XDR& encoder() {
    thread_local Encoder e;
    if (!e.made) {
        xdrrec_create(&e.xdrs, 65536, 4096, nullptr, nullptr, append_out);
        e.made = true;
    }
    return e.xdrs;
}

bool_t stream_reply(SVCXPRT* xprt, rpc_msg* msg) {
    Stream& s = *stream_of(xprt);
    xdrproc_t results = nullptr;
    caddr_t where = nullptr;
    bool has_results = msg->rm_reply.rp_stat == MSG_ACCEPTED && msg->rm_reply.rp_acpt.ar_stat == SUCCESS;
    if (has_results) {
        results = msg->acpted_rply.ar_results.proc;
        where = msg->acpted_rply.ar_results.where;
        msg->acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void));
        msg->acpted_rply.ar_results.where = nullptr;
    }
    msg->rm_xid = s.xid;
    if (s.out_sent == s.out.size()) {
        s.out.clear();
        s.out_sent = 0;
    }
    size_t before = s.out.size();
    XDR& xdrs = encoder();
    xdrs.x_op = XDR_ENCODE;
    encode_target = &s.out;
    bool ok = xdr_replymsg(&xdrs, msg) &&
              (!has_results || SVCAUTH_WRAP(&SVC_XP_AUTH(xprt), &xdrs, results, where));
    xdrrec_endofrecord(&xdrs, TRUE);
    encode_target = nullptr;
    // A half-encoded answer would put the client out of step: nothing of it
    // is sent, and the caller reports the failure.
    if (!ok) s.out.resize(before);
    srv_stream_flush(xprt);
    return ok ? TRUE : FALSE;
}

void stream_destroy(SVCXPRT* xprt) {
    Stream* s = stream_of(xprt);
    xprt_unregister(xprt);
    if (on_destroy != nullptr) on_destroy(xprt->xp_fd);
    if (SVC_XP_AUTH(xprt).svc_ah_ops != nullptr && SVC_XP_AUTH(xprt).svc_ah_ops->svc_ah_destroy)
        SVCAUTH_DESTROY(&SVC_XP_AUTH(xprt));
    close(xprt->xp_fd);
    if (s->has_xdrs) XDR_DESTROY(&s->xdrs);
    delete s;
}

bool_t stream_control(SVCXPRT*, const u_int, void*) {
    return FALSE;
}

using Ops = std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>;
using Ops2 = std::remove_pointer_t<decltype(SVCXPRT::xp_ops2)>;
Ops stream_ops = {stream_recv,     stream_stat,    stream_getargs,
                           stream_reply,    stream_freeargs, stream_destroy};
Ops2 stream_ops2 = {stream_control};

} // namespace

int srv_stream_accept(int listen_fd) {
    sockaddr_storage peer{};
    socklen_t len = sizeof(peer);
    int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &len,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

SVCXPRT* srv_stream_make(int fd) {
    auto* s = new Stream;
    socklen_t len = sizeof(s->peer);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&s->peer), &len) != 0) {
        close(fd);
        delete s;
        return nullptr;
    }
    SVCXPRT& x = s->xprt;
    x.xp_fd = fd;
    x.xp_ops = &stream_ops;
    x.xp_ops2 = &stream_ops2;
    x.xp_p1 = s;
    x.xp_p3 = &s->ext;
    x.xp_rtaddr.buf = &s->peer;
    x.xp_rtaddr.len = len;
    x.xp_rtaddr.maxlen = sizeof(s->peer);
    x.xp_addrlen = static_cast<int>(std::min<size_t>(len, sizeof(x.xp_raddr)));
    std::memcpy(&x.xp_raddr, &s->peer, static_cast<size_t>(x.xp_addrlen));
    xprt_register(&x);
    return &x;
}

SrvFill srv_stream_fill(SVCXPRT* xprt, size_t max_record) {
    Stream& s = *stream_of(xprt);
    the_max_record = max_record;
    // At most a record and its marks per look, so that one busy client
    // cannot keep the loop from the others.
    size_t budget = max_record + 65536;
    while (s.whole_end == 0 && !s.eof && !s.broken && !s.too_large && budget > 0) {
        size_t want = std::min(budget, std::max(Bytes::SMALL, s.in.len));
        s.in.room_for(want);
        want = s.in.cap - s.in.len;
        ssize_t n = recv(xprt->xp_fd, s.in.data.get() + s.in.len, want, MSG_DONTWAIT);
        if (n <= 0) {
            if (n == 0)
                s.eof = true;
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                s.broken = true;
            break;
        }
        s.in.len += static_cast<size_t>(n);
        budget -= std::min(budget, static_cast<size_t>(n));
        parse(s, max_record);
        if (static_cast<size_t>(n) < want) break; // nothing more waits
    }
    return state_of(s);
}

SrvFill srv_stream_state(const SVCXPRT* xprt) {
    return state_of(*stream_of(xprt));
}

size_t srv_stream_flush(SVCXPRT* xprt) {
    Stream& s = *stream_of(xprt);
    while (s.out_sent < s.out.size() && !s.broken) {
        ssize_t n = send(xprt->xp_fd, s.out.data() + s.out_sent, s.out.size() - s.out_sent,
                         MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) s.broken = true;
            break;
        }
        s.out_sent += static_cast<size_t>(n);
    }
    if (s.out_sent == s.out.size() || s.broken) {
        if (s.out.capacity() > Bytes::LARGE) std::vector<char>().swap(s.out);
        s.out.clear();
        s.out_sent = 0;
    }
    return s.out.size() - s.out_sent;
}

size_t srv_stream_unsent(const SVCXPRT* xprt) {
    const Stream& s = *stream_of(xprt);
    return s.out.size() - s.out_sent;
}

void srv_stream_end(SVCXPRT* xprt) {
    Stream& s = *stream_of(xprt);
    s.broken = true;
    s.out.clear();
    s.out_sent = 0;
}

void srv_stream_on_destroy(void (*gone)(int fd)) {
    on_destroy = gone;
}
