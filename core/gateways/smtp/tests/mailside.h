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

// The argument vector of a mail host (the port follows as its last
// argument) that refuses every recipient with 550 while the file `open`
// does not exist, and takes the mail once it does.  It prints "MAIL" for
// every transaction begun and "DELIVERED" for every mail taken.
inline std::vector<std::string> refusing_host(const std::string& open) {
    return {"/usr/bin/python3", "-c",
            "import os,socket,sys,threading\n"
            "flag=sys.argv[1]; lock=threading.Lock()\n"
            "l=socket.socket(); l.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
            "l.bind(('127.0.0.1',int(sys.argv[2]))); l.listen(16)\n"
            "def say(t):\n"
            "  with lock: print(t, flush=True)\n"
            "def serve(c):\n"
            "  f=c.makefile('rb'); rcpt=False\n"
            "  c.sendall(b'220 mx\\r\\n')\n"
            "  while True:\n"
            "    w=f.readline()\n"
            "    if not w: return\n"
            "    w=w.strip().upper()\n"
            "    if w.startswith(b'MAIL'): say('MAIL'); rcpt=False; c.sendall(b'250 ok\\r\\n')\n"
            "    elif w.startswith(b'RCPT') and os.path.exists(flag): rcpt=True; c.sendall(b'250 ok\\r\\n')\n"
            "    elif w.startswith(b'RCPT'): c.sendall(b'550 5.7.1 recipient refused\\r\\n')\n"
            "    elif w==b'DATA' and not rcpt: c.sendall(b'503 no recipients\\r\\n')\n"
            "    elif w==b'DATA':\n"
            "      c.sendall(b'354 go on\\r\\n')\n"
            "      while f.readline() not in (b'.\\r\\n', b''): pass\n"
            "      say('DELIVERED'); c.sendall(b'250 taken\\r\\n')\n"
            "    elif w==b'QUIT': c.sendall(b'221 bye\\r\\n'); return\n"
            "    else: c.sendall(b'250 ok\\r\\n')\n"
            "def run(c):\n"
            "  try: serve(c)\n"
            "  except OSError: pass\n"
            "  finally: c.close()\n"
            "while True:\n"
            "  c,_=l.accept(); threading.Thread(target=run,args=(c,),daemon=True).start()\n",
            open};
}

} // namespace smtptest
