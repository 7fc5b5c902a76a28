// The configuration of the mail side against real omega and alpha: the
// instance rules, continuation entries, defaults and corrections.
#include <cstdlib>
#include <cstring>

#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/utils.h"
#include "smtp_env.h"

namespace {

using smtptest::Host;

// Tests store their entries first, then call read() and look at the global conf and the captured
// error stream. The configuration, the alpha client and the environment all belong to the process,
// so each read has to clear what an earlier one left behind.
class GwConfigTest : public Host {
  protected:
    // GetGWConfig in this process, afresh.
    uint32_t read(const char* sminst = nullptr) {
        // GetGWConfig keeps its first result; without this reset a second read() in a test would
        // still show the earlier values.
        ResetGWConfig();
        {
            // The inner block releases AlphaLock before GetGWConfig is called. The client is
            // dropped because a later read may name another alpha host.
            csLock lock(AlphaLock);
            a_clnt_destroy();
        }
        // A null sminst removes the variable rather than emptying it, which selects the native
        // instance even after a read() that named another one.
        if (sminst)
            setenv("QX_SMINST", sminst, 1);
        else
            unsetenv("QX_SMINST");
        return GetGWConfig();
    }
};

TEST_F(GwConfigTest, NativeInstanceReadsEveryKeyWithItsDefault) {
    // A long value is joined from the key, then the key with 0, 1 and so on up to the first gap:
    // 80 plus 40 characters give 120, and SG_LDUDA2 is never reached.
    put("SG_LDUDA", std::string(80, 'a'));
    put("SG_LDUDA0", std::string(40, 'b'));
    put("SG_LDUDA2", "not read: SG_LDUDA1 is missing");
    put("SG_TSI_CPR", "+49");
    // Not every key takes continuations: here the value stays "+49" although an entry with the
    // suffix 0 exists.
    put("SG_TSI_CPR0", "ignored");
    // Out of range: read back as 1, whereas the non-numeric "abc" below reads as 0.
    put("SG_GWNR", "0");
    put("SG_TCPTMO", "abc");
    put("SG_LDUDB", "ou=people,dc=example,dc=test");
    // Longer than the field takes: 30 digits are cut to the first 20.
    put("SG_GWNRP", std::string(30, '9'));
    put("SG_MBPWD", "mbox-secret");
    ASSERT_EQ(read(), 0u);
    EXPECT_EQ(std::string(conf.GwDir), a.inst.root + "/gateway/smtp");
    EXPECT_STREQ(conf.GwUser, "smtpgw");
    EXPECT_STREQ(conf.AlphaHost, "127.0.0.1");
    EXPECT_EQ(std::string(conf.SG_LDUDA), std::string(80, 'a') + std::string(40, 'b'));
    EXPECT_STREQ(conf.SG_TSI_CPR, "+49");
    EXPECT_EQ(conf.SG_GWNR, 1);
    EXPECT_EQ(conf.SG_TCPTMO, 0);
    EXPECT_EQ(std::string(conf.SG_GWNRP), std::string(20, '9'));
    EXPECT_STREQ(conf.SG_MBPWD, "mbox-secret");
    // Defaults, and those that follow other keys.
    EXPECT_EQ(conf.SG_DMP3P, 110);
    EXPECT_EQ(conf.SG_LDP, 389);
    EXPECT_EQ(conf.SG_LDE, 1);
    EXPECT_EQ(conf.SG_TSI_CE, 1);
    EXPECT_EQ(conf.SG_CPI_CE, 1);
    EXPECT_EQ(conf.SG_LDALS, 2);
    // Neither search base was stored, so both this one and SG_LDMBB take the value of SG_LDUDB.
    EXPECT_STREQ(conf.SG_LDALB, "ou=people,dc=example,dc=test");
    EXPECT_STREQ(conf.SG_LDMBB, "ou=people,dc=example,dc=test");
    EXPECT_STREQ(conf.SG_LDALF, "rfc822Mailbox=%0");
    EXPECT_STREQ(conf.SG_LDMBF, "(|(faxLineId=%1%0)(facsimileTelephoneNumber=%1%0))");
    EXPECT_STREQ(conf.SG_GWIATT, "\\.att$");
    EXPECT_STREQ(conf.SG_LDH, "alphahost"); // LOCALHOSTNAME of the installation
    EXPECT_EQ(std::string(conf.SG_GWHTR), "alphahost/scripts/livestatus");
    // Read once: a changed entry is seen only by a new process.
    put("SG_GWNRP", "5");
    // Called directly, since read() would reset the configuration and pick up the "5".
    EXPECT_EQ(GetGWConfig(), 0u);
    EXPECT_EQ(std::string(conf.SG_GWNRP), std::string(20, '9'));
}

TEST_F(GwConfigTest, SapFormSwitchesTheDirectoryOffAndGwnrIsCorrected) {
    put("SG_SAP", "1");
    // An explicit 1 loses against SG_SAP, which forces SG_LDE to 0.
    put("SG_LDE", "1");
    put("SG_GWNO", "-3");
    testing::internal::CaptureStderr();
    ASSERT_EQ(read(), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(conf.SG_SAP, 1);
    EXPECT_EQ(conf.SG_LDE, 0);
    EXPECT_EQ(conf.SG_DMNU, 1);
    EXPECT_EQ(conf.SG_GWNO, 1);
    EXPECT_NE(err.find("GD_GWNO fixed to 1\n"), std::string::npos) << err;
    // SG_GWNR was not stored, and its default needs no correction, so only the one message may
    // appear.
    EXPECT_EQ(err.find("GD_GWNR fixed"), std::string::npos) << err;
}

TEST_F(GwConfigTest, InstancesComeFromOmegasEntries) {
    ASSERT_TRUE(a.inst.put_config("SMTP4", "smtpgw4@127.0.0.1"));
    // The key is stored under the user that the SMTP4 entry names, so finding "44" proves that the
    // entry was resolved before the keys were read.
    put("SG_GWNRP", "44", "smtpgw4");
    ASSERT_EQ(read("SMTP4"), 0u);
    EXPECT_STREQ(conf.GwUser, "smtpgw4");
    EXPECT_STREQ(conf.SG_GWNRP, "44");
    EXPECT_EQ(std::string(conf.GwDir), a.inst.root + "/gateway/smtp/smdm4");

    // No entry, an entry without "@", junk in QX_SMINST.
    ASSERT_TRUE(a.inst.put_config("SMTP5", "smtpgw5"));
    // Both names are well formed and fail only at the lookup, hence a message different from that
    // of the next loop.
    for (const char* bad : {"SMTP6", "SMTP5"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(read(bad), GW_FAILED) << bad;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("smtp_o_config(") + bad + ") invalid\n"), std::string::npos)
            << err;
    }
    // The name must be SMTP followed directly by a number and nothing else; the last one has a
    // number too large for 32 bits.
    for (const char* bad : {"3", "SMTP", "SMTPx", "SMTP-1", "SMTP3x", "SMTP99999999999"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(read(bad), GW_FAILED) << bad;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("invalid environment QX_SMINST=") + bad + "\n"),
                  std::string::npos)
            << err;
    }

