// vmailcheck against omega's route, alpha's entries, a slapd and a
// dovecot of the test's own; the password typed on a real terminal (tmux).
#include <fstream>

#include "clients/omega_client.h"
#include "sim/imap/dovecot.h"
#include "smtp_env.h"

namespace {

using actltest::Result;

// Runs vmailcheck as a separate program and judges its output, messages and exit status. The
// fixture starts a slapd and a dovecot beside the installation, puts the routes in omega and
// stores the matching entries for vmuser, so a run can get from extension to mailbox login. Tests
// that need the password prompt run on a tmux terminal and read the screen; the others take
// captured output. The extensions are chosen so that each one ends at a different step.
const char* const kMaria = R"(dn: cn=Maria Lopez,ou=people,dc=example,dc=test
objectClass: inetOrgPerson
cn: Maria Lopez
givenName: Mar)"
                           "\xc3\xad"
                           R"(a
sn: Lopez
uid: maria
telephoneNumber: 4711

dn: cn=Nogiven,ou=people,dc=example,dc=test
objectClass: inetOrgPerson
cn: Nogiven
sn: Nogiven
telephoneNumber: 4712
)";

class Vmail : public smtptest::Host {
  protected:
    // The port of each server goes into vmuser's entries, so both must be running before the
    // entries are put.
    ldapsim::Slapd slapd;
    imapsim::Dovecot imap;
    void SetUp() override {
        // The check comes before Host::SetUp, so a skip costs no start of the installation.
        // TearDown still runs after a skip and then stops servers that were never started.
        if (!ldapsim::available() || !imapsim::available() || access("/usr/bin/tmux", X_OK) != 0)
            GTEST_SKIP() << "slapd, dovecot or tmux not installed";
        Host::SetUp();
        // A failed ASSERT in Host::SetUp returns from that function only; without this line the
        // set-up would go on with no installation.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(slapd.start(a.inst.root)) << slapd.last_output;
        // 4711 has an account and a UTF-8 given name; 4712 has neither a given name nor a uid.
        ASSERT_TRUE(slapd.add(kMaria)) << slapd.last_output;
        ASSERT_TRUE(imap.start(a.inst.root, "maria:{PLAIN}vm-secret\n")) << imap.proc.err();
        // 471 and 47* get routes but no person in the directory, so they come as far as the search
        // and must find nobody there. 4713 leads to novm, for whom no entries are put.
        for (const char* line : {"4711", "4712", "4713", "471", "47*"})
            ASSERT_EQ(o_put_ron_lib(nullptr, (std::string("R") + line).c_str(), "voice mail", line,
                                    "", "127.0.0.1",
                                    line == std::string("4713") ? "novm" : "vmuser", "", "", 0),
                      0)
                << line;
        // GD_LDAGN, GD_LDASN and GD_LDAIU are left out so that their defaults are used. The filter
        // carries a %d, which has to come through unchanged.
        const std::vector<std::pair<std::string, std::string>> entries = {
            {"GD_IMU", "1"},
            {"GD_IMH", "{127.0.0.1:" + std::to_string(imap.port) + "}"},
            {"GD_LDH", "127.0.0.1"},
            {"GD_LDPRT", std::to_string(slapd.port)},
            {"GD_LDU", ldapsim::kGateway},
            {"GD_LDP", ldapsim::kGatewayPw},
            {"GD_LDBAS", "ou=people,dc=example,dc=test"},
            {"GD_LDFIL", "(&(objectClass=inetOrgPerson)(telephoneNumber=%s)(!(cn=%d)))"},
        };
        for (const auto& [name, value] : entries)
            put(name, value, "vmuser");
    }
    // Both servers were started with the installation's root after Host::SetUp, so they are
    // stopped before the installation is.
    void TearDown() override {
        imap.stop();
        slapd.stop();
        Host::TearDown();
    }
    // The input is empty, so a run that reaches the password prompt reads an empty word and goes
    // on to the login with it.
    Result vmailcheck(const std::vector<std::string>& args) {
        return a.run(args, "", {}, QX_VMAILCHECK);
    }
    // vmailcheck on a terminal of tmux, the password typed when asked;
    // answers the screen with the exit status.
    std::string on_terminal(const std::string& ext, const std::string& password) {
        // A socket of its own gives the test a tmux server of its own, so kill-server below ends
        // no other session.
        std::string sock = a.work + "/tmux.sock", cmd = "env";
        // The installation's environment is written into the command itself, as quoted arguments
        // of env.
        for (const std::string& e : a.inst.env)
            cmd += " '" + e + "'";
        // The sleep keeps the pane alive after vmailcheck has ended; without it the session would
        // close before the screen could be read.
        cmd += std::string(" ") + QX_VMAILCHECK + " " + ext + "; echo EXIT=$?; sleep 60";
        // 160 columns keep the long lines the tests search for from being wrapped.
        sim::run({"tmux", "-S", sock, "new-session", "-d", "-x", "160", "-y", "60", cmd});
        auto screen = [&] {
            // Starting at -100 takes in up to 100 lines of scrollback, since the output can be
            // longer than the 60 rows.
            return sim::run({"tmux", "-S", sock, "capture-pane", "-p", "-S", "-100"}).second;
        };
        // Without a prompt within 20 seconds nothing is typed, and the screen so far is returned
        // for the caller's failure message.
        bool asked =
            sim::wait_for([&] { return screen().find("enter password") != std::string::npos; }, 20);
        if (asked) {
            sim::run({"tmux", "-S", sock, "send-keys", password, "Enter"});
            sim::wait_for([&] { return screen().find("EXIT=") != std::string::npos; }, 30);
        }
        std::string text = screen();
        sim::run({"tmux", "-S", sock, "kill-server"});
        return text;
    }
};

