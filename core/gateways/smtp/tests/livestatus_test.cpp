// livestatus run as CGI by lighttpd against a real alpha with a real send
// job, the pages fetched with curl.
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "smtp_env.h"

namespace {

using actltest::Result;

// Each test gets its own web server: SetUp lays out a document root and the key file beneath the
// instance root, starts lighttpd and submits one job. query() builds a signed link to that job and
// page() fetches it, so a test can alter one value of a good link and see which check answers.
class LiveStatus : public smtptest::Host {
  protected:
    sim::Proc httpd;
    int port = 0;
    // Shared secret of both sides: SetUp writes it to livestatus.key, and ref() signs with it.
    std::string dir, key = "k3y-of-this-site";
    int job = 0;

    void SetUp() override {
        // Checked before Host::SetUp, so a skipped test has started nothing; TearDown leaves out
        // the base's part for the same reason.
        if (access("/usr/sbin/lighttpd", X_OK) != 0 || access("/usr/bin/curl", X_OK) != 0)
            GTEST_SKIP() << "lighttpd or curl not installed";
        a.tables = smtptest::pool_document("nobody");
        Host::SetUp();
        // A failed ASSERT in the base returns only from the base's SetUp, so it has to be asked
        // for here.
        if (HasFatalFailure()) return;
        dir = a.inst.root + "/www";
        std::string gw = a.inst.root + "/gateway/smtp";
        sim::run({"/bin/mkdir", "-p", dir + "/scripts", gw});
        ASSERT_EQ(sim::run({"/bin/cp", QX_LIVESTATUS, dir + "/scripts/livestatus"}).first, 0);
        // The temporary stream is closed at the end of the statement, so the key is on disk before
        // the server starts. The file ends in a newline that ref() does not sign with.
        std::ofstream(gw + "/livestatus.key") << key << "\n";
        port = sim::free_port_base(1);
        std::string env;
        // Rewrites each NAME=value as a lighttpd pair, split at the first equals sign: A=b=c
        // becomes "A" => "b=c".
        for (const std::string& e : a.inst.env) {
            size_t eq = e.find('=');
            env += (env.empty() ? "" : ", ") + ("\"" + e.substr(0, eq) + "\" => \"" +
                                                e.substr(eq + 1) + "\"");
        }
        // The CGI gets the instance's environment through setenv.add-environment. The empty
        // interpreter in cgi.assign makes lighttpd execute the program itself.
        std::ofstream(dir + "/lighttpd.conf")
            << "server.modules = (\"mod_cgi\", \"mod_setenv\")\n"
            << "server.document-root = \"" << dir << "\"\n"
            << "server.port = " << port << "\nserver.bind = \"127.0.0.1\"\n"
            << "server.errorlog = \"" << dir << "/error.log\"\n"
            << "server.pid-file = \"" << dir << "/lighttpd.pid\"\n"
            << "cgi.assign = (\"/livestatus\" => \"\")\n"
            << "setenv.add-environment = (" << env << ", \"TMPDIR\" => \"" << dir << "\")\n";
        // With -D the server stays in the foreground, so httpd is the server process and stop()
        // reaches it.
        httpd = sim::start({"/usr/sbin/lighttpd", "-D", "-f", dir + "/lighttpd.conf"}, {}, dir,
                           "lighttpd");
        ASSERT_TRUE(sim::wait_for_tcp(port, 20)) << httpd.err();
        // The subject holds markup, an ampersand and quotes so that the page's escaping can be
        // checked.
        job = smtptest::submit_job("nobody", "5550123", "<b>Offer</b> & \"more\"",
                                   "anna@example.test");
        ASSERT_GT(job, 0) << a.logbuch();
    }
    void TearDown() override {
        httpd.stop();
        if (!IsSkipped()) Host::TearDown();
    }
    // The reference as an outside HMAC-SHA256 makes it.
    std::string ref(const std::string& host, const std::string& user, int id,
                    const std::string& number) {
        auto [rc, out] = sim::run({"/usr/bin/python3", "-c",
                                   "import hmac, hashlib, sys; print(hmac.new(sys.argv[1].encode(), "
                                   "'\\n'.join(sys.argv[2:]).encode(), hashlib.sha256).hexdigest())",
                                   key, host, user, std::to_string(id), number});
        // A SHA-256 digest is 64 hex digits; the cut drops print's newline.
        return out.substr(0, 64);
    }
    std::string page(const std::string& query, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {"-sS", "--max-time", "30"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("http://127.0.0.1:" + std::to_string(port) + "/scripts/livestatus?" + query);
        Result r = a.run(argv, "", {}, "/usr/bin/curl");
        // curl's error text is appended, so a failed fetch shows up in the assertion's message.
        return r.out + r.err;
    }
    // The reference is made for the host and number given, so a changed argument still yields a
    // correctly signed link, and a refusal must come from the value itself.
    std::string query(const std::string& host = "127.0.0.1", const std::string& n = "5550123") {
        return "p=0&a=" + host + "&u=nobody&r=" + std::to_string(job) + "&n=" + n +
               "&k=" + ref(host, "nobody", job, n);
    }
};

TEST_F(LiveStatus, ShowsTheJobAndRefusesWhatTheGatewayDidNotLink) {
    std::string p = page(query());
    EXPECT_NE(p.find("<meta http-equiv=\"refresh\" content=10>"), std::string::npos) << p;
    EXPECT_NE(p.find("<tr><td><b>From:</b></td><td>anna@example.test</td></tr>"),
              std::string::npos)
        << p;
    EXPECT_NE(p.find("<td>5550123/fax</td>"), std::string::npos) << p;
    EXPECT_NE(p.find("<td>&lt;b&gt;Offer&lt;/b&gt; &amp; &quot;more&quot;</td>"),
              std::string::npos)
        << p;
    EXPECT_NE(p.find("<tr><td><b>Last Attempt:</b></td><td>--</td></tr>"), std::string::npos) << p;
    EXPECT_NE(p.find("<tr><td><b>Retries:</b></td><td>0</td></tr>"), std::string::npos) << p;
    EXPECT_NE(p.find("<h4>Transmission Log:</h4>"), std::string::npos) << p;
    EXPECT_EQ(p.find("<b>Offer"), std::string::npos);
    // the pairs in another order give the same page
    std::string k = ref("127.0.0.1", "nobody", job, "5550123");
    // The %6f decodes to "o", so the reference must be checked against the decoded user name.
    std::string shuffled = page("k=" + k + "&n=5550123&r=" + std::to_string(job) +
                                "&u=nob%6fdy&a=127.0.0.1&p=0");
    EXPECT_NE(shuffled.find("<td>5550123/fax</td>"), std::string::npos) << shuffled;

    // The rows also pin the order of checks: the %zz row has no reference at all, yet the unknown
    // host is what gets reported. Malformed escapes stay as they were written.
    struct Case {
        std::string query, want;
    } cases[] = {
        {"p=1", "<b>Unknown program 1</b>"},
        {"a=127.0.0.1", "<b>Illegal calling mode</b>"},
        {"p=0&u=nobody&r=1&n=1", "<b>Missing a parameter</b>"},
        {"p=%3Cb%3E", "<b>Unknown program &lt;b&gt;</b>"},
        {"p=0&a=%zz&u=%&r=1&n=%4", "<b>unknown host %zz</b>"},
        {query("otherhost"), "<b>unknown host otherhost</b>"},
        {query().substr(0, query().size() - 1) + "0", "<b>illegal reference</b>"},
        {query().substr(0, query().find("&k=")), "<b>illegal reference</b>"},
        // a signed link whose number is not the job's
        {query("127.0.0.1", "5550999"), "<b>illegal reference</b>"},
    };
    for (const Case& c : cases) {
        std::string got = page(c.query);
        EXPECT_NE(got.find(c.want), std::string::npos) << c.query << "\n" << got;
        EXPECT_EQ(got.find("<table"), std::string::npos) << c.query;
    }
    // uploads are not taken
    std::string up = page(query(), {"-F", "f=@" + dir + "/lighttpd.conf", "-w", "%{http_code}"});
    EXPECT_EQ(up.find("<table"), std::string::npos) << up;
    // The status code is in the output because -w makes curl print it after the body.
    EXPECT_NE(up.find("500"), std::string::npos) << up;
    // A file of that name counts only if it contains this test's directory, so one left by
    // something else does not fail the test.
    EXPECT_FALSE(access("/tmp/lighttpd.conf", F_OK) == 0 &&
                 sim::read_file("/tmp/lighttpd.conf").find(dir) != std::string::npos);

    // canceled and deleted, gone from the send queue: the final state
    CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
    ASSERT_NE(c, nullptr);
    a_cancel_s_i cancel{};
    strcpy(cancel.userid, "nobody");
    cancel.faxid = job;
    bool_t* done = a_cancel_s_1(&cancel, c);
    // A null result means the call itself failed, a false one that alpha declined.
    ASSERT_TRUE(done && *done) << a.logbuch();
    a_del_dok_i del{};
    strcpy(del.userid, "nobody");
    del.topf = 0;
    del.faxid = job;
    del.delentry = true;
    done = a_del_dok_1(&del, c);
    qx_clnt_destroy(c);
    ASSERT_TRUE(done && *done) << a.logbuch();
    // Declared outside the lambda so that a timeout prints the last page fetched.
    std::string final_page;
    EXPECT_TRUE(sim::wait_for(
        [&] {
            // Builds the same link as before, since job, host and number are unchanged; it has to
            // keep working after the job is deleted.
            final_page = page(query());
            return final_page.find("reached its final state") != std::string::npos;
        },
        30))
        << final_page;
}

} // namespace
