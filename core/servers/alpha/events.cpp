// Events and subscriptions: the subscriptions of a login, the event queue
// and its sending as UDP datagrams, and the events of document, board and
// logout changes.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>
#include <deque>

#include "base/qxutil.h"
#include "logins.h"
#include "procs.h"
#include "server.h"
#include "stdenv/srvreg.h"
#include "stdenv/udpevent.h"

namespace {

// One datagram waiting to go out. The address is in host byte order, as caller_ipv4 delivers it,
// and the event is held by value, so the entry does not depend on the subscription that caused it
// and can outlive it.
struct Queued {
    uint32_t address;
    uint16_t port;
    a_event event;
};

// Upper bound of event_queue. add_event drops the oldest entry to make room, so a long series of
// failed sends cannot grow the queue beyond this.
constexpr size_t QUEUE_MAX = 50000;
std::deque<Queued> event_queue;

// The text sits in one static buffer that the next call overwrites: use it at once, and not twice
// within one snprintf.
const char* shown(uint32_t id) {
    static char text[16];
    snprintf(text, sizeof text, "%ld", loginid_derivative(id));
    return text;
}

// Indexes the letters by number, so 0 gives S and 4 gives e. The range test comes first because
// the value may come straight from a client's trigger that has not been checked yet.
char tray_letter(int topf) {
    return topf >= 0 && topf <= 4 ? "SEPse"[topf] : '?';
}

const char* operation_name(int op) {
    static const char* names[] = {"OT_NULL", "OT_ADD", "OT_MODIFY", "OT_DELETE"};
    return op >= 0 && op <= 3 ? names[op] : "OT_?";
}

// Looking a login up also renews its last time, so subscribing and unsubscribing both count as
// activity of that login. For an unknown login the result is null and nothing is stamped.
LoginEntry* find_login(uint32_t loginid, char* text, size_t size) {
    LoginEntry* e = get_loginentry_loginid(loginid, text, size);
    if (e) e->last = jetzt();
    return e;
}

Subscription* find_sub(LoginEntry* e, uint32_t address, uint16_t port) {
    for (Subscription* s = e->subs; s; s = s->next)
        if (s->ipaddr == address && s->port == port) return s;
    return nullptr;
}

// A login has one Subscription per address and port; asking again returns the existing one, and
// the caller then raises a counter in it. A new one is linked at the head of the login's list,
// which owns it until del_subscription or release_subscriptions deletes it.
Subscription* add_subscription(uint32_t loginid, uint32_t address, uint16_t port, char* text,
                               size_t size) {
    LoginEntry* e = find_login(loginid, text, size);
    if (!e) return nullptr;
    Subscription* s = find_sub(e, address, port);
    if (s) return s;
    s = new Subscription;
    s->ipaddr = address;
    s->port = port;
    s->next = e->subs;
    e->subs = s;
    logcat(text, size, "new, ");
    return s;
}

// The lookup counterpart of add_subscription: it creates nothing. Null can mean an unknown login
// or a login without this subscription, so a caller that must tell them apart has to look at text.
Subscription* get_subscription(uint32_t loginid, uint32_t address, uint16_t port, char* text,
                               size_t size) {
    LoginEntry* e = find_login(loginid, text, size);
    return e ? find_sub(e, address, port) : nullptr;
}

// Deletes the login's subscriptions of the address and port (every one for
// address 0); answers how many.
int del_subscription(uint32_t loginid, uint32_t address, uint16_t port, char* text, size_t size,
                     bool* found) {
    LoginEntry* e = find_login(loginid, text, size);
    *found = e != nullptr;
    if (!e) return 0;
    int n = 0;
    // p points at the link that leads to the current entry, so the head and later entries are
    // unlinked the same way. After a deletion p stays where it is, because that link already leads
    // to the next entry; advancing it as well would skip one.
    Subscription** p = &e->subs;
    while (*p) {
        Subscription* s = *p;
        if (address == 0 || (s->ipaddr == address && s->port == port)) {
            *p = s->next;
            delete s;
            n++;
        } else {
            p = &s->next;
        }
    }
    return n;
}

// Events go only to the caller itself: a client names its own address, a
// caller on this host any address of this host.
bool own_address(struct svc_req* request, uint32_t address) {
    // Without a request there is no caller to compare with, so the address is accepted as given.
    if (request == nullptr) return true;
    uint32_t caller = 0;
    if (!caller_ipv4(request, &caller)) return false;
    if (address == caller) return true;
    // The top byte of a host-order address is its first number: 0x7F000001 >> 24 is 127, a
    // loopback caller. Such a caller may name an interface address of this machine too, since that
    // leads to the same host.
    return (caller >> 24) == 127 && address_of_this_host(address);
}

// Counts the events handed to add_event, including one it leaves out as a repeat. The "new" figure
// in the logs of board and logout events can therefore be larger than the growth of the queue.
void queue_event(Subscription* s, const a_event& ev, int* created) {
    add_event(&ev, s->ipaddr, s->port);
    (*created)++;
}

} // namespace