TEST_F(Vmail, TheWholePathWorksAndThePasswordIsNotEchoed) {
    std::string screen = on_terminal("4711", "vm-secret");
    EXPECT_NE(screen.find("resolving 4711"), std::string::npos) << screen;
    EXPECT_NE(screen.find("korvalis user is vmuser@127.0.0.1."), std::string::npos) << screen;
    EXPECT_NE(screen.find("GD_IMU is           \"1\"."), std::string::npos) << screen;
    EXPECT_NE(screen.find("GD_LDP is           \"****\"."), std::string::npos) << screen;
    EXPECT_NE(screen.find("GD_LDPRT is           \"" + std::to_string(slapd.port) + "\"."),
              std::string::npos)
        << screen;
    // vmuser has no GD_LDAIU entry, so the built-in default has to show up.
    EXPECT_NE(screen.find("GD_LDAIU defaulted to \"uid\"."), std::string::npos) << screen;
    EXPECT_NE(screen.find("Ldap-version is 3"), std::string::npos) << screen;
    // Compared only up to the accented letter; the exact byte is checked on captured output in
    // EachStepStopsAtItsFailure.
    EXPECT_NE(screen.find("givenname: Mar"), std::string::npos) << screen;
    EXPECT_NE(screen.find("account  : maria"), std::string::npos) << screen;
    EXPECT_NE(screen.find("The LDAP/IMAP4 configuration seems to be OK."), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
    // Neither the typed password nor the one from GD_LDP may appear anywhere on the screen.
    EXPECT_EQ(screen.find("vm-secret"), std::string::npos) << screen;
    EXPECT_EQ(screen.find(ldapsim::kGatewayPw), std::string::npos) << screen;
}

TEST_F(Vmail, AWrongPasswordFailsAfterOneLoginAttempt) {
    std::string screen = on_terminal("4711", "not-it");
    EXPECT_NE(screen.find("checking IMAP login ..."), std::string::npos) << screen;
    EXPECT_NE(screen.find("failed!"), std::string::npos) << screen;
    EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
    // The server's log line may come after vmailcheck has ended, hence the wait.
    EXPECT_TRUE(sim::wait_for(
        [&] { return imap.log().find("auth failed, 1 attempts") != std::string::npos; }, 10))
        << imap.log();
}

TEST_F(Vmail, EachStepStopsAtItsFailure) {
    Result r = vmailcheck({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "usage: vmailcheck <extension>\n");
    // No route; a user without the IMAP flag.
    r = vmailcheck({"4799"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("korvalis route not found!"), std::string::npos) << r.err << r.out;
    r = vmailcheck({"4713"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("korvalis user novm@127.0.0.1 is not a IMAP user!"), std::string::npos)
        << r.err;
    // The IMAP flag is the first entry read, so a user without it must stop the run before GD_IMH
    // is printed.
    EXPECT_EQ(r.out.find("GD_IMH"), std::string::npos) << r.out;
    // No given name; the extension is a value, never a wildcard, and the
    // entry's other characters ("%d") stay as they are.
    r = vmailcheck({"4712"});
    EXPECT_NE(
        r.out.find("searching for (&(objectClass=inetOrgPerson)(telephoneNumber=4712)(!(cn=%d)))"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("givenname: <empty>"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("LDAP account name attribute not found!"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
    // Names from the directory in ISO 8859-1.
    r = vmailcheck({"4711"});
    // The literal is split after \xed because a following "a" would be taken as another hex digit.
    // The directory's two bytes c3 ad have become the single byte ed. The status is not checked,
    // as this run goes on to a login with an empty password.
    EXPECT_NE(r.out.find("\ngivenname: Mar\xed"
                         "a\nsurname : Lopez\naccount  : maria\n"),
              std::string::npos)
        << r.out;
    r = vmailcheck({"47*"});
    // The star must reach the server as \2a; a bare one would match both 4711 and 4712.
    EXPECT_NE(r.out.find("telephoneNumber=47\\2a"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("not found!"), std::string::npos) << r.out << r.err; // not 4711 nor 4712
    EXPECT_EQ(r.status, 1);
    // 471 is the beginning of 4711, so this shows that the search wants the whole number.
    r = vmailcheck({"471"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not found!"), std::string::npos) << r.err;
    // A wrong directory password.
    put("GD_LDP", "wrong", "vmuser");
    // An empty value counts as a missing one, so the port falls back to 389. The real port is put
    // back before the next run, which has to reach the test's slapd to have its password refused.
    put("GD_LDPRT", "", "vmuser");
    r = vmailcheck({"4711"});
    EXPECT_NE(r.out.find("GD_LDPRT defaulted to \"389\"."), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
    put("GD_LDPRT", std::to_string(slapd.port), "vmuser");
    r = vmailcheck({"4711"});
    // 0x31 is 49, the LDAP result for invalid credentials.
    EXPECT_NE(r.out.find("authenticating LDAP user " + std::string(ldapsim::kGateway) +
                         " ... failed! (0x31)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("wrong"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
}

TEST_F(Vmail, AnOlderOmegaTakesShortExtensionsOnly) {
    int base = sim::free_port_base();
    // The double listens on base + 5 only, and QUORIXRPCPORT below moves vmailcheck to that port
    // block.
    sim::Proc omega =
        sim::start({"/usr/bin/python3", QX_RPCFILTER, std::to_string(base + 5),
                    std::to_string(a.inst.base + 5), a.work + "/omega.calls", "-g", "94:1"},
                   {}, a.work, "omegadouble");
    ASSERT_TRUE(sim::wait_for_tcp(base + 5, 10));
    std::vector<std::string> env = {"QUORIXRPCPORT=" + std::to_string(base)};
    // Twelve characters fit the newer request's 20 but not the older one's 10, so there is no
    // shorter form to fall back to.
    Result r = a.run({"123456789012"}, "", env, QX_VMAILCHECK);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unsupported long lineid (old server version)"), std::string::npos)
        << r.err;
    // A short one is asked again in the older form; alpha is not behind
    // this port block, so the next step fails.
    r = a.run({"4711"}, "", env, QX_VMAILCHECK);
    EXPECT_NE(r.out.find("korvalis user is vmuser@127.0.0.1."), std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.out.find("connecting to alphahost 127.0.0.1 ... failed!"), std::string::npos)
        << r.out;
    omega.stop();
}

} // namespace
