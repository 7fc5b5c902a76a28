// exim4 as the mail host on its own configuration and port, delivering into
// dir/maildir, with an ACL that refuses anna@example.test with 550.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "sim/simproc.h"

namespace gwtest {

// Why exim cannot run here, or "" when it can.
inline std::string exim_missing() {
    if (access("/usr/sbin/exim4", X_OK) != 0) return "exim4 not installed";
    if (geteuid() != 0) return "exim4 delivers as its own user: needs root";
    return "";
}

// Starts exim on port with its spool and maildir below dir (made readable
// for exim's user); the caller waits for the port.
inline sim::Proc start_exim(const std::string& dir, int port) {
    chmod(dir.c_str(), 0755);
    sim::run({"/bin/mkdir", "-p", dir + "/spool", dir + "/maildir"});
    sim::run({"/bin/chown", "Debian-exim:Debian-exim", dir + "/spool", dir + "/maildir"});
    std::ofstream(dir + "/exim.conf")
        << "primary_hostname = mx.test\nspool_directory = " << dir << "/spool\n"
        << "log_file_path = " << dir << "/spool/%slog\nexim_user = Debian-exim\n"
        << "exim_group = Debian-exim\nkeep_environment =\nlocal_interfaces = 127.0.0.1\n"
        << "daemon_smtp_ports = " << port << "\nhost_lookup =\nrfc1413_hosts =\n"
        << "tls_advertise_hosts =\nacl_smtp_rcpt = rcpt\n"
        << "begin acl\nrcpt:\n  deny recipients = anna@example.test\n"
        << "       message = mailbox anna unavailable\n  accept\n"
        << "begin routers\nall:\n  driver = accept\n  transport = maildir\n"
        << "begin transports\nmaildir:\n  driver = appendfile\n  directory = " << dir
        << "/maildir\n  maildir_format\n  return_path_add\n  envelope_to_add\n"
        << "  user = Debian-exim\n  group = Debian-exim\n  mode = 0644\n";
    return sim::start({"/usr/sbin/exim4", "-C", dir + "/exim.conf", "-bdf"}, {}, dir, "exim");
}

} // namespace gwtest
