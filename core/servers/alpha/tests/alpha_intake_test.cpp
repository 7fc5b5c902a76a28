// The intake of transfer sets in this process, on alpha's tables with a
// real omega and nue: names outside the set, broken control files, the
// received fax by bar code and route, the areas of a forwarded document, a
// routed job without its routing info, and the replies of routed jobs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "base/qxutil.h"
#include "procs.h"
#include "proto/alpha_text.h"
#include "routeinfo.h"
#include "send_env.h"
#include "server.h"

namespace {

using alphatest::with_tables;
using alphatest::write_file;
using sendtest::kzg_has;

// The path is relative, like the store directories "e", "s" and "p" given to number_of, so what
// uses it belongs inside a with_tables body, which runs in the alpha directory.
const std::string SPOOL = "../gamma/e/";

// lstat looks at the name itself, so a symbolic link counts as present even if its target is gone.
bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The names as the gamma server sends them, control file first.
bool hand_over(const std::vector<std::string>& names) {
    // The vector gets its full size at once because the nodes point at each other; growing it
    // later would move them and leave the next pointers dangling.
    std::vector<a_g_dok_ll> nodes(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        memset(&nodes[i], 0, sizeof nodes[i]);
        my_strncpy(nodes[i].ctlfile, names[i].c_str(), 20);
        nodes[i].next = i + 1 < names.size() ? &nodes[i + 1] : nullptr;
    }
    // The service procedure is called as a plain function, without a request structure, so no
    // transport is involved. It returns an untyped pointer, and the bool_t behind it is copied out
    // before the nodes go away.
    return *static_cast<bool_t*>(alpha::a_gamma_1_svc(nodes.data(), nullptr)) != 0;
}

// A set in the incoming spool: one page and its list, and the control file.
std::vector<std::string> arrive(const std::string& id, const std::string& kom,
                                const std::string& page = "page") {
    write_file(SPOOL + id + ".1a", page);
    // One list word for the one page. Tests that add routing info set BIT_ROUTE in this word, and
    // a reply set without pages has BIT_ROUTE alone.
    uint32_t w = 1;
    int ok = 0;
    write_inf((SPOOL + id + ".inf").c_str(), &w, 1, &ok);
    write_file(SPOOL + id + ".kom", kom);
    return {id + ".kom", id + ".1a", id + ".inf"};
}

std::string receive_lines(const std::string& user, const std::string& barcode = "") {
    std::string k =
        "alphahost\nalpha\n\nempfang\n" + user + "\n0\n5\n1\n\n+49 30 1234\n12\nL1\n1700000000\n";
    return barcode.empty() ? k : k + barcode + "\n";
}

// The highest number of the files of a kind in a store directory, or 0.
long number_of(const std::string& dir, const std::string& ext) {
    // File names are hexadecimal numbers with an extension, and strtol stops at the dot, so
    // "1f.1a" counts as 31. A directory that can't be opened gives 0, the same as one without such
    // files.
    long found = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0)
                found = std::max(found, strtol(n.c_str(), nullptr, 16));
        }
        closedir(d);
    }
    return found;
}

// In the child: the server's state as at its start, with hans as the one
// user of this alpha.
bool fresh_server() {
    a_user_rec hans{};
    my_strncpy(hans.userid, "hans", 10);
    // Several bodies of one test run on the same tables, so hans is stored only when he isn't
    // there yet.
    if (!user_exists("hans") && db_put_a_user_rec(&hans) != 0) return false;
    // Without a client handle, an error count or a retry time, the first call that needs omega
    // tries to connect at once, whatever an earlier failure left behind.
    omega_clnt_var = nullptr;
    omega_err_count = 0;
    omega_next_try = 0;
    init_nextXnr();
    // Once the list is empty, the head that a body reads after a hand-over can only be the job it
    // has just made.
    while (forward_list_pending())
        remove_first_forward();
    return true;
}

