// Logins of the interactive clients, their event subscriptions, the event
// queue, and the caller rule of the procedures that act for a user.
#pragma once

#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>

#include "proto/alpha.h"

// One subscription: the client's UDP address and port and a counter per
// trigger (above 0: subscribed).
struct Subscription {
    uint32_t ipaddr = 0; // host byte order
    uint16_t port = 0;
    int topf[3] = {0, 0, 0};
    int doc = 0;
    int doc_topf = 0;
    long doc_faxid = 0;
    int board[2] = {0, 0};
    int logout = 0;
    Subscription* next = nullptr;
};

// One login.  The list ends with a spare entry that searches run into.
struct LoginEntry {
    char userid[11] = "";
    uint32_t loginid = 0;
    long last = 0;
    Subscription* subs = nullptr; // newest first
    int warnings = 0;
    bool single = false;
    // The address the login came from: later calls from there may act for
    // the login's user.
    char caller[64] = "";
    LoginEntry* next = nullptr;
};

// The first entry of the list (the spare end entry when there is none).
LoginEntry* login_list_head();
bool is_end_entry(const LoginEntry* e);

// The standard CRC-32 (reflected, initial value all ones, final complement).
uint32_t ComputeCRC(const unsigned char* bytes, size_t length);
// What the logs show of a login id: the CRC-32 of its four bytes in
// little-endian order, as a signed number.
long loginid_derivative(uint32_t loginid);
// A fresh random login id: not 0 and not held by a live login.
uint32_t get_next_loginid();

// True when the password's hash equals the stored hash.  An empty password
// never passes.  Otherwise appends "%s : wrong password, ".
bool check_pw(const char* user, const char* password, char* stored, char* text, size_t size);
// True when USER has the user; otherwise appends "$a_user.unknown:: %s, ".
bool check_user(const char* user, char* text, size_t size);
// Turns the end entry (user id already copied in) into a new login and
// writes its shown id into shown (at least 16 bytes).
LoginEntry* insert_loginentry(LoginEntry* end, char* shown, bool single);
LoginEntry* get_loginentry_loginid(uint32_t loginid, char* text, size_t size);
LoginEntry* get_loginentry_userid(const char* user, char* text, size_t size);
// Ends a login; the walk that removes stays on the same position.
void remove_loginentry(LoginEntry* e);
// The number of live logins.
long live_logins();

// The caller rule: trusted callers may act for any user; any other caller
// only for a user with a live login from the caller's own address, and for
// every user with a live FAXADM login from there.  A refusal is logged
// (procedure log and severity 3).  A null request is the server itself.
bool caller_acts_for(struct svc_req* request, const char* user, const char* procedure);
// The same without the refusal's log lines.
bool caller_may_act(struct svc_req* request, const char* user);

// The caller's IPv4 address (host order); false when it has none.
bool caller_ipv4(struct svc_req* request, uint32_t* address);
// A loopback address or one of this host's interfaces.
bool address_of_this_host(uint32_t address);
// Whether a client's host name means this host in another form than its
// own name: "localhost", or an address of this host.
bool names_this_host(const char* host);

// ---- events -------------------------------------------------------------

enum { OT_NULL = 0, OT_ADD = 1, OT_MODIFY = 2, OT_DELETE = 3 };

void CreateDocTopfEvents(const char* user, bool all, int topf, long faxid, int operation);
void CreateEventsForOneUser(int topf, long faxid, int operation, LoginEntry* login);
void CreateLogoutMsgEvents(LoginEntry* login, int minutes, int reason);
// Logout-message events for every login.
void CreateLogoutMsgEventsAll(int minutes, int reason);
bool compare_events(const a_event* a, const a_event* b);
void add_event(const a_event* event, uint32_t address, uint16_t port);
void del_event();
// Sends up to max queued events; answers the number sent.
int ProcessEvents(int max);
void release_subscriptions(LoginEntry* e);
const char* split_ip_address(uint32_t address);
void add_trigger_to_msg(const a_trigger* trigger, char* text, size_t size);
