// alpha's client procedures in this process, on alpha's own tables and
// store (no servers): logins, events, lists, user configuration and
// journals.  Each test runs its body in a child inside alpha's directory.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bitset>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "procs.h"
#include "server.h"
#include "stdenv/mvk_crypt.h"
#include "stdenv/pagelist.h"

namespace {

// Failures inside the child, written to a file the parent reports.
std::string failures;
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) failures += std::to_string(__LINE__) + ": " #cond "\n";                       \
    } while (0)

void add_user(const char* user, const char* password) {
    a_user_rec u{};
    my_strncpy(u.userid, user, 10);
    if (password) mvk_cryptpw(user, localhostname(), password, u.password);
    db_put_a_user_rec(&u);
}

int login(const char* user, const char* password, bool multi = false, bool reuse = false,
          bool reuse_only = false, uint32_t* id = nullptr) {
    if (multi) {
        a_mult_login_i in{};
        my_strncpy(in.userid, user, 10);
        my_strncpy(in.password, password, 20);
        in.reuse = reuse;
        in.reuse_only = reuse_only;
        auto* r = static_cast<a_mult_login_o*>(alpha::a_mult_login_1_svc(&in, nullptr));
        if (id) *id = static_cast<uint32_t>(r->loginid);
        return r->retcode;
    }
    a_login_i in{};
    my_strncpy(in.userid, user, 10);
    my_strncpy(in.password, password, 20);
    auto* r = static_cast<a_login_o*>(alpha::a_login_1_svc(&in, nullptr));
    if (id) *id = static_cast<uint32_t>(r->loginid);
    return r->retcode;
}

bool check_login(uint32_t id) {
    int v = static_cast<int>(id);
    return *static_cast<bool_t*>(alpha::a_check_login_1_svc(&v, nullptr));
}

void logout(const char* user, uint32_t id) {
    a_logout_i in{};
    my_strncpy(in.userid, user, 10);
    in.loginid = static_cast<int>(id);
    alpha::a_logout_1_svc(&in, nullptr);
}

std::string recent_log() {
    std::string text;
    for (long i = std::max(0L, kzg.count - KZG_SLOTS); i < kzg.count; i++)
        text += std::string(kzg.lines[i % KZG_SLOTS]) + "\n";
    return text;
}