TEST(Intake, NamesOutsideTheSetMoveNothing) {
    std::string root = alphatest::tables_root();
    ASSERT_FALSE(root.empty());
    // From the alpha directory, "../gamma/e/" followed by "../../etc/config" leads to exactly this
    // file. Its text is compared at the end, so both a move and a change would show.
    write_file(root + "/etc/config", "FAXROOT=" + root + "\nSECRET=1\n");
    EXPECT_EQ(with_tables(root + "/alpha",
                          [] {
                              fresh_server();
                              arrive("1b", receive_lines(""));
                              // A file of another set in the same spool. It exists, so only the
                              // different id can be the reason to refuse it together with 1b.kom.
                              write_file(SPOOL + "1c.inf", "other set");
                              // Each list breaks the naming in its own way: a path out of the
                              // spool, the id of another set, an id with a letter too many, an
                              // empty part between dots, the control file twice, a slash after or
                              // before a proper name, a first name that isn't a .kom, the number
                              // 0, and no control file at all.
                              const std::vector<std::vector<std::string>> hostile = {
                                  {"1b.kom", "../../etc/config"},
                                  {"1b.kom", "1b.1a", "../../etc/config"},
                                  {"1b.kom", "1c.inf"},
                                  {"1b.kom", "1bx.inf"},
                                  {"1b.kom", "1b..inf"},
                                  {"1b.kom", "1b.kom"},
                                  {"1b.kom", "1b.1a/x"},
                                  {"../gamma/e/1b.kom", "1b.1a"},
                                  {"1b.inf", "1b.1a"},
                                  {"0.kom", "0.1a"},
                                  {"../../etc/config"},
                              };
                              // The lists are offered one after another on the same files, so a
                              // single refusal that had moved something would show in the checks
                              // behind the loop.
                              for (const auto& names : hostile)
                                  CHECK(!hand_over(names));
                              CHECK(kzg_has("illegal file name (../../etc/config), "));
                              CHECK(exists(SPOOL + "1b.kom") && exists(SPOOL + "1b.1a"));
                              CHECK(exists(SPOOL + "1c.inf"));
                              CHECK(number_of("e", ".1a") == 0);
                              CHECK(!exists("e/1.1a"));
                              return true;
                          }),
              0);
    EXPECT_EQ(sim::read_file(root + "/etc/config"), "FAXROOT=" + root + "\nSECRET=1\n");
    sim::remove_tree(root);
}

// Runs the intake against a live omega. Both users are registered there under alphahost, but
// fresh_server puts only hans into the tables of this alpha. Each in_alpha call starts with fresh
// server state, while spool, tables and omega's data last until the end of the test, so later
// calls can build on earlier ones.
class IntakeWithOmega : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    void SetUp() override {
        // If one of these assertions fails, gtest skips the test body but still calls TearDown, so
        // servers that did start are taken down.
        ASSERT_TRUE(inst.start_all(true));
        ASSERT_TRUE(inst.put_o_user("alphahost", "anna"));
        ASSERT_TRUE(inst.put_o_user("alphahost", "hans"));
    }
    void TearDown() override { inst.teardown(); }
    int in_alpha(const std::function<bool()>& body) {
        // The body runs only when fresh_server succeeded. Either one returning false makes the
        // result differ from 0, which is why the tests compare with 0.
        return with_tables(inst.root + "/alpha", [&] { return fresh_server() && body(); });
    }
    bool put_route(const char* line, const char* user) {
        CLIENT* c = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        if (!c) return false;
        o_route_new r{};
        // The version selects the arm of the union, so it has to agree with the v1 fields filled
        // in below.
        r.vers = 1;
        snprintf(r.o_route_new_u.v1.routeid, sizeof(str10), "R%s", line);
        snprintf(r.o_route_new_u.v1.lineid, sizeof(str20), "%s", line);
        snprintf(r.o_route_new_u.v1.alphaid, sizeof(str35), "alphahost");
        snprintf(r.o_route_new_u.v1.userid, sizeof(str10), "%s", user);
        short* ok = o_put_route_new_1(&r, c);
        qx_clnt_destroy(c);
        // This procedure reports success as 0, whereas o_put_user_1 in put_barcode answers with a
        // true value. The result is read after the client is destroyed, which relies on the stub
        // keeping it outside the handle, as rpcgen's static results are.
        return ok && *ok == 0;
    }
    bool put_barcode(const char* user, const char* barcode) {
        CLIENT* c = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        if (!c) return false;
        // SetUp has already registered this user; the record is put again under the same alpha and
        // user id, now with a bar code.
        o_user u{};
        snprintf(u.alphaid, sizeof u.alphaid, "alphahost");
        snprintf(u.userid, sizeof u.userid, "%s", user);
        snprintf(u.barcode, sizeof u.barcode, "%s", barcode);
        bool_t* ok = o_put_user_1(&u, c);
        qx_clnt_destroy(c);
        return ok && *ok;
    }
};