    // The native entry names the user and host; without "@" they come
    // from SG_USER and ALPHAHOST.
    ASSERT_TRUE(a.inst.put_config("SMTPnative", "nativegw@127.0.0.1"));
    ASSERT_EQ(read(), 0u);
    EXPECT_STREQ(conf.GwUser, "nativegw");
    // The same form that made SMTP5 fail is accepted for the native instance, which has a
    // fallback.
    ASSERT_TRUE(a.inst.put_config("SMTPnative", "plain"));
    setenv("SG_USER", "envgw", 1);
    ASSERT_EQ(read(), 0u);
    EXPECT_STREQ(conf.GwUser, "envgw");
    EXPECT_STREQ(conf.AlphaHost, "127.0.0.1");
    unsetenv("SG_USER");

    // An instance on another alpha host: the entry's user and host, and
    // the alpha client fails for a host that does not resolve.
    ASSERT_TRUE(a.inst.put_config("SMTP3", "smtpgw3@alpha2"));
    testing::internal::CaptureStderr();
    // The read fails, yet user, host and directory are already filled in, because they are settled
    // before alpha is contacted.
    EXPECT_EQ(read("SMTP3"), GW_NETERROR);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(conf.GwUser, "smtpgw3");
    EXPECT_STREQ(conf.AlphaHost, "alpha2");
    EXPECT_EQ(std::string(conf.GwDir), a.inst.root + "/gateway/smtp/smdm3");
    EXPECT_NE(err.find("alpha at alpha2 unavailable"), std::string::npos) << err;
    unsetenv("QX_SMINST");
}

TEST_F(GwConfigTest, WithoutFaxrootOrOmegaNothingIsRead) {
    // Copied into a string because the pointer from getenv need not stay valid once the variable
    // is removed.
    std::string root = getenv("FAXROOT");
    unsetenv("FAXROOT");
    EXPECT_EQ(read(), GW_NOFAXROOT);
    // Put back first, so that the next failure comes from the stopped omega and not from the
    // missing root.
    setenv("FAXROOT", root.c_str(), 1);
    a.inst.stop_omega();
    testing::internal::CaptureStderr();
    EXPECT_EQ(read(), GW_NETERROR);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("OpenOmega() failed"), std::string::npos) << err;
}

} // namespace