class Session : public ::testing::Test {
  protected:
    std::string root;
    void SetUp() override {
        root = alphatest::tables_root();
        ASSERT_FALSE(root.empty());
        setenv("LOCALHOSTNAME", "alphahost", 1);
    }
    void TearDown() override { sim::remove_tree(root); }
    // The body runs with the tables open, the counters read, an empty login
    // list and the users hans (password "geheim"), grete ("secret"), FAXADM
    // ("adm") and nopw (no password stored).
    void run(const std::function<void()>& body) {
        std::string report = root + "/failures";
        int rc = alphatest::with_tables(root + "/alpha", [&] {
            init_nextXnr();
            init_login_list();
            runlevel = 5;
            add_user("hans", "geheim");
            add_user("grete", "secret");
            add_user("FAXADM", "adm");
            add_user("nopw", nullptr);
            body();
            alphatest::write_file(report, failures);
            return true;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(sim::read_file(report), "");
    }
};

TEST_F(Session, LoginsAndTheirCodes) {
    run([] {
        uint32_t single = 0, multi = 0, again = 0, other = 0;
        struct Case {
            const char* what;
            int level;
            std::function<int()> call;
            int want;
        } cases[] = {
            {"first login", 5,
             [&] { return login("hans", "geheim", false, false, false, &single); }, 0},
            {"second single login", 5, [] { return login("hans", "geheim"); }, 4},
            {"wrong password", 5, [] { return login("grete", "wrong"); }, 8},
            {"empty password, none stored", 5, [] { return login("nopw", ""); }, 8},
            {"empty password, one stored", 5, [] { return login("grete", ""); }, 8},
            {"unknown user", 5, [] { return login("nobody", "x"); }, 6},
            {"reuse only, none", 5, [] { return login("hans", "geheim", true, true, true); }, 15},
            {"multi", 5, [&] { return login("hans", "geheim", true, false, false, &multi); }, 0},
            {"reuse", 5, [&] { return login("hans", "geheim", true, true, false, &again); }, 0},
            {"new multi", 5, [&] { return login("hans", "geheim", true, false, false, &other); },
             0},
            {"maintenance", 3, [] { return login("FAXADM", "adm"); }, 28},
            {"single user, other", 4, [] { return login("grete", "secret"); }, 28},
            {"single user, admin", 4, [] { return login("FAXADM", "adm"); }, 0},
        };
        for (const Case& c : cases) {
            runlevel = c.level;
            int got = c.call();
            if (got != c.want)
                failures += std::string(c.what) + ": " + std::to_string(got) + " instead of " +
                            std::to_string(c.want) + "\n";
        }
        runlevel = 5;
        CHECK(single != 0 && multi != 0 && other != 0);
        CHECK(again == multi);
        CHECK(other != multi);
        // Without an id the single login ends; the multi logins stay.
        logout("hans", 0);
        CHECK(!check_login(single));
        CHECK(check_login(multi));
        CHECK(check_login(other));
        logout("hans", multi);
        CHECK(!check_login(multi));
        CHECK(check_login(other));
        CHECK(recent_log().find("a_logout (hans) : " + std::to_string(loginid_derivative(multi)) +
                                ", total 1") != std::string::npos);
        CHECK(!check_login(0));

        // Only a FAXADM session may act as another user.
        auto cha = [](int vers, uint32_t id, const char* user) {
            a_cha_userid_i in{};
            in.vers = vers;
            in.a_cha_userid_i_u.v0.loginid = static_cast<int>(id);
            my_strncpy(in.a_cha_userid_i_u.v0.userid, user, 10);
            return *static_cast<short*>(alpha::a_cha_userid_1_svc(&in, nullptr));
        };
        uint32_t adm = 0;
        CHECK(login("FAXADM", "adm", true, false, false, &adm) == 0);
        CHECK(cha(0, other, "grete") == 30);
        CHECK(strcmp(get_loginentry_loginid(other, nullptr, 0)->userid, "hans") == 0);
        CHECK(cha(0, adm, "nobody") == 6);
        CHECK(cha(1, adm, "grete") == 23);
        CHECK(cha(0, adm ^ 1u, "grete") == 15);
        CHECK(cha(0, adm, "grete") == 0);
        CHECK(strcmp(get_loginentry_loginid(adm, nullptr, 0)->userid, "grete") == 0);
    });
}

TEST_F(Session, LoginIdsAreRandomAndDistinct) {
    run([] {
        std::set<uint32_t> seen;
        std::vector<uint32_t> ids;
        for (int i = 0; i < 1000; i++) {
            uint32_t id = 0;
            CHECK(login("hans", "geheim", true, false, false, &id) == 0);
            CHECK(id != 0);
            seen.insert(id);
            ids.push_back(id);
        }
        CHECK(seen.size() == 1000);
        // A counter, however scrambled, changes few bits from one id to the
        // next; random ids change half of them.
        double sum = 0;
        for (size_t i = 1; i < ids.size(); i++)
            sum += static_cast<double>(std::bitset<32>(ids[i] ^ ids[i - 1]).count());
        double mean = sum / static_cast<double>(ids.size() - 1);
        CHECK(mean > 14.5 && mean < 17.5);
        CHECK(live_logins() == 1000);
        // The standard CRC-32: the check value of "123456789".
        CHECK(ComputeCRC(reinterpret_cast<const unsigned char*>("123456789"), 9) == 0xCBF43926u);
    });
}

// ---- events -----------------------------------------------------------------

// A plain UDP socket on the loopback; the datagrams are decoded here by
// hand from the XDR form of the event (kind, then its fields as 4-byte
// big-endian units).
struct Receiver {
    int fd = -1;
    uint16_t port = 0;
    Receiver() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        timeval wait{0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Receiver() { close(fd); }
    // The units of each datagram, until none arrives.
    std::vector<std::vector<int32_t>> all() {
        std::vector<std::vector<int32_t>> out;
        unsigned char buf[2048];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
            std::vector<int32_t> units;
            for (ssize_t i = 0; i + 4 <= n; i += 4)
                units.push_back(static_cast<int32_t>(uint32_t{buf[i]} << 24 |
                                                     uint32_t{buf[i + 1]} << 16 |
                                                     uint32_t{buf[i + 2]} << 8 | buf[i + 3]));
            out.push_back(units);
        }
        return out;
    }
};

short subscribe(uint32_t id, uint16_t port, int kind, int a = 0, int b = 0, int notify = 1,
                uint32_t address = INADDR_LOOPBACK) {
    a_subscribe_i in{};
    in.loginid = static_cast<int>(id);
    in.ipaddr = static_cast<int>(address);
    in.port = static_cast<short>(port);
    in.notify = static_cast<short>(notify);
    in.trigger.kind = kind;
    if (kind == 1) in.trigger.a_trigger_u.topf_change.topf = static_cast<short>(a);
    if (kind == 2) {
        in.trigger.a_trigger_u.doc_change.topf = static_cast<short>(a);
        in.trigger.a_trigger_u.doc_change.faxid = b;
    }
    if (kind == 3) in.trigger.a_trigger_u.board_change.color = static_cast<short>(a);
    return *static_cast<short*>(alpha::a_subscribe_1_svc(&in, nullptr));
}

short unsubscribe(uint32_t id, uint16_t port, int kind, int a = 0, bool all = false,
                  uint32_t address = INADDR_LOOPBACK) {
    a_unsubscribe_i in{};
    in.loginid = static_cast<int>(id);
    in.ipaddr = static_cast<int>(address);
    in.port = static_cast<short>(port);
    in.all = all;
    in.trigger.kind = kind;
    if (kind == 1) in.trigger.a_trigger_u.topf_change.topf = static_cast<short>(a);
    if (kind == 3) in.trigger.a_trigger_u.board_change.color = static_cast<short>(a);
    return *static_cast<short*>(alpha::a_unsubscribe_1_svc(&in, nullptr));
}

TEST_F(Session, SubscriptionsCountAndEventsLeaveOncePerChange) {
    run([] {
        Receiver rx;
        uint32_t id = 0;
        CHECK(login("hans", "geheim", false, false, false, &id) == 0);
        CHECK(subscribe(id, rx.port, 1, 1) == 0);
        CHECK(subscribe(id, rx.port, 1, 1) == 0);
        CHECK(unsubscribe(id, rx.port, 1, 1) == 0);
        CreateDocTopfEvents("hans", false, 1, 77, OT_ADD);
        CHECK(event_queue_count() == 1);
        ProcessEvents(100);
        auto got = rx.all();
        CHECK(got.size() == 1);
        CHECK(got.size() == 1 && got[0] == (std::vector<int32_t>{1, 1, 77, 1}));
        CHECK(unsubscribe(id, rx.port, 1, 1) == 0);
        CHECK(unsubscribe(id, rx.port, 1, 1) == 25);
        CreateDocTopfEvents("hans", false, 1, 77, OT_ADD);
        CHECK(event_queue_count() == 0);

        // Tail de-dup: two equal changes give one event, different ones two.
        CHECK(subscribe(id, rx.port, 1, 2) == 0);
        CreateDocTopfEvents("hans", false, 2, 5, OT_MODIFY);
        CreateDocTopfEvents("hans", false, 2, 5, OT_MODIFY);
        CHECK(event_queue_count() == 1);
        CreateDocTopfEvents("hans", false, 2, 6, OT_ADD);
        CreateDocTopfEvents("hans", false, 2, 6, OT_MODIFY);
        CHECK(event_queue_count() == 3);
        ProcessEvents(100);
        CHECK(rx.all().size() == 3);

        // Only the last document subscribed is watched.
        CHECK(subscribe(id, rx.port, 2, 2, 10) == 0);
        CHECK(subscribe(id, rx.port, 2, 2, 11) == 0);
        CHECK(unsubscribe(id, rx.port, 1, 2) == 0);
        CreateDocTopfEvents("hans", false, 2, 10, OT_MODIFY);
        CHECK(event_queue_count() == 0);
        CreateDocTopfEvents("hans", false, 2, 11, OT_MODIFY);
        ProcessEvents(100);
        got = rx.all();
        CHECK(got.size() == 1 && got[0] == (std::vector<int32_t>{2, 2, 11}));

        // Boards and logout messages.
        CHECK(subscribe(id, rx.port, 3, 1) == 0);
        CHECK(subscribe(id, rx.port, 4) == 0);
        CreateBoardEvents(1);
        CreateBoardEvents(0);
        CreateLogoutMsgEventsAll(10, 28);
        ProcessEvents(100);
        got = rx.all();
        CHECK(got.size() == 2);
        CHECK(got.size() == 2 && got[0] == (std::vector<int32_t>{3, 1}));
        CHECK(got.size() == 2 && got[1] == (std::vector<int32_t>{4, 0, 10, 28}));

        // Refusals create nothing.
        CHECK(subscribe(id, rx.port, 1, 1, 0, 2) == 26);
        CHECK(subscribe(id, rx.port, 1, 3) == 24);
        CHECK(subscribe(id, rx.port, 3, 2) == 24);
        CHECK(subscribe(id, rx.port, 7) == 23);
        CHECK(subscribe(id ^ 1u, rx.port, 1, 1) == 15);
        // Everything of the login at once.
        CHECK(unsubscribe(id, 0, 0, 0, true, 0) == 0);
        CHECK(unsubscribe(id, 0, 0, 0, true, 0) == 25);
        CreateBoardEvents(1);
        CHECK(event_queue_count() == 0);
    });
}

TEST_F(Session, FailedSendsBackOffAndTheQueueStaysBounded) {
    run([] {
        a_event ev{};
        ev.kind = 3;
        // The broadcast address without the broadcast option: every send
        // fails locally.
        add_event(&ev, 0xFFFFFFFFu, 9);
        long now = jetzt();
        for (int pass = 1; pass <= 51; pass++) {
            nextprocevent = 0;
            ProcessEvents(100);
            long wait = nextprocevent == 0 ? 0 : nextprocevent - now;
            long want = pass > 50 ? 60 : pass > 20 ? 10 : pass > 5 ? 1 : 0;
            if (wait < want || wait > want + 2)
                failures +=
                    "pass " + std::to_string(pass) + ": wait " + std::to_string(wait) + "\n";
        }
        CHECK(event_queue_count() == 1);
        del_event();
        // A full queue loses its oldest event for the newest.
        for (int i = 0; i < 50001; i++) {
            a_event e{};
            e.kind = 1;
            e.a_event_u.topf_change.faxid = i;
            add_event(&e, 0x7F000001u, 9);
        }
        CHECK(event_queue_count() == 50000);
        CHECK(recent_log().find("add_event : queue full, oldest event purged") !=
              std::string::npos);
    });
}

// ---- lists --------------------------------------------------------------------

// Pool rows 1..n: hans owns the odd ones, grete the even ones; every tenth
// is public, every third has the new-item flag.
void pool_rows(int n) {
    for (int i = 1; i <= n; i++) {
        a_p_rec p{};
        p.faxid = i;
        strcpy(p.userid, i % 2 ? "hans" : "grete");
        p.public_ = i % 10 == 0;
        p.status = i % 3 == 0 ? 1 << 30 : 0;
        db_put_a_p_rec(&p);
    }
}

std::vector<int> pool_list(uint32_t id, int sel, int start, int count) {
    a_get_pb_i in{static_cast<int>(id), static_cast<short>(sel), start, count};
    auto* r = static_cast<a_get_p_o*>(alpha::a_get_pb_1_svc(&in, nullptr));
    std::vector<int> out;
    for (a_p_rec_ll* l = r->list; l; l = l->next)
        out.push_back(l->rec.faxid);
    if (static_cast<int>(out.size()) != r->count) out.push_back(-1);
    return out;
}

std::vector<int> range(int from, int to, int step) {
    std::vector<int> v;
    for (int i = from; i <= to; i += step)
        v.push_back(i);
    return v;
}

TEST_F(Session, ListsPageForwardsAndBackwards) {
    run([] {
        pool_rows(10000);
        uint32_t hans = 0, adm = 0;
        CHECK(login("hans", "geheim", false, false, false, &hans) == 0);
        CHECK(login("FAXADM", "adm", false, false, false, &adm) == 0);
        std::vector<int> publics = {10, 20, 30, 40, 50};
        std::vector<int> flagged_odd = {3, 9, 15};
        struct Case {
            const char* what;
            uint32_t id;
            int sel, start, count;
            std::vector<int> want;
        } cases[] = {
            {"-20 from 1000", hans, 0, 1000, -20, range(961, 999, 2)},
            {"forwards from 1", hans, 0, 1, 3, {1, 3, 5}},
            {"start past the end, forwards", hans, 0, 20000, 5, {}},
            {"start past the end, backwards", hans, 0, 20000, -3, {9995, 9997, 9999}},
            {"count 0", hans, 0, 2, 0, {3}},
            {"public pool of all users", hans, 3, 1, 5, publics},
            {"new-item flags", hans, 1, 1, 3, flagged_odd},
            {"FAXADM reads all", adm, 0, 9998, 5, {9998, 9999, 10000}},
            {"FAXADM backwards", adm, 0, 5, -2, {4, 5}},
            {"unknown login", hans ^ 0x55u, 0, 1, 5, {}},
            {"illegal selection", hans, 7, 1, 5, {}},
        };
        for (const Case& c : cases) {
            std::vector<int> got = pool_list(c.id, c.sel, c.start, c.count);
            if (got != c.want) {
                failures += std::string(c.what) + ":";
                for (int v : got)
                    failures += " " + std::to_string(v);
                failures += "\n";
            }
        }
        CHECK(recent_log().find("a_get_pb : no login for") != std::string::npos);

        // The versioned send list: FAXADM may list all, not a selection.
        for (int i = 1; i <= 5; i++) {
            a_s_rec s{};
            s.faxid = i;
            strcpy(s.userid, i % 2 ? "hans" : "FAXADM");
            s.errstat = 5;
            s.status = i == 5 ? 1 << 30 : 0;
            db_put_a_s_rec_init(&s);
        }
        a_get_s_rec_new_ll_i q{};
        q.vers = 1;
        q.a_get_s_rec_new_ll_i_u.v1.loginid = static_cast<int>(adm);
        q.a_get_s_rec_new_ll_i_u.v1.selection = 1;
        q.a_get_s_rec_new_ll_i_u.v1.pos = 1;
        q.a_get_s_rec_new_ll_i_u.v1.anz = 10;
        auto* r = static_cast<a_get_s_rec_new_ll_o*>(alpha::a_get_s_rec_new_ll_1_svc(&q, nullptr));
        CHECK(r->retcode == 24);
        q.a_get_s_rec_new_ll_i_u.v1.selection = 0;
        r = static_cast<a_get_s_rec_new_ll_o*>(alpha::a_get_s_rec_new_ll_1_svc(&q, nullptr));
        CHECK(r->retcode == 0 && r->count == 5);
        q.a_get_s_rec_new_ll_i_u.v1.loginid = 12345;
        r = static_cast<a_get_s_rec_new_ll_o*>(alpha::a_get_s_rec_new_ll_1_svc(&q, nullptr));
        CHECK(r->retcode == 15 && r->count == 0);
        // The block list treats FAXADM's selection 1 as its own flagged jobs.
        a_get_sb_i sb{static_cast<int>(adm), 1, 1, 10};
        auto* s = static_cast<a_get_s_o*>(alpha::a_get_sb_1_svc(&sb, nullptr));
        CHECK(s->count == 0);
        sb.loginid = static_cast<int>(hans);
        s = static_cast<a_get_s_o*>(alpha::a_get_sb_1_svc(&sb, nullptr));
        CHECK(s->count == 1 && s->list && s->list->rec.faxid == 5);
    });
}

// ---- user configuration ---------------------------------------------------------

std::vector<std::string> conf_list(const char* user, const char* name, int count, bool same,
                                   bool older = false) {
    std::vector<std::string> out;
    if (older) {
        a_usrconf_ll_i in{};
        my_strncpy(in.userid, user, 10);
        my_strncpy(in.name, name, 10);
        in.count = count;
        in.useronly = same;
        auto* r = static_cast<a_usrconf_ll_o*>(alpha::a_get_usrconf_ll_1_svc(&in, nullptr));
        for (a_usrconf_ll* l = r->list; l; l = l->next)
            out.push_back(std::string(l->userid) + ":" + l->name);
        return out;
    }
    a_usrconf_new_ll_i in{};
    in.vers = 1;
    my_strncpy(in.a_usrconf_new_ll_i_u.v1.userid, user, 10);
    my_strncpy(in.a_usrconf_new_ll_i_u.v1.name, name, 30);
    in.a_usrconf_new_ll_i_u.v1.count = count;
    in.a_usrconf_new_ll_i_u.v1.useronly = same;
    auto* r = static_cast<a_get_usrconf_new_ll_o*>(alpha::a_get_usrconf_new_ll_1_svc(&in, nullptr));
    for (a_usrconf_new_ll* l = r->list; l; l = l->next)
        out.push_back(std::string(l->conf.a_usrconf_new_u.v1.userid) + ":" +
                      l->conf.a_usrconf_new_u.v1.name);
    return out;
}

TEST_F(Session, UserConfigurationEntries) {
    run([] {
        put_usrconf("hans", "_x", "internal");
        a_put_usrconf_i put{};
        strcpy(put.userid, "hans");
        strcpy(put.name, "_x");
        strcpy(put.content, "changed");
        CHECK(!*static_cast<bool_t*>(alpha::a_put_usrconf_1_svc(&put, nullptr)));
        a_usrconf_i get{};
        strcpy(get.userid, "hans");
        strcpy(get.name, "_x");
        CHECK(strcmp(static_cast<char*>(alpha::a_get_usrconf_1_svc(&get, nullptr)), "internal") ==
              0);
        CHECK(!*static_cast<bool_t*>(alpha::a_del_usrconf_1_svc(&get, nullptr)));
        strcpy(put.name, "TSI");
        CHECK(*static_cast<bool_t*>(alpha::a_put_usrconf_1_svc(&put, nullptr)));
        strcpy(get.name, "TSI");
        CHECK(strcmp(static_cast<char*>(alpha::a_get_usrconf_1_svc(&get, nullptr)), "changed") ==
              0);
        CHECK(*static_cast<bool_t*>(alpha::a_del_usrconf_1_svc(&get, nullptr)));
        CHECK(!*static_cast<bool_t*>(alpha::a_del_usrconf_1_svc(&get, nullptr)));

        for (const char* n : {"A", "B", "C"})
            put_usrconf("grete", n, "v");
        put_usrconf("hans", "HEADLINE", "v");
        CHECK(conf_list("grete", "", 1, true) == (std::vector<std::string>{"grete:A"}));
        CHECK(conf_list("grete", "ZZZ", -2, true) ==
              (std::vector<std::string>{"grete:B", "grete:C"}));
        CHECK(conf_list("grete", "C", 3, false) ==
              (std::vector<std::string>{"grete:C", "hans:HEADLINE", "hans:_x"}));
        CHECK(conf_list("grete", "C", 3, true) == (std::vector<std::string>{"grete:C"}));

        // The older list passes over batches of only long names.
        for (const char* n : {"LONGNAME_NUMBER_1", "LONGNAME_NUMBER_2", "LONGNAME_NUMBER_3"})
            put_usrconf("nopw", n, "v");
        put_usrconf("nopw", "SHORT", "v");
        CHECK(conf_list("nopw", "", 1, true, true) == (std::vector<std::string>{"nopw:SHORT"}));
        CHECK(conf_list("nopw", "", 2, true, true) == (std::vector<std::string>{"nopw:SHORT"}));
        CHECK(conf_list("nopw", "LONGNAME_NUMBER_9", -2, true, true).empty());
        CHECK(conf_list("nopw", "T", -2, true, true) == (std::vector<std::string>{"nopw:SHORT"}));
    });
}

TEST_F(Session, ACopyTakesThePagesWithoutRouteOrControlInformation) {
    run([] {
        for (int id : {50, 51}) {
            a_p_rec p{};
            p.faxid = id;
            strcpy(p.userid, "hans");
            p.seiten = id == 50 ? 2 : 0;
            db_put_a_p_rec(&p);
        }
        // Page 1: a fax image, route and control information; page 2 voice.
        uint32_t words[2] = {1u | 1u << 12 | 1u << 13, 1u << 4};
        int ok = 0;
        write_inf("p/32.inf", words, 2, &ok);
        for (const char* f : {"p/32.1a", "p/32.1m", "p/32.1n", "p/32.2e"})
            alphatest::write_file(f, f);
        a_cp_dok_i in{};
        strcpy(in.userid, "hans");
        in.topf = 2;
        in.faxid = 50;
        in.destfaxid = 51;
        CHECK(*static_cast<bool_t*>(alpha::a_cp_dok_1_svc(&in, nullptr)));
        uint32_t got[INF_MAX_PAGES];
        int n = 0;
        read_inf("p/33.inf", got, &n);
        CHECK(n == 2 && got[0] == 1u && got[1] == 1u << 4);
        CHECK(sim::read_file("p/33.1a") == "p/32.1a");
        CHECK(sim::read_file("p/33.2e") == "p/32.2e");
        CHECK(access("p/33.1m", F_OK) != 0 && access("p/33.1n", F_OK) != 0);
        s_long(PoolFd, "FAXID", 1, 51);
        CHECK(ReadKey(PoolFd, 1, 0) == DAT_OK && l_int(PoolFd, "SEITEN", 1) == 2);
    });
}

// ---- journals and the public flag -----------------------------------------------

TEST_F(Session, JournalsReadInLinesAndPublicFlagEvents) {
    run([] {
        a_p_rec p{};
        p.faxid = 40;
        strcpy(p.userid, "hans");
        db_put_a_p_rec(&p);
        Topf_Log("$time 86400: first", 2, "hans", 40);
        Topf_Log("second", 2, "hans", 40);
        Topf_Log("third", 2, "hans", 40);
        a_get_logl_i q{};
        strcpy(q.userid, "hans");
        q.topf = 2;
        q.faxid = 40;
        q.lng = 10;
        auto* r = static_cast<a_get_logl_o*>(alpha::a_get_logl_1_svc(&q, nullptr));
        std::vector<std::string> lines;
        for (text_ll* l = r->lines; l; l = l->next)
            lines.push_back(l->text);
        CHECK(r->ok && lines.size() == 3);
        CHECK(lines.size() == 3 && lines[0] == "$time 86400: first" && lines[2] == "third");
        std::string journal = sim::read_file("p/28.log");
        CHECK(r->pos == static_cast<int>(journal.size()) && !journal.empty());
        q.pos = r->pos;
        r = static_cast<a_get_logl_o*>(alpha::a_get_logl_1_svc(&q, nullptr));
        CHECK(r->ok && r->lines == nullptr && r->pos == q.pos);
        // With a language the time meta string becomes a time text.
        q.pos = 0;
        q.lng = 1;
        strcpy(q.lang, "english");
        r = static_cast<a_get_logl_o*>(alpha::a_get_logl_1_svc(&q, nullptr));
        CHECK(r->lines && std::string(r->lines->text).find("$time") == std::string::npos);
        CHECK(r->lines && std::string(r->lines->text).find("first") != std::string::npos);

        // Appending needs a text.
        a_put_log_i put{};
        strcpy(put.userid, "hans");
        put.topf = 2;
        put.faxid = 40;
        CHECK(!*static_cast<bool_t*>(alpha::a_put_log_1_svc(&put, nullptr)));
        char line[] = "fourth";
        put.text.text_val = line;
        put.text.text_len = sizeof line;
        CHECK(*static_cast<bool_t*>(alpha::a_put_log_1_svc(&put, nullptr)));
        CHECK(sim::read_file("p/28.log") == journal + "fourth\n");

        // Public flag: the owner hears of a change, the others of a new or a
        // vanished document; setting it again changes nothing.
        Receiver owner_rx, other_rx;
        uint32_t owner = 0, other = 0;
        CHECK(login("hans", "geheim", false, false, false, &owner) == 0);
        CHECK(login("grete", "secret", false, false, false, &other) == 0);
        CHECK(subscribe(owner, owner_rx.port, 1, 2) == 0);
        CHECK(subscribe(other, other_rx.port, 1, 2) == 0);
        a_put_public_i pub{};
        strcpy(pub.userid, "hans");
        pub.faxid = 40;
        pub.public_ = true;
        CHECK(*static_cast<bool_t*>(alpha::a_put_public_1_svc(&pub, nullptr)));
        CHECK(*static_cast<bool_t*>(alpha::a_put_public_1_svc(&pub, nullptr)));
        pub.public_ = false;
        CHECK(*static_cast<bool_t*>(alpha::a_put_public_1_svc(&pub, nullptr)));
        strcpy(pub.userid, "grete");
        CHECK(!*static_cast<bool_t*>(alpha::a_put_public_1_svc(&pub, nullptr)));
        ProcessEvents(100);
        auto mine = owner_rx.all(), theirs = other_rx.all();
        CHECK(mine == (std::vector<std::vector<int32_t>>{{1, 2, 40, 2}, {1, 2, 40, 2}}));
        CHECK(theirs == (std::vector<std::vector<int32_t>>{{1, 2, 40, 1}, {1, 2, 40, 3}}));

        a_put_comment_i c{};
        strcpy(c.userid, "hans");
        c.topf = 2;
        c.faxid = 41;
        strcpy(c.comment, "none");
        CHECK(!*static_cast<bool_t*>(alpha::a_put_comment_1_svc(&c, nullptr)));
        CHECK(recent_log().find("document not found, ") != std::string::npos);
        c.faxid = 40;
        CHECK(*static_cast<bool_t*>(alpha::a_put_comment_1_svc(&c, nullptr)));
    });
}

} // namespace