// The caller's IPv4 address (host order), and whether it is a loopback
// address; false when the caller has none.
bool caller_ipv4(struct svc_req* request, uint32_t* address) {
    // The buffer belongs to the transport handle and must not be freed here.
    netbuf* nb = svc_getrpccaller(request->rq_xprt);
    if (nb == nullptr || nb->buf == nullptr) return false;
    const sockaddr* sa = static_cast<const sockaddr*>(nb->buf);
    if (sa->sa_family == AF_INET) {
        *address = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
        return true;
    }
    if (sa->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
        // An IPv4 client on an IPv6 socket appears as a mapped address, whose last four bytes
        // (offset 12) are the IPv4 address in network order. memcpy avoids an unaligned read.
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            uint32_t v;
            memcpy(&v, a.s6_addr + 12, 4);
            *address = ntohl(v);
            return true;
        }
        // The IPv6 loopback is reported as the IPv4 one, so own_address needs just one test for a
        // local caller.
        if (IN6_IS_ADDR_LOOPBACK(&a)) {
            *address = INADDR_LOOPBACK;
            return true;
        }
    }
    return false;
}

// The whole 127 range counts as this host without asking the system. Other addresses are compared
// with those of the interfaces; if the interface list cannot be read the answer is false.
bool address_of_this_host(uint32_t address) {
    if ((address >> 24) == 127) return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    // An interface may come without an address, hence the null test before the family is read. The
    // loop runs to its end rather than returning on a match, so the list is freed on one path.
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
            ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) == address)
            found = true;
    freeifaddrs(list);
    return found;
}