TEST_F(IntakeWithOmega, BrokenControlFilesLeaveTheSetWhereItIs) {
    struct Case {
        const char* kom;
        const char* logged;
    };
    // The texts break at different depths: after two lines, at an unknown kind, at "zz" where
    // receive_lines has 5, at an end right behind that 5, at area 3 where weiter_kom knows 0 to 2,
    // at "x" instead of an area, at record version 2, and at a reply that stops after its version.
    const Case cases[] = {
        {"alphahost\nalpha\n", "unexpected end of .mok file, "},
        {"alphahost\nalpha\n\nempfangen\n", "error in line 4 : empfangen, "},
        {"alphahost\nalpha\n\nempfang\n\n0\nzz\n1\n", "error in .mok file, "},
        {"alphahost\nalpha\n\nempfang\n\n0\n5\n", "unexpected end of .mok file, "},
        {"alphahost\nalpha\n\nweiter\n3\n", "unexpected pooltype 3, "},
        {"alphahost\nalpha\n\nweiter\nx\nnext one\n", "ReadLine5: error in .mok file, "},
        {"alphahost\nalpha\n\nweiter\n0\n    2\n", "s_rec_new: unsupported version, "},
        {"alphahost\nalpha\n\nreply_dest\n    1\n", "unexpected end of .mok file, "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(in_alpha([&] {
                      // The refused set stays in the spool, so the next round writes its own
                      // control file over the same 2c names.
                      std::vector<std::string> names = arrive("2c", c.kom);
                      CHECK(!hand_over(names));
                      CHECK(kzg_has(c.logged));
                      CHECK(exists(SPOOL + "2c.kom") && exists(SPOOL + "2c.1a"));
                      // No page in either store shows that the control file is judged before
                      // anything is moved.
                      CHECK(number_of("e", ".1a") == 0 && number_of("s", ".1a") == 0);
                      return true;
                  }),
                  0)
            << c.kom;
    }
    EXPECT_EQ(in_alpha([] {
                  // When a line can't be read, the one behind it is logged too: "x" is the bad
                  // line here and "next one" follows it.
                  hand_over(arrive("2d", "alphahost\nalpha\n\nweiter\nx\nnext one\n"));
                  return kzg_has("next line in .mok :next one");
              }),
              0);
}

TEST_F(IntakeWithOmega, ReceivedFaxGoesToTheBarcodesUserBeforeTheRoute) {
    // Route and bar code are both registered before the first round, so the order in which the
    // intake asks them decides who gets the fax.
    ASSERT_TRUE(put_route("L1", "anna"));
    ASSERT_TRUE(put_barcode("hans", "4711"));
    struct Case {
        const char* barcode;
        const char* to;
        const char* note;
    };
    // No bar code: the route of L1 gives anna. 4711 belongs to hans and wins over the route. 999
    // belongs to nobody, so the route decides again and the journal notes the unknown code.
    for (Case c : {Case{"", "anna", nullptr}, Case{"4711", "hans", nullptr},
                   Case{"999", "anna", "$a_barcode_not_registered: : 999"}}) {
        EXPECT_EQ(in_alpha([&] {
                      CHECK(hand_over(arrive("3e", receive_lines("", c.barcode), "fax page")));
                      CHECK(kzg_has("ag_Receive (3e.kom) : temporary: E,"));
                      CHECK(!exists(SPOOL + "3e.kom") && !exists(SPOOL + "3e.1a"));
                      // The stored document has a number of its own, so it is read from the store
                      // directory and not derived from the set's id 3e.
                      long nr = number_of("e", ".1a");
                      char page[256], log[256];
                      // The first argument is the area: 1 is E, as 0 is S and 2 is P in the tests
                      // below.
                      make_topf_page_name(1, nr, "", 1, 0, page);
                      make_topf_log_name(1, nr, "", log);
                      CHECK(sim::read_file(page) == "fax page");
                      std::string journal = sim::read_file(log);
                      CHECK(journal.find(std::string("$a_gamma.routed_to: : ") + c.to +
                                         "@alphahost") != std::string::npos);
                      // This checks both directions: the journal may mention a bar code only in
                      // the round that expects the note.
                      CHECK((c.note == nullptr) == (journal.find("barcode") == std::string::npos));
                      if (c.note) CHECK(journal.find(c.note) != std::string::npos);
                      // The received fax must also be queued for forwarding, with the same
                      // document number and the user chosen above as its receiver.
                      a_vert* job = forward_list_head();
                      CHECK(job != nullptr && job->topf == 1);
                      CHECK(job->e.a_e_rec_new_u.v1.faxid == nr);
                      CHECK(strcmp(job->list->users->id, c.to) == 0);
                      // Comparing with the whole mask demands both bits; a plain test for non-zero
                      // would pass with just one of them.
                      CHECK((job->e.a_e_rec_new_u.v1.status & 0x40000040) == 0x40000040);
                      CHECK(strcmp(job->e.a_e_rec_new_u.v1.lineid, "L1") == 0);
                      return true;
                  }),
                  0)
            << c.barcode;
    }
}

TEST_F(IntakeWithOmega, WithoutRouteOrOmegaTheSetWaits) {
    // No route for the line yet: nothing moves.
    EXPECT_EQ(in_alpha([] {
                  // Omega is running here, yet a missing route is refused with the text of a
                  // failed connection. The set stays, so it can be offered again once the route
                  // exists.
                  CHECK(!hand_over(arrive("4f", receive_lines(""))));
                  CHECK(kzg_has("omega connection failed, "));
                  CHECK(exists(SPOOL + "4f.kom") && exists(SPOOL + "4f.1a"));
                  return number_of("e", ".1a") == 0;
              }),
              0);
    ASSERT_TRUE(put_route("L1", "anna"));
    // The route is in place by now, so the missing connection is the only thing left that can hold
    // the set back.
    inst.stop_omega();
    EXPECT_EQ(in_alpha([] {
                  // The files are still those of the first body. Only their names are offered
                  // again, which shows that a refused set stays complete and usable.
                  CHECK(!hand_over({"4f.kom", "4f.1a", "4f.inf"}));
                  CHECK(kzg_has("a_gamma (4f.kom) : no omega connection, omega connection failed"));
                  return exists(SPOOL + "4f.kom") && exists(SPOOL + "4f.1a");
              }),
              0);
    ASSERT_TRUE(inst.start_omega());
    EXPECT_EQ(in_alpha([] {
                  // fresh_server has cleared the retry time, so this run asks omega at once. The
                  // route put before the stop is still known after the restart.
                  CHECK(hand_over({"4f.kom", "4f.1a", "4f.inf"}));
                  return !exists(SPOOL + "4f.kom") && number_of("e", ".1a") > 0;
              }),
              0);
}

// The record of a forwarded document as the sending alpha writes it.
std::string weiter_kom(int area, const char* user) {
    // The real writers produce the record, so the text follows their format. They need a file, so
    // a temporary one in the spool is read back and removed, and arrive then stores the text under
    // the id of the set.
    std::string path = SPOOL + "kom.tmp";
    int error = 0;
    if (area == 0) {
        a_s_rec_new s{};
        s.vers = 1;
        a_s_rec_v1& v = s.a_s_rec_new_u.v1;
        // 77, like 78 and 79 below, is the number at the sending server. The receiving test
        // expects the row to carry the number of the stored page instead.
        v.faxid = 77;
        my_strncpy(v.userid, user, 10);
        v.seiten = 1;
        v.errstat = strcmp(user, ".routing") == 0 ? 0 : 5; // a routed job is still to be sent
        v.sollrepc = 3;
        my_strncpy(v.empfnr, "+4930555", 30);
        write_s_kom(&s, "alphahost", path.c_str(), nullptr, &error);
    } else if (area == 1) {
        a_e_rec_new e{};
        e.vers = 1;
        e.a_e_rec_new_u.v1.faxid = 78;
        my_strncpy(e.a_e_rec_new_u.v1.userid, user, 10);
        e.a_e_rec_new_u.v1.seiten = 1;
        e.a_e_rec_new_u.v1.errstat = 5;
        my_strncpy(e.a_e_rec_new_u.v1.absender, "remote", 20);
        write_e_kom(&e, "alphahost", path.c_str(), nullptr, &error);
    } else {
        a_p_rec p{};
        p.faxid = 79;
        my_strncpy(p.userid, user, 10);
        p.seiten = 1;
        my_strncpy(p.comment, "from afar", 30);
        write_p_kom(&p, "alphahost", path.c_str(), nullptr, &error);
    }
    std::string text = sim::read_file(path);
    unlink(path.c_str());
    return text;
}

TEST_F(IntakeWithOmega, ForwardedDocumentsBecomeDocumentsOfTheirArea) {
    struct Case {
        int area;
        const char* user;
        const char* logged;
        const char* dir;
    };
    // The first round names a user this alpha doesn't know. The document is taken all the same and
    // keeps "nobody" as its user; only the log line differs.
    for (Case c : {Case{1, "nobody", "unknown user (nobody), forward -> E,", "e"},
                   Case{1, "hans", "ag_Forward (5a.kom) : forward -> E,", "e"},
                   Case{2, "hans", "forward -> P,", "p"}, Case{0, "hans", "forward -> S,", "s"}}) {
        EXPECT_EQ(in_alpha([&] {
                      CHECK(hand_over(arrive("5a", weiter_kom(c.area, c.user), "moved page")));
                      CHECK(kzg_has(c.logged));
                      CHECK(!exists(SPOOL + "5a.kom") && !exists(SPOOL + "5a.1a"));
                      // Both rounds of area E store into the same directory, so the highest number
                      // is taken as the document just received.
                      long nr = number_of(c.dir, ".1a");
                      CHECK(nr > 0);
                      char page[256];
                      make_topf_page_name(c.area, nr, "", 1, 0, page);
                      CHECK(sim::read_file(page) == "moved page");
                      char msg[256] = "";
                      if (c.area == 1) {
                          a_e_rec_new e{};
                          // Reading as FAXADM works the same for the document of nobody and that
                          // of hans, so the rounds need no reader of their own.
                          CHECK(get_e_doc_new("FAXADM", nr, &e, msg, sizeof msg) == 0);
                          CHECK(strcmp(e.a_e_rec_new_u.v1.userid, c.user) == 0);
                          CHECK(strcmp(e.a_e_rec_new_u.v1.absender, "remote") == 0);
                          CHECK(e.a_e_rec_new_u.v1.status & 0x40);
                      } else if (c.area == 2) {
                          a_p_rec p{};
                          CHECK(get_p_doc_new("FAXADM", nr, &p, msg, sizeof msg) == 0);
                          CHECK(strcmp(p.comment, "from afar") == 0);
                      } else {
                          a_s_rec_v1 s = sendtest::row(nr);
                          CHECK(s.faxid == nr && strcmp(s.empfnr, "+4930555") == 0);
                          // The finished state 5 from the sender's record has to survive the move,
                          // or a job that was already done could be sent again from here.
                          CHECK(s.errstat == 5 && (s.status & 0x40));
                      }
                      return true;
                  }),
                  0)
            << c.area << " " << c.user;
    }
}

TEST_F(IntakeWithOmega, RoutedJobWithoutItsRoutingInfoIsCancelledOnce) {
    EXPECT_EQ(in_alpha([] {
                  // The list word is just 1 and no .1m file is named, so the job has no way back
                  // for its reply. A false result doesn't mean here that nothing moved: the job is
                  // stored, set to errstat 4, and the control file is removed.
                  CHECK(!hand_over(arrive("6b", weiter_kom(0, ".routing"))));
                  CHECK(kzg_has("ag_Forward (6b.kom) : routing, S,"));
                  long nr = number_of("s", ".1a");
                  CHECK(nr > 0);
                  a_s_rec_v1 s = sendtest::row(nr);
                  CHECK(s.errstat == 4);
                  std::string journal = sendtest::journal(nr);
                  CHECK(journal.find("$a_gamma.routed_doc_rcv: : alphahost") != std::string::npos);
                  CHECK(journal.find("$a_sending_request_was_cancelled:") != std::string::npos);
                  // Nothing is left that a second offer would make another job of.
                  return !exists(SPOOL + "6b.kom");
              }),
              0);
}

TEST_F(IntakeWithOmega, RoutedJobWithAReturnRouteIsQueuedHere) {
    // The server the job came from is reachable back through its ".routing" user.
    ASSERT_TRUE(inst.put_o_user("hostA", ".routing"));
    EXPECT_EQ(in_alpha([] {
                  // arrive writes a list for the page alone; it is replaced below by one that also
                  // announces the routing info.
                  std::vector<std::string> names = arrive("6c", weiter_kom(0, ".routing"));
                  RouteInfo info;
                  info.origin = "hostA";
                  info.user = "hans";
                  info.source = 5;
                  info.timeout = jetzt() + 600;
                  char route[256];
                  // The number is the set's id read as hexadecimal, so 0x6c gives the 6c.1m that
                  // is added to the names further down.
                  route_info_name(4, 0x6c, "", route);
                  CHECK(write_route_info(route, info));
                  uint32_t w = 1 | BIT_ROUTE;
                  int ok = 0;
                  write_inf((SPOOL + "6c.inf").c_str(), &w, 1, &ok);
                  names.push_back("6c.1m");
                  CHECK(hand_over(names));
                  CHECK(kzg_has("ag_Forward (6c.kom) : routing, S,"));
                  long nr = number_of("s", ".1a");
                  a_s_rec_v1 s = sendtest::row(nr);
                  CHECK(s.faxid == nr && s.errstat == 0 && strcmp(s.userid, ".routing") == 0);
                  // The routing info has to move along under the job's new number, since the later
                  // reply needs it to find its way back.
                  CHECK(number_of("s", ".1m") == nr);
                  std::string journal = sendtest::journal(nr);
                  CHECK(journal.find("$a_gamma.routed_doc_rcv: : alphahost") != std::string::npos);
                  CHECK(journal.find("cancelled") == std::string::npos);
                  return !exists(SPOOL + "6c.kom") && !exists(SPOOL + "6c.1m");
              }),
              0);
}

TEST_F(IntakeWithOmega, PolledFaxGoesToTheEmergencyUserAndScansToThePool) {
    ASSERT_TRUE(put_barcode("hans", "4711"));
    EXPECT_EQ(in_alpha([] {
                  std::string kom = receive_lines("");
                  kom.replace(kom.find("empfang"), 7, "poll");
                  // No route exists for L1 in this test. A received fax would have to wait for
                  // one, but a polled fax is accepted and goes to the emergency user.
                  CHECK(hand_over(arrive("8a", kom, "polled")));
                  long nr = number_of("e", ".1a");
                  char log[256];
                  make_topf_log_name(1, nr, "", log);
                  std::string journal = sim::read_file(log);
                  CHECK(journal.find(std::string("POLLING : no userid, -->") + emergency_user) !=
                        std::string::npos);
                  CHECK(journal.find(std::string("$a_gamma.routed_to: : ") + emergency_user +
                                     "@alphahost") != std::string::npos);
                  return true;
              }),
              0);
    struct Case {
        const char* user;
        const char* barcode;
        const char* owner;
        bool is_public;
    };
    // With no user given, the bar code makes hans the owner. With neither, the document has no
    // owner and is public. An unknown bar code leaves the named user anna in place and adds a note
    // to the journal.
    for (Case c : {Case{"", "4711", "hans", false}, Case{"", "", "", true},
                   Case{"anna", "999", "anna", false}}) {
        EXPECT_EQ(in_alpha([&] {
                      // Unlike receive_lines, the bar code line is written even when it is empty.
                      std::string kom = std::string("alphahost\nalpha\n\nscan\n") + c.user +
                                        "\n0\n\n1\nscanned\n\n\n\n1700000000\n" + c.barcode + "\n";
                      CHECK(hand_over(arrive("9b", kom, "scan page")));
                      long nr = number_of("p", ".1a");
                      a_p_rec p{};
                      char msg[256] = "";
                      CHECK(get_p_doc_new("FAXADM", nr, &p, msg, sizeof msg) == 0);
                      CHECK(strcmp(p.userid, c.owner) == 0 && (p.public_ != 0) == c.is_public);
                      CHECK(strcmp(p.comment, "scanned") == 0 && p.seiten == 1);
                      CHECK((p.status & 0x40000040) == 0x40000040);
                      char log[256];
                      make_topf_log_name(2, nr, "", log);
                      bool noted = sim::read_file(log).find("$a_barcode_not_registered: : 999") !=
                                   std::string::npos;
                      CHECK(noted == (strcmp(c.barcode, "999") == 0));
                      return true;
                  }),
                  0)
            << c.user << "/" << c.barcode;
    }
}

// A reply set for the job (hans, 5): its routing info, its list and log.
void reply_set(const std::string& id, long timeout, const std::vector<std::string>& hosts,
               const char* kind) {
    // The id is read as hexadecimal, so "7c" becomes 124 and the routing info lands beside the
    // other files of the set.
    long number = strtol(id.c_str(), nullptr, 16);
    char route[256];
    route_info_name(4, number, "", route);
    RouteInfo info;
    // Origin, user and source name the waiting job. The record further down has the user
    // ".routing" and the number 9 of the transmitting server, so it can't identify the job here.
    info.origin = "alphahost";
    info.user = "hans";
    info.source = 5;
    info.timeout = timeout;
    info.hosts = hosts;
    write_route_info(route, info);
    uint32_t w = BIT_ROUTE;
    int ok = 0;
    write_inf((SPOOL + id + ".inf").c_str(), &w, 1, &ok);
    write_file(SPOOL + id + ".log", "sent at hostB\n");
    a_s_rec_new r{};
    r.vers = 1;
    a_s_rec_v1& v = r.a_s_rec_new_u.v1;
    v.faxid = 9;
    my_strncpy(v.userid, ".routing", 10);
    v.errstat = 5;
    v.seitenok = 3;
    v.dauer = 40;
    v.istzeit = 1700000000;
    my_strncpy(v.empftsi, "+49 89 777", 20);
    my_strncpy(v.charge_unit, "EUR", 10);
    v.charge_value = 12;
    my_strncpy(v.lineid_xmt, "LB", 10);
    my_strncpy(v.alphaid_xmt, "hostB", 35);
    my_strncpy(v.costunit_xmt, "cuB", 10);
    // The last argument is true for a reply that has reached its destination and false for one
    // that is passed on.
    write_reply_kom(&r, "alphahost", (SPOOL + id + ".kom").c_str(),
                    strcmp(kind, "reply_dest") == 0);
}

// Stores job 5 of hans with its next attempt an hour ahead. Storing it again resets the row, so
// the second body starts from errstat 12 and empty transmission fields although the first one has
// booked the job.
bool waiting_job() {
    a_s_rec_v1 s{};
    s.faxid = 5;
    my_strncpy(s.userid, "hans", 10);
    s.seiten = 3;
    s.errstat = 12;
    s.sollrepc = 3;
    s.nextzeit = static_cast<int>(jetzt() + 3600);
    return db_put_a_s_rec_v1(&s) == 0;
}

TEST_F(IntakeWithOmega, RepliesBookTheRoutedJobOrGoOn) {
    // In time: booked through the report procedure, the transmitting
    // server's data copied, the reply's files gone.
    EXPECT_EQ(in_alpha([] {
                  CHECK(waiting_job());
                  reply_set("7c", jetzt() + 600, {}, "reply_dest");
                  CHECK(hand_over({"7c.kom", "7c.log", "7c.1m", "7c.inf"}));
                  CHECK(kzg_has("a_put_s_stat_new (1,5,5) : "));
                  a_s_rec_v1 s = sendtest::row(5);
                  CHECK(s.errstat == 5 && s.seitenok == 3 && s.dauer == 40);
                  CHECK(strcmp(s.alphaid_xmt, "hostB") == 0 && strcmp(s.lineid_xmt, "LB") == 0);
                  CHECK(strcmp(s.costunit_xmt, "cuB") == 0 && s.charge_value == 12);
                  CHECK(sendtest::journal(5).find("sent at hostB") != std::string::npos);
                  for (const char* ext : {".kom", ".log", ".1m", ".inf"})
                      CHECK(!exists(SPOOL + "7c" + ext));
                  return true;
              }),
              0);
    // Over an hour late: logged as unexpected, the job as it was.
    EXPECT_EQ(in_alpha([] {
                  CHECK(waiting_job());
                  reply_set("7d", jetzt() - 7200, {}, "reply_dest");
                  // A late reply is still accepted and its files are removed, so it isn't offered
                  // again; only the booking is left out.
                  CHECK(hand_over({"7d.kom", "7d.log", "7d.1m", "7d.inf"}));
                  CHECK(kzg_has("ag_Reply (7d.kom) : unexpected reply, ok"));
                  a_s_rec_v1 s = sendtest::row(5);
                  CHECK(s.errstat == 12 && s.alphaid_xmt[0] == '\0');
                  CHECK(sendtest::journal(5).find("$a_reply_unexpected:") != std::string::npos);
                  return !exists(SPOOL + "7d.1m") && !exists(SPOOL + "7d.kom");
              }),
              0);
    // On the way back: passed on towards the host before this one.
    EXPECT_EQ(in_alpha([] {
                  // The list of hosts still holds hostM, so the reply isn't for a job of this
                  // server and no waiting job is needed.
                  reply_set("7e", jetzt() + 600, {"hostM"}, "reply_pass");
                  CHECK(hand_over({"7e.kom", "7e.log", "7e.1m", "7e.inf"}));
                  CHECK(kzg_has("ag_Transit (7e.kom) : ok"));
                  std::string kom;
                  if (DIR* d = opendir("../gamma/s")) {
                      while (dirent* e = readdir(d))
                          if (strstr(e->d_name, ".kom"))
                              kom = sim::read_file(std::string("../gamma/s/") + e->d_name);
                      closedir(d);
                  }
                  // rfind with position 0 tests the beginning only. The first line has changed
                  // from alphahost to hostM, the next stop, while the kind is still reply_pass.
                  CHECK(kom.rfind("hostM\nalpha\n\nreply_pass\n    1\n", 0) == 0);
                  return !exists(SPOOL + "7e.1m") && !exists(SPOOL + "7e.kom");
              }),
              0);
}

} // namespace
