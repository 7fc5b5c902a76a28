// A dovecot of the test's own: IMAP on a private port of 127.0.0.1, users
// from a passwd file, everything in a directory of the test, started and
// stopped by the test (dovecot -c CONF -F).
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "sim/simproc.h"

#ifndef QX_IMAP_FIXTURE
#define QX_IMAP_FIXTURE QX_SOURCE_DIR "/tests/sim/imap"
#endif

namespace imapsim {

inline bool available() {
    return access("/usr/sbin/dovecot", X_OK) == 0;
}

class Dovecot {
  public:
    std::string dir;
    int port = 0;
    sim::Proc proc;

    // users: lines "name:{PLAIN}password".
    bool start(const std::string& parent, const std::string& users) {
        dir = parent + "/dovecot";
        for (const char* d : {"", "/run", "/state", "/mail"})
            mkdir((dir + d).c_str(), 0755);
        // The mail processes run as an unprivileged user of their own.
        chmod((dir + "/mail").c_str(), 01777);
        std::ofstream(dir + "/users") << users;
        chmod((dir + "/users").c_str(), 0644);
        std::string user = "dovecot", extra;
        if (getuid() != 0) {
            passwd* pw = getpwuid(getuid());
            user = pw ? pw->pw_name : "nobody";
            extra = "default_internal_user = " + user + "\ndefault_login_user = " + user + "\n";
        }
        port = sim::free_port_base(1);
        std::string conf = sim::read_file(std::string(QX_IMAP_FIXTURE) + "/dovecot.conf.in");
        replace(conf, "@DIR@", dir);
        replace(conf, "@PORT@", std::to_string(port));
        replace(conf, "@USER@", user);
        replace(conf, "@GROUP@", user);
        std::ofstream(dir + "/dovecot.conf") << conf << extra;
        proc = sim::start({"/usr/sbin/dovecot", "-c", dir + "/dovecot.conf", "-F"}, {}, dir,
                          "dovecot");
        return sim::wait_for_tcp(port, 20);
    }
    std::string log() const { return sim::read_file(dir + "/dovecot.log"); }
    void stop() { proc.stop(); }

  private:
    static void replace(std::string& s, const std::string& from, const std::string& to) {
        for (size_t p; (p = s.find(from)) != std::string::npos;)
            s.replace(p, from.size(), to);
    }
};

} // namespace imapsim
