// The mail side of a benchmark in the root of its own alpha: the gateway
// user's settings, the mail receiver (SMTP on base, POP3 on base + 1) and
// aiosmtpd as the mail host behind the gateway (base + 2).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "actl_env.h"
#include "mailside.h"

namespace bench {

using Settings = std::vector<std::pair<std::string, std::string>>;

struct MailHost {
    int base = 0;
    std::string gw, maildir;
    sim::Proc daemon, mx;

    // more: the settings of this benchmark beside the common ones.  false,
    // with the reason on stderr, when a setting or a program fails.
    bool start(actltest::Alpha& a, const Settings& more) {
        base = sim::free_port_base(3);
        gw = a.inst.root + "/gateway/smtp";
        maildir = a.inst.root + "/aiosmtpd";
        sim::run({"/bin/mkdir", "-p", gw, a.inst.root + "/gwtmp"});
        Settings all = smtptest::gateway_settings(base, base + 1, base + 2);
        all.insert(all.end(), more.begin(), more.end());
        for (auto& [k, v] : all) {
            if (a.run({"put_usrconf", k, v}, "", {"SETUSER=nobody"}).status != 0) {
                fprintf(stderr, "put_usrconf %s failed\n", k.c_str());
                return false;
            }
        }
        daemon = sim::start({QX_DAEMON}, {"SG_USER=nobody"}, gw, "daemon");
        mx = smtptest::start_aiosmtpd(base + 2, maildir, a.inst.root);
        if (!sim::wait_for_tcp(base, 20) || !sim::wait_for_tcp(base + 1, 20) ||
            !sim::wait_for_tcp(base + 2, 20)) {
            fprintf(stderr, "daemon or aiosmtpd did not start\n");
            return false;
        }
        return true;
    }
};

} // namespace bench
