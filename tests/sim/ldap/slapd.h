// A slapd of the test's own: its configuration, database and schema (the
// fax attributes of fax.schema) in a directory of the test, listening on a
// private port of 127.0.0.1, started and stopped by the test.  A system
// slapd that the package may have started is neither used nor touched.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "sim/simproc.h"

#ifndef QX_LDAP_FIXTURE
#define QX_LDAP_FIXTURE QX_SOURCE_DIR "/tests/sim/ldap"
#endif

namespace ldapsim {

constexpr const char* kSuffix = "dc=example,dc=test";
constexpr const char* kAdmin = "cn=admin,dc=example,dc=test";
constexpr const char* kAdminPw = "adminpw";
// The bind entry of the gateway (base.ldif) and its password.
constexpr const char* kGateway = "cn=gateway,dc=example,dc=test";
constexpr const char* kGatewayPw = "gwsecret";

inline bool available() {
    return access("/usr/sbin/slapd", X_OK) == 0 && access("/usr/bin/ldapadd", X_OK) == 0;
}

class Slapd {
  public:
    std::string dir;
    int port = 0;
    sim::Proc proc;

    // A fresh directory below parent and a port of its own; slapd running
    // with the base entries loaded.
    bool start(const std::string& parent) {
        dir = parent + "/slapd";
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/db").c_str(), 0700);
        std::string conf = sim::read_file(std::string(QX_LDAP_FIXTURE) + "/slapd.conf.in");
        replace(conf, "@SCHEMA@", std::string(QX_LDAP_FIXTURE) + "/fax.schema");
        replace(conf, "@DIR@", dir);
        replace(conf, "@ROOTPW@", kAdminPw);
        std::ofstream(dir + "/slapd.conf") << conf;
        port = sim::free_port_base(1);
        if (!run()) return false;
        return add(sim::read_file(std::string(QX_LDAP_FIXTURE) + "/base.ldif"));
    }
    // slapd again on the same port and database (after stop).
    bool run() {
        proc = sim::start({"/usr/sbin/slapd", "-f", dir + "/slapd.conf", "-h", uri(), "-d", "0"},
                          {}, dir, "slapd");
        return sim::wait_for_tcp(port, 20);
    }
    std::string uri() const { return "ldap://127.0.0.1:" + std::to_string(port) + "/"; }

    // Entries in LDIF through ldapadd as the directory's administrator.
    bool add(const std::string& ldif) { return tool("/usr/bin/ldapadd", ldif); }
    bool modify(const std::string& ldif) { return tool("/usr/bin/ldapmodify", ldif); }

    void stop() { proc.stop(); }
    // The server stops answering (and goes on again) without closing
    // its connections.
    void pause() { kill(proc.pid, SIGSTOP); }
    void resume() { kill(proc.pid, SIGCONT); }

  private:
    static void replace(std::string& s, const std::string& from, const std::string& to) {
        for (size_t p; (p = s.find(from)) != std::string::npos;)
            s.replace(p, from.size(), to);
    }
    bool tool(const char* program, const std::string& ldif) {
        std::string path = dir + "/input.ldif";
        std::ofstream(path) << ldif;
        auto [rc, text] =
            sim::run({program, "-x", "-H", uri(), "-D", kAdmin, "-w", kAdminPw, "-f", path});
        last_output = text;
        return rc == 0;
    }

  public:
    std::string last_output;
};

} // namespace ldapsim
