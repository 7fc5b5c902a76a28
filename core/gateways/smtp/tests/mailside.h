// The mail side around the gateway in a test or a benchmark: the gateway
// user's settings and aiosmtpd as the mail host behind it, all on
// 127.0.0.1.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/simproc.h"

namespace smtptest {

// The settings of a gateway user whose mail receiver listens on smtp and
// pop3 and whose mail host is on mailhost.
inline std::vector<std::pair<std::string, std::string>> gateway_settings(int smtp, int pop3,
                                                                           int mailhost) {
    return {{"SG_GWPWD", "pw"},
            {"SG_LDE", "0"},
            {"SG_DMNU", "1"},
            {"SG_MYDOM", "gw.test"},
            {"SG_DMSPA", "127.0.0.1"},
            {"SG_DMP3A", "127.0.0.1"},
            {"SG_DMSPP", std::to_string(smtp)},
            {"SG_DMP3P", std::to_string(pop3)},
            {"SG_DMH", "127.0.0.1"},
            {"SG_MAHOST", "127.0.0.1"},
            {"SG_GWSPP", std::to_string(mailhost)},
            {"SG_MBPWD", "box-Pw9"}};
}

// aiosmtpd's Mailbox handler on port, filing into the maildir; it runs in
// root.
inline sim::Proc start_aiosmtpd(int port, const std::string& maildir, const std::string& root) {
    return sim::start({"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l",
                       "127.0.0.1:" + std::to_string(port), "-c", "aiosmtpd.handlers.Mailbox", maildir},
                      {}, root, "aiosmtpd");
}

} // namespace smtptest
