// An installation with omega and alpha (and a_ctl in its cmdline folder)
// for the mail side's tools, the gateway user's settings put with a_ctl.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actl_env.h"
#include "mailside.h"
#include "server.h"
#include "sim/ldap/slapd.h"

namespace smtptest {

constexpr const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// For Alpha::tables: pool document 1 of the user, one page.
inline std::function<bool()> pool_document(const char* user) {
    return [user] {
        alphatest::write_file("p/1.1a", "page");
        uint32_t w = 1;
        int ok = 0;
        write_inf("p/1.inf", &w, 1, &ok);
        a_p_rec p{};
        p.faxid = 1;
        snprintf(p.userid, sizeof p.userid, "%s", user);
        p.seiten = 1;
        return ok && db_put_a_p_rec(&p) == 0;
    };
}

// A fax job of the user from pool document 1 to the number: its number,
// or -1.
inline int submit_job(const char* user, const char* number, const char* subject = "",
                      const char* mailaddr = "") {
    CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
    if (!c) return -1;
    a_send_new_i in{};
    in.vers = 1;
    a_send_new_i_v1& v = in.a_send_new_i_u.v1;
    snprintf(v.userid, sizeof v.userid, "%s", user);
    v.poolfaxid = 1;
    v.s.prio = 100;
    v.s.nettype = 1;
    snprintf(v.s.empfnr, sizeof v.s.empfnr, "%s", number);
    snprintf(v.s.comment, sizeof v.s.comment, "%s", subject);
    snprintf(v.s.mailaddr, sizeof v.s.mailaddr, "%s", mailaddr);
    a_send_new_o* r = a_send_new_1(&in, c);
    int id = r && r->a_send_new_o_u.v0.retcode == 0 ? r->a_send_new_o_u.v0.faxid : -1;
    qx_clnt_destroy(c);
    return id;
}

class Host : public ::testing::Test {
  protected:
    actltest::Alpha a;
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(a.start()) << a.alpha.err() << a.logbuch();
    }
    void TearDown() override { a.stop(); }

    // A user-configuration entry of the gateway user (or another user).
    // A value of more than 80 characters goes on in the continuation
    // entries name0, name1 ...; the next one is removed when it is there.
    void put(const std::string& name, const std::string& value,
             const std::string& user = "smtpgw") {
        std::vector<std::string> env = {"SETUSER=" + user};
        actltest::Result r = a.run({"put_usrconf", name, value.substr(0, 80)}, "", env);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err << r.out;
        if (name.size() > 9) return;
        size_t at = 80;
        for (int d = 0; d < 10; d++, at += 80) {
            std::string more = name + std::to_string(d);
            if (at >= value.size()) {
                if (a.run({"get_usrconf", more}, "", env).out != "\n")
                    a.run({"del_usrconf", more}, "", env);
                return;
            }
            r = a.run({"put_usrconf", more, value.substr(at, 80)}, "", env);
            ASSERT_EQ(r.status, 0) << more << ": " << r.err << r.out;
        }
    }
    // A gateway user through a_ctl put_gwu.
    void put_gwu(const std::string& mailaddr, const std::string& lineid) {
        actltest::Result r = a.run({"put_gwu"}, "1\nSMTP\n" + mailaddr + "\n" + lineid + "\n");
        ASSERT_EQ(r.status, 0) << r.err << r.out;
    }
    actltest::Result resolvecheck(const std::vector<std::string>& args,
                                  const std::vector<std::string>& env = {}) {
        return a.run(args, "", env, QX_RESOLVECHECK);
    }
};

} // namespace smtptest