// No name lookup takes place: apart from "localhost" the text must be a numeric address. Any other
// host name fails both inet_pton calls and gives false, even if it would resolve to this machine.
bool names_this_host(const char* host) {
    if (strcmp(host, "localhost") == 0) return true;
    in_addr v4;
    in6_addr v6;
    if (inet_pton(AF_INET, host, &v4) == 1) return address_of_this_host(ntohl(v4.s_addr));
    return inet_pton(AF_INET6, host, &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}


// Takes a host-order address, highest byte first. 20 bytes hold the longest text, 15 characters
// and the terminator. The static buffer is overwritten by the next call.
const char* split_ip_address(uint32_t address) {
    static char text[20];
    snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
             (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

// Appends the kind and then the union member that belongs to it: kind 2 with topf 1 and fax id 77
// becomes "2,E,77". It runs before the procedures validate the trigger, so it has to cope with any
// kind and any topf.
void add_trigger_to_msg(const a_trigger* t, char* text, size_t size) {
    logcat(text, size, "%d,", t->kind);
    switch (t->kind) {
    case 1:
        logcat(text, size, "%c", tray_letter(t->a_trigger_u.topf_change.topf));
        break;
    case 2:
        logcat(text, size, "%c,%d", tray_letter(t->a_trigger_u.doc_change.topf),
               t->a_trigger_u.doc_change.faxid);
        break;
    case 3:
        logcat(text, size, "%d", t->a_trigger_u.board_change.color);
        break;
    case 4:
        break;
    default:
        logcat(text, size, "illegal trigger selection");
    }
}

// Each entry is unlinked before it is deleted, so e->subs ends as null and a second call does
// nothing.
void release_subscriptions(LoginEntry* e) {
    while (e->subs) {
        Subscription* s = e->subs;
        e->subs = s->next;
        delete s;
    }
}

// ---- the queue -----------------------------------------------------------

bool compare_events(const a_event* a, const a_event* b) {
    // The kind has to match first, since it decides which union member may be read. Document
    // events carry no kind of change, so two changes of one document are equal. Logout messages
    // and unknown kinds compare unequal even to themselves, so each logout message is queued.
    if (a->kind != b->kind) return false;
    switch (a->kind) {
    case 1: {
        const auto &x = a->a_event_u.topf_change, &y = b->a_event_u.topf_change;
        return x.topf == y.topf && x.faxid == y.faxid && x.change == y.change;
    }
    case 2: {
        const auto &x = a->a_event_u.doc_change, &y = b->a_event_u.doc_change;
        return x.topf == y.topf && x.faxid == y.faxid;
    }
    case 3:
        return a->a_event_u.board_change.color == b->a_event_u.board_change.color;
    default:
        return false;
    }
}

void add_event(const a_event* event, uint32_t address, uint16_t port) {
    // A repeat is dropped only if it equals the newest entry and has the same destination. The
    // events A, A, B give two entries, but A, B, A give three, so the order of different events is
    // kept.
    if (!event_queue.empty()) {
        const Queued& last = event_queue.back();
        if (last.address == address && last.port == port && compare_events(&last.event, event))
            return;
    }
    if (event_queue.size() >= QUEUE_MAX) {
        event_queue.pop_front();
        writelog("add_event : queue full, oldest event purged");
    }
    event_queue.push_back(Queued{address, port, *event});
}

void del_event() {
    if (!event_queue.empty()) event_queue.pop_front();
}

int event_queue_count() {
    return static_cast<int>(event_queue.size());
}

// Sends from the front of the queue, at most max events and at most those waiting at the start. An
// event is removed after its send succeeded; the first failure ends the round and leaves that
// event at the front for the next one.
int ProcessEvents(int max) {
    char text[128];
    snprintf(text, sizeof text, "ProcessEvents (%d) : ", max);
    int n = std::min<int>(max, static_cast<int>(event_queue.size()));
    int sent = 0;
    while (sent < n) {
        // q refers to the queue's front element and is invalid after del_event, so it must not be
        // used below that call.
        Queued& q = event_queue.front();
        if (!QuorixSendEvent(q.address, q.port, &q.event)) break;
        del_event();
        sent++;
    }
    // One sent event is enough to clear the error count and the waiting time, even if a later one
    // in the same round failed.
    if (sent > 0) {
        eventerrcount = 0;
        nextprocevent = 0;
    } else {
        // The delay grows with the rounds in a row that sent nothing: up to 5 leave nextprocevent
        // unchanged, 6 to 20 set it 1 ahead, 21 to 50 set it 10 ahead, and from 51 on 60 ahead, in
        // the units of jetzt().
        eventerrcount++;
        long now = jetzt();
        if (eventerrcount >= 51)
            nextprocevent = now + 60;
        else if (eventerrcount > 20)
            nextprocevent = now + 10;
        else if (eventerrcount > 5)
            nextprocevent = now + 1;
    }
    writelogf("%s%d events sent", text, sent);
    return sent;
}

// ---- creating events -----------------------------------------------------

void CreateEventsForOneUser(int topf, long faxid, int operation, LoginEntry* login) {
    int created = 0;
    for (Subscription* s = login->subs; s; s = s->next) {
        // The per-area counters are indexed by topf for 0 to 2, so the range test must come before
        // the access. Areas 3 and 4 skip this part but can still match a document subscription
        // below.
        if (topf >= 0 && topf <= 2 && s->topf[topf] > 0) {
            a_event ev{};
            ev.kind = 1;
            ev.a_event_u.topf_change.topf = static_cast<short>(topf);
            ev.a_event_u.topf_change.faxid = static_cast<int>(faxid);
            ev.a_event_u.topf_change.change = static_cast<short>(operation);
            queue_event(s, ev, &created);
            if (debug_level > 6) writelogf("TOPF_CHANGE_EVENT(%s)", login->userid);
        }
        // Independent of the area test: a subscriber with both kinds gets two events for one
        // change.
        if (s->doc > 0 && s->doc_topf == topf && s->doc_faxid == faxid) {
            a_event ev{};
            ev.kind = 2;
            ev.a_event_u.doc_change.topf = static_cast<short>(topf);
            ev.a_event_u.doc_change.faxid = static_cast<int>(faxid);
            queue_event(s, ev, &created);
            if (debug_level > 6) writelogf("DOC_CHANGE_EVENT(%s)", login->userid);
        }
    }
}

// With all set, the events go to each login in the list except those of user; without it, only to
// the login found for user. To reach everybody, pass all with a null or empty user.
void CreateDocTopfEvents(const char* user, bool all, int topf, long faxid, int operation) {
    char text[256];
    snprintf(text, sizeof text, "CreateDocTopfEvents (%s,%s,%c,%ld,%s) : ", user ? user : "",
             all ? "all" : "user", tray_letter(topf), faxid, operation_name(operation));
    // The log reports the growth of the queue, so repeats merged by add_event do not count as new
    // here.
    long before = event_queue_count();
    if (all) {
        for (LoginEntry* e = login_list_head(); !is_end_entry(e); e = e->next)
            if (!user || !*user || strncmp(e->userid, user, 10) != 0)
                CreateEventsForOneUser(topf, faxid, operation, e);
    } else {
        // The lookup's message goes into a throwaway buffer: a user who is not logged in simply
        // gets no events, and the log line shows 0 new.
        char ignore[64] = "";
        LoginEntry* e = get_loginentry_userid(user, ignore, sizeof ignore);
        if (e) CreateEventsForOneUser(topf, faxid, operation, e);
    }
    writelogf("%s %ld new, %d total", text, event_queue_count() - before, event_queue_count());
}

// Colours other than 0 and 1 have no counter in a subscription; for them the list is not walked
// and just the log line is written.
void CreateBoardEvents(int color) {
    char text[64];
    snprintf(text, sizeof text, "CreateBoardEvents (%d) : ", color);
    int created = 0;
    if (color == 0 || color == 1)
        for (LoginEntry* e = login_list_head(); !is_end_entry(e); e = e->next)
            for (Subscription* s = e->subs; s; s = s->next)
                if (s->board[color] > 0) {
                    a_event ev{};
                    ev.kind = 3;
                    ev.a_event_u.board_change.color = static_cast<short>(color);
                    queue_event(s, ev, &created);
                    if (debug_level > 6) writelogf("BOARD_CHANGE_EVENT(%s)", e->userid);
                }
    writelogf("%s %d new, %d total", text, created, event_queue_count());
}

// Sends login->warnings as it stands, so a caller that counts warnings has to update it before
// this call.
void CreateLogoutMsgEvents(LoginEntry* login, int minutes, int reason) {
    char text[64];
    snprintf(text, sizeof text, "CreateLogoutMsgEvents (%s) : ", shown(login->loginid));
    int created = 0;
    for (Subscription* s = login->subs; s; s = s->next)
        if (s->logout > 0) {
            a_event ev{};
            ev.kind = 4;
            ev.a_event_u.logout_msg.warning = static_cast<short>(login->warnings);
            ev.a_event_u.logout_msg.minutes = static_cast<short>(minutes);
            ev.a_event_u.logout_msg.reason = static_cast<short>(reason);
            queue_event(s, ev, &created);
            if (debug_level > 6) writelogf("LOGOUT_MSG_EVENT(%s)", login->userid);
        }
    writelogf("%s %d new, %d total", text, created, event_queue_count());
}

// Steps through e->next after each call, which works because CreateLogoutMsgEvents only queues
// events and leaves the login list alone.
void CreateLogoutMsgEventsAll(int minutes, int reason) {
    for (LoginEntry* e = login_list_head(); !is_end_entry(e); e = e->next)
        CreateLogoutMsgEvents(e, minutes, reason);
}

// ---- procedures ----------------------------------------------------------

namespace alpha {

// The checks run before add_subscription, because that call creates the entry: a refused request
// leaves no empty subscription behind. The result is static since the RPC layer encodes the reply
// after the return; the next call overwrites it.
void* a_subscribe_1_svc(void* argument, struct svc_req* request) {
    static short result;
    auto* in = static_cast<a_subscribe_i*>(argument);
    uint32_t address = static_cast<uint32_t>(in->ipaddr);
    uint16_t port = static_cast<uint16_t>(in->port);
    char text[512];
    // shown and split_ip_address have separate static buffers, so both may appear in this one
    // call.
    snprintf(text, sizeof text, "a_subscribe (%s,%s,%u,%d,",
             shown(static_cast<uint32_t>(in->loginid)), split_ip_address(address), port,
             in->notify);
    add_trigger_to_msg(&in->trigger, text, sizeof text);
    logcat(text, sizeof text, ") : ");
    WriteEntryPointLog(text);
    const a_trigger& t = in->trigger;
    Subscription* s = nullptr;
    if (in->notify != 1) {
        result = 26;
        logcat(text, sizeof text, "illegal notification selection, ");
    } else if (!own_address(request, address)) {
        // Events are sent only to the subscriber itself.
        result = 24;
        logcat(text, sizeof text, "address is not the caller's (%s), ", srv_caller_text(request));
    } else if (t.kind < 1 || t.kind > 4) {
        // The kind must be settled before the tests below read the union. The range tests on topf
        // and colour in turn protect the array accesses in the switch, which check nothing
        // themselves.
        result = 23;
        logcat(text, sizeof text, "illegal trigger selection, ");
    } else if (t.kind == 1 &&
               (t.a_trigger_u.topf_change.topf < 0 || t.a_trigger_u.topf_change.topf > 2)) {
        result = 24;
        logcat(text, sizeof text, "illegal topf, ");
    } else if (t.kind == 3 &&
               (t.a_trigger_u.board_change.color < 0 || t.a_trigger_u.board_change.color > 1)) {
        result = 24;
        logcat(text, sizeof text, "illegal colour, ");
    } else if (!(s = add_subscription(static_cast<uint32_t>(in->loginid), address, port, text,
                                      sizeof text))) {
        // Null from add_subscription means the login id is unknown; the lookup was given text for
        // its message.
        result = 15;
    } else {
        result = 0;
        switch (t.kind) {
        case 1:
            // A counter, not a flag: a client that subscribes twice to the same area keeps getting
            // events after one unsubscribe and has to cancel twice.
            s->topf[t.a_trigger_u.topf_change.topf]++;
            break;
        case 2:
            s->doc++;
            // A subscription holds one document; a later request from the same address and port
            // replaces it.
            s->doc_topf = t.a_trigger_u.doc_change.topf;
            s->doc_faxid = t.a_trigger_u.doc_change.faxid;
            break;
        case 3:
            s->board[t.a_trigger_u.board_change.color]++;
            break;
        default:
            s->logout++;
        }
    }
    writelogf("%s%s", text, ok_string(result == 0));
    return &result;
}

void* a_unsubscribe_1_svc(void* argument, struct svc_req*) {
    static short result;
    auto* in = static_cast<a_unsubscribe_i*>(argument);
    uint32_t address = static_cast<uint32_t>(in->ipaddr);
    uint16_t port = static_cast<uint16_t>(in->port);
    uint32_t id = static_cast<uint32_t>(in->loginid);
    char text[512];
    snprintf(text, sizeof text, "a_unsubscribe (%s,", shown(id));
    if (address != 0) logcat(text, sizeof text, "%s", split_ip_address(address));
    logcat(text, sizeof text, ",");
    if (in->all)
        logcat(text, sizeof text, "all");
    else
        add_trigger_to_msg(&in->trigger, text, sizeof text);
    logcat(text, sizeof text, ") : ");
    WriteEntryPointLog(text);
    result = 0;
    // Cancelling all deletes the whole entries, whatever their counters hold, and address 0
    // extends this to every address and port of the login. The trigger is not looked at.
    if (in->all) {
        bool found = false;
        if (del_subscription(id, address, port, text, sizeof text, &found) == 0) {
            // A count of 0 has two meanings, which found separates: 25 for a known login with
            // nothing to delete, 15 for an unknown login.
            result = found ? 25 : 15;
            if (found) logcat(text, sizeof text, "no subscription, ");
        }
    } else {
        const a_trigger& t = in->trigger;
        // A separate buffer, because its content is evidence: no subscription together with a
        // message from the lookup is taken as an unknown login (15). No subscription and no
        // message goes on to the trigger check and ends as 25.
        char lookup[128] = "";
        Subscription* s = get_subscription(id, address, port, lookup, sizeof lookup);
        int* counter = nullptr;
        if (!s && lookup[0]) {
            logcat(text, sizeof text, "%s", lookup);
            result = 15;
        } else if (t.kind < 1 || t.kind > 4) {
            result = 23;
            logcat(text, sizeof text, "illegal trigger selection, ");
        } else if (s) {
            switch (t.kind) {
            case 1:
                // An area outside 0 to 2 leaves counter null, which is answered below with 25, not
                // with the 24 that a_subscribe gives.
                if (t.a_trigger_u.topf_change.topf >= 0 && t.a_trigger_u.topf_change.topf <= 2)
                    counter = &s->topf[t.a_trigger_u.topf_change.topf];
                break;
            case 2:
                counter = &s->doc;
                break;
            case 3:
                if (t.a_trigger_u.board_change.color >= 0 && t.a_trigger_u.board_change.color <= 1)
                    counter = &s->board[t.a_trigger_u.board_change.color];
                break;
            default:
                counter = &s->logout;
            }
        }
        if (result == 0) {
            // The test keeps the counters from going below 0. The Subscription stays in the
            // login's list even when its counters are all 0; it then matches no event and is
            // reused by the next subscribe from that address and port.
            if (counter && *counter > 0) {
                (*counter)--;
            } else {
                result = 25;
                logcat(text, sizeof text, "no subscription, ");
            }
        }
    }
    writelogf("%s%s", text, ok_string(result == 0));
    return &result;
}

} // namespace alpha
