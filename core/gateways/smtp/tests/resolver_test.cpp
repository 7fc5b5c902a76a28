// The recipient resolvers and resolvecheck against real omega and alpha:
// the LDAP back end against a slapd of the test's own, the mail-user back
// end against alpha's gateway-user table; back-offs under libfaketime.
#include <fstream>
#include <sstream>
#include <regex>

#include "smtp_env.h"

namespace {

using actltest::Result;

// Directory entries that each bring one case to the lookups. Anna fills all the fax attributes and
// also holds an extension attribute that competes with two of them. Berg has no given name and no
// fax data. Tom has a fax number but no faxLineId. The two Evas share a mailbox and a line id, so
// both directions of lookup are ambiguous. Star's mail value contains a real asterisk, which a
// search must tell from a wildcard.
const char* const kPeople = R"(dn: cn=Anna Berg,ou=people,dc=example,dc=test
objectClass: inetOrgPerson
objectClass: faxUser
cn: Anna Berg
givenName: Anna
sn: Berg
mail: anna@example.test
facsimileTelephoneNumber: 5551234
faxLineId: 94711
faxHeadLine: Anna's fax
faxCoverId: 2
faxPinCode: 1234
faxCpi: 5550000
Extension-Attribute-10: headline="Sales Team" cover=3
faxOutPrefix: 0

dn: cn=Berg,ou=people,dc=example,dc=test
objectClass: inetOrgPerson
cn: Berg
sn: Berg
mail: berg@example.test

dn: cn=Tom Lind,ou=people,dc=example,dc=test
objectClass: inetOrgPerson
objectClass: faxUser
cn: Tom Lind
givenName: Tom
sn: Lind
mail: tom@example.test
facsimileTelephoneNumber: 055-4711

dn: cn=Eva One,ou=people,dc=example,dc=test
objectClass: inetOrgPerson
objectClass: faxUser
cn: Eva One
givenName: Eva
sn: One
mail: dup@example.test
faxLineId: 94800

dn: cn=Eva Two,ou=people,dc=example,dc=test
objectClass: inetOrgPerson
objectClass: faxUser
cn: Eva Two
givenName: Eva
sn: Two
mail: dup@example.test
faxLineId: 94800

dn: cn=Star,ou=people,dc=example,dc=test
objectClass: inetOrgPerson
cn: Star
sn: Star
mail: *@example.test
)";

// The probe's commands (clock moves left out), each followed by "!" when
// the trace of a connection attempt came while it ran.
std::string attempts(const std::string& err, const std::string& trace) {
    // The result is one string, with a blank before each command. The echo "> d" followed by a
    // matching trace line gives " d!", and a second match under the same command would add a
    // second "!". A match during a clock move is counted to the command before it, because clock
    // echoes add nothing.
    std::string tried;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("> ", 0) == 0 && line.rfind("> clock", 0) != 0)
            tried += " " + line.substr(2);
        if (line.find(trace) != std::string::npos) tried += "!";
    }
    return tried;
}

// Fixture for the directory back end. SetUp brings up the installation, then slapd with the
// entries above, then the settings that point the gateway at it. Tests change single settings with
// put() and start a new resolvecheck or gwprobe process afterwards, which then runs with the
// changed value.
class Ldap : public smtptest::Host {
  protected:
    ldapsim::Slapd slapd;
    void SetUp() override {
        // The check comes before Host::SetUp, so a machine without slapd does not pay for starting
        // an installation.
        if (!ldapsim::available()) GTEST_SKIP() << "slapd or ldapadd not installed";
        Host::SetUp();
        // A fatal assertion in Host::SetUp leaves that function alone, so this one has to look for
        // the failure itself and must not go on with a half-built host.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(slapd.start(a.inst.root)) << slapd.last_output << slapd.proc.err();
        ASSERT_TRUE(slapd.add(kPeople)) << slapd.last_output;
        put("SG_LDH", "127.0.0.1");
        put("SG_LDP", std::to_string(slapd.port));
        put("SG_LDUDB", "ou=people,dc=example,dc=test");
        put("SG_LDBNAM", ldapsim::kGateway);
        put("SG_LDBPWD", ldapsim::kGatewayPw);
        put("SG_LDTO", "3");
        // This digit stands in front of the line ids in the directory but not in those the gateway
        // reports: faxLineId 94711 is shown as 4711, and a search for 4711 finds 94711.
        put("SG_GWNRP", "9");
        put("SG_MADEFU", "postmaster@gw.test");
    }
    // googletest calls TearDown after a skip or a fatal failure in SetUp too, so stop() is also
    // reached when slapd was never started. slapd goes first because its files lie under the
    // installation's root.
    void TearDown() override {
        slapd.stop();
        Host::TearDown();
    }
    // gwprobe with the installation's settings, libfaketime in front.
    Result probe(const std::vector<std::string>& args, const std::string& clock) {
        std::vector<std::string> argv = {QX_GWPROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        // Each probe starts again at offset zero, whatever an earlier probe left in the clock
        // file.
        std::ofstream(clock) << "+0\n";
        // FAKETIME_NO_CACHE makes libfaketime read the offset file again at each time call.
        // Without it an offset written while the probe runs could go unnoticed for a while, and
        // the back-off steps would be tested at the wrong time.
        return a.run(args, "",
                     {std::string("LD_PRELOAD=") + smtptest::kFaketime,
                      "FAKETIME_TIMESTAMP_FILE=" + clock, "FAKETIME_NO_CACHE=1"},
                     QX_GWPROBE);
    }
    // Returns what follows the "d " marker, that is the result code, the fields and the closing
    // newline. The marker is searched with the newline in front, so it matches at the start of a
    // line. If it is missing, the whole output is returned and the caller's comparison shows what
    // the probe really printed.
    std::string userdata(const std::string& mailbox) {
        Result r = probe({"init", "d", mailbox}, a.work + "/clock");
        EXPECT_EQ(r.status, 0) << r.err;
        size_t at = r.out.find("\nd ");
        return at == std::string::npos ? r.out : r.out.substr(at + 3);
    }
};

TEST_F(Ldap, ResolvecheckAnswersFromTheDirectory) {
    Result r = resolvecheck({"-d", "anna@example.test"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The headline and the cover id come from Extension-Attribute-10 and win over faxHeadLine
    // "Anna's fax" and faxCoverId 2. The pin 1234 is masked.
    EXPECT_EQ(r.out, "DisplayName: Anna Berg\n"
                     "FaxTsi     : 5551234\n"
                     "FaxLineId  : 4711\n"
                     "FaxHeadline: Sales Team\n"
                     "CoverId    : 3\n"
                     "Pincode    : ****\n"
                     "FaxCpi     : 5550000\n");
    r = resolvecheck({"-d", "berg@example.test"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Two blanks after the colon: the given name is empty, but the blank between given name and
    // surname stays.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "DisplayName:  Berg");
    // A missing pin prints as empty and not as stars, so the mask also tells whether a pin is set.
    EXPECT_NE(r.out.find("Pincode    : \n"), std::string::npos) << r.out;
    r = resolvecheck({"-d", "tom@example.test"});
    // Tom has no faxLineId. The 4711 expected here matches the digits after the dash in his fax
    // number 055-4711.
    EXPECT_NE(r.out.find("FaxLineId  : 4711\n"), std::string::npos) << r.out << r.err;
    r = resolvecheck({"-d", "nobody@example.test"});
    EXPECT_EQ(r.status, 1);
    // Cuts out the last line of the trace. The search starts at size - 2 to step over the final
    // newline: in "a\nb\n" it finds index 1 and yields "b\n". With a single line rfind returns
    // npos, and npos + 1 is 0, so the whole text is compared.
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
              "nobody@example.test was not found.\n");
    // The first of two entries, with the ambiguity traced.
    r = resolvecheck({"-d", "dup@example.test"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("DisplayName: Eva One\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("dup@example.test is ambigous!\n"), std::string::npos) << r.err;

    r = resolvecheck({"-r", "4711"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Tom's user data shows 4711 as well, but the reverse search still has one answer, since his
    // entry carries no faxLineId.
    EXPECT_EQ(r.out, "anna@example.test\n");
    // One line id for two people: nobody gets it.
    r = resolvecheck({"-r", "4800"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("4800 is ambigous!\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("4800 was not found.\n"), std::string::npos) << r.err;
    // Characters with a meaning in LDAP filters must be matched literally. Put in raw, "47*" would
    // match Anna's id, and the third value would close the filter term and open one that matches
    // any line id.
    for (const char* wild : {"*", "47*", "4711)(faxLineId=*"}) {
        r = resolvecheck({"-r", wild});
        EXPECT_EQ(r.status, 1) << wild << r.out;
    }

    r = resolvecheck({"-a", "anna@example.test"});
    EXPECT_EQ(r.out, "yes\n");
    EXPECT_EQ(r.status, 0);
    // A refusal is a valid answer here: "no" comes with status 0, whereas -d and -r end with
    // status 1 when nothing is found.
    for (const char* other : {"*", "nobody@example.test", "anna@example.test)(mail=*"}) {
        r = resolvecheck({"-a", other});
        EXPECT_EQ(r.out, "no\n") << other;
        EXPECT_EQ(r.status, 0);
    }
    // The entry whose mailbox is a star itself is found by its own name.
    r = resolvecheck({"-a", "*@example.test"});
    EXPECT_EQ(r.out, "yes\n");

    // Bad input: a code and a trace, no crash.
    std::string huge(2100, 'x');
    huge += "@example.test";
    r = resolvecheck({"-d", huge});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("SubstArgs() failed"), std::string::npos) << r.err;
    r = resolvecheck({"-r", std::string(3000, '9')});
    EXPECT_EQ(r.status, 1);
    // Bytes that are not valid UTF-8, then a backslash and an open parenthesis, both special in a
    // filter. The lookup has to end as an ordinary "not found".
    r = resolvecheck({"-d", "\xe4\xf6\\(@example.test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("was not found."), std::string::npos) << r.err;
}

TEST_F(Ldap, AttributeListsCookingAndAddOnData) {
    // Fields: name|tsi|line|headline|pin|cpi|cover|outprefix
    EXPECT_EQ(userdata("anna@example.test"),
              "00000000 Anna Berg|5551234|4711|Sales Team|1234|5550000|3|\n");
    // The last field stays empty until this setting names the attribute that supplies it; then
    // Anna's 0 appears.
    put("SG_LDOUTP", "faxOutPrefix");
    EXPECT_EQ(userdata("anna@example.test"),
              "00000000 Anna Berg|5551234|4711|Sales Team|1234|5550000|3|0\n");
    // The order of the names decides which field a value fills, and it differs from the printed
    // order: the cover id is sixth here but seventh in the probe's output. Given name and surname
    // together make the first printed field.
    const std::string eight =
        "givenName,sn,facsimileTelephoneNumber,faxLineId,faxHeadLine,faxCoverId,faxPinCode,faxCpi";
    put("SG_LDUDA", eight);
    Result c = probe({"init", "conf", "SG_LDUDA"}, a.work + "/clock");
    EXPECT_NE(c.out.find("conf " + eight + "\n"), std::string::npos) << c.out;
    // With this list the extension attribute is not evaluated, so the plain attributes show
    // through: "Anna's fax" and cover 2 in place of "Sales Team" and 3.
    EXPECT_EQ(userdata("anna@example.test"),
              "00000000 Anna Berg|5551234|4711|Anna's fax|1234|5550000|2|0\n");
    // A ninth name supplies the last field and replaces the 0 from faxOutPrefix. Its value is
    // passed on as raw text; the headline and cover inside it are not applied.
    put("SG_LDUDA", eight + ",Extension-Attribute-10,cn");
    EXPECT_EQ(userdata("anna@example.test"),
              "00000000 Anna Berg|5551234|4711|Anna's fax|1234|5550000|2|headline=\"Sales Team\" "
              "cover=3\n");
    // Cutting at the last comma drops faxCpi and leaves seven names, which is too few. The lookup
    // then fails with a code, while the probe itself goes on.
    put("SG_LDUDA", eight.substr(0, eight.rfind(',')));
    Result r = probe({"init", "d", "anna@example.test"}, a.work + "/clock");
    EXPECT_NE(r.out.find("d 20000000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("UserDataAttributes: wrong number of attributes!"), std::string::npos);

    put("SG_LDUDA", eight);
    // %0 is the given name and %1 the surname, hence "Berg, Anna". For the station id, the last
    // four digits of 5551234 are kept and the prefix is put in front: +1555 and 1234 give
    // +15551234. SG_CPI_CE at 0 leaves the cpi field empty.
    put("SG_LDUDD", "%1, %0");
    put("SG_TSI_CSK", "-4");
    put("SG_TSI_CPR", "+1555");
    put("SG_CPI_CE", "0");
    EXPECT_EQ(userdata("anna@example.test"),
              "00000000 Berg, Anna|+15551234|4711|Anna's fax|1234||2|0\n");
    // There are two name parts, %0 and %1, so %2 has nothing to refer to and the lookup fails
    // instead of giving a partial name.
    put("SG_LDUDD", "%0 %2");
    r = probe({"init", "d", "anna@example.test"}, a.work + "/clock");
    EXPECT_NE(r.out.find("d 20000000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("SubstArgs() failed"), std::string::npos) << r.err;
}

// The bind happens while the library starts, so a wrong password ends resolvecheck before any
// lookup and leaves its output empty. The error is the general network one; the actual cause is
// found in the trace.
TEST_F(Ldap, AFailedBindIsAConnectionFailure) {
    put("SG_LDBPWD", "wrong");
    Result r = resolvecheck({"-d", "anna@example.test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("can not init library: GW3: Network error\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Invalid credentials"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("wrong"), std::string::npos) << r.err; // the password is not shown
}

TEST_F(Ldap, AServerThatDiesIsReconnectedOnceThenBackedOff) {
    if (sim::clock_set_from_outside()) GTEST_SKIP() << sim::kOwnClock;
    std::string pid = std::to_string(slapd.proc.pid);
    // All steps run in one probe process, because the back-off has to carry over from lookup to
    // lookup. Clock values are offsets from real time and do not add up. The refusal at 0 blocks
    // until 5, so +4 is quiet and +6 tries again. That failure blocks for 65 s, until about 71, so
    // +70 is quiet and +72 tries.
    Result r = probe({"init",
                      "d",
                      "anna@example.test",
                      "kill",
                      pid,
                      "9",
                      "d",
                      "anna@example.test", // one reconnect, refused: 5 s
                      "d",
                      "anna@example.test", // within the 5 s: no attempt
                      "clock",
                      "+4",
                      "d",
                      "anna@example.test",
                      "clock",
                      "+6",
                      "d",
                      "anna@example.test", // attempt: 65 s
                      "clock",
                      "+70",
                      "d",
                      "anna@example.test",
                      "clock",
                      "+72",
                      "d",
                      "anna@example.test"}, // attempt: 125 s
                     a.work + "/clock");
    std::regex d(R"(d (\w+))");
    std::vector<std::string> codes;
    for (std::sregex_iterator i(r.out.begin(), r.out.end(), d), e; i != e; ++i)
        codes.push_back((*i)[1]);
    // A refused attempt and a lookup skipped during the back-off return the same code, so this
    // list can't tell them apart. The check of the trace below does that.
    std::vector<std::string> want = {"00000000", "20000003", "20000003", "20000003",
                                     "20000003", "20000003", "20000003"};
    EXPECT_EQ(codes, want) << r.out;
    // Which lookups tried to connect: the reconnect after the loss, then
    // after 5 s, then after 65 s more.
    EXPECT_EQ(attempts(r.err, "ldap_open(127.0.0.1:" + std::to_string(slapd.port) + ") failed"),
              " init d kill d! d d d! d d!")
        << r.err;
    EXPECT_EQ(r.status, 0);

    // slapd back: resolvecheck finds it again; stopped, the library can
    // not start.
    ASSERT_TRUE(slapd.run());
    // A new process succeeds at once, although the probe had built up a long back-off before.
    r = resolvecheck({"-d", "anna@example.test"});
    EXPECT_EQ(r.status, 0) << r.err;
    slapd.stop();
    r = resolvecheck({"-d", "anna@example.test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("can not init library: GW3: Network error\n"), std::string::npos) << r.err;
}

// Signal 19 is SIGSTOP on Linux: slapd keeps its connection open but no longer answers. That must
// give a different code from a refused connection, 20000001 and not 20000003, for both directions
// of lookup.
TEST_F(Ldap, AServerThatStopsAnsweringEndsInATimeout) {
    put("SG_LDTO", "2");
    std::string pid = std::to_string(slapd.proc.pid);
    auto start = std::chrono::steady_clock::now();
    Result r = probe({"init", "kill", pid, "19", "d", "anna@example.test", "r", "4711"},
                     a.work + "/clock");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Resumed before the checks, so that TearDown meets a server that can react to being stopped.
    slapd.resume();
    EXPECT_NE(r.out.find("d 20000001\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("r 20000001\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("ldap_search_st() failed: "), std::string::npos) << r.err;
    // The bound covers the start of the probe and both lookups. It is generous against the timeout
    // setting of 2, but it catches a search that waits for good.
    EXPECT_LT(took, 15.0);
}

TEST_F(Ldap, AcceptanceCommands) {
    // The second case is an encapsulated address in which +2B stands for a plus sign and +20 for a
    // blank. It decodes to "+1 555 1234", and without the blanks the number is +15551234.
    struct {
        std::vector<std::string> args;
        std::string out;
    } const cases[] = {
        {{"-p", "fax/+1(55)1234-5/fine@gw.test"},
         "szNumber     = +1(55)1234-5\nszAddrType   = fax\n"
         "szCostUnit   = \ndwResolution = 1\nbNight       = FALSE\n"},
        {{"-p", "IMCEAFAX-+2B1+20555+201234@x"}, "szNumber     = +15551234\nszAddrType   = fax\n"},
        {{"-p", "umgw@x"}, "administrator's address\n"},
        {{"-p", "123456789012345678901234@x"}, "invalid address\n"},
        {{"-r", "4711"}, "anna@example.test\n"},
        {{"-a", "*"}, "no\n"},
    };
    // Only the beginning of the output is compared, as long as the expected text, so a case may
    // list just the first lines. "invalid address" and "administrator's address" are results and
    // not errors, hence status 0 throughout.
    for (const auto& c : cases) {
        Result r = resolvecheck(c.args);
        EXPECT_EQ(r.status, 0) << c.args[1] << r.err;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args[1];
    }
    Result r = resolvecheck({"-p", "4711@x"});
    // An address without a time shows time zero, the start of the Unix epoch.
    EXPECT_NE(r.out.find("time         = Thu Jan  1 "), std::string::npos) << r.out;
    r = resolvecheck({"-p", "1@x"}, {"QX_SMINST=3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("invalid environment QX_SMINST=3\n"), std::string::npos) << r.err;
    // The first trace line of the process carries the date banner.
    EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(^\d\d\.\d\d\.\d{4} \*{39}\n)"))) << r.err;

    // Usage, ignored actions, the instance option.
    r = resolvecheck({});
    EXPECT_EQ(r.status, 0);
    // 44 is the length of this first usage line with its newline.
    EXPECT_EQ(r.err.substr(0, 44), "usage: resolvecheck [-v] [-i number] action\n");
    // -p takes an address (a recipient as mailed), not a line id
    EXPECT_NE(r.err.find("\t-p address  : get the job address that address parses to\n"), std::string::npos) << r.err;
    // The first action counts; a later one is reported and ignored.
    r = resolvecheck({"-a", "anna@example.test", "-d", "x"});
    EXPECT_EQ(r.out, "yes\n");
    EXPECT_NE(r.err.find("-d ignored\n"), std::string::npos);
    r = resolvecheck({"-i", "2", "-p", "1@x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("smtp_o_config(SMTP2) invalid"), std::string::npos) << r.err;
    // SAP form: -r builds the address without asking, -d has no data.
    put("SG_SAP", "1");
    // No entry has the line id 912, so the answer can't come from the directory. It is built from
    // the prefix 9 and the given 12.
    r = resolvecheck({"-r", "12"});
    EXPECT_EQ(r.out, "fax=912@gw.test\n");
    r = resolvecheck({"-d", "anna@example.test"});
    EXPECT_EQ(r.out, "no data (SAP address)\n");
    r = resolvecheck({"-p", "FAX=4711@x"});
    EXPECT_NE(r.out.find("szNumber     = 4711\n"), std::string::npos) << r.out;
}

// Runs with -v, where the most is traced. Status 0 shows that the bind password was really used in
// this run and still appears in neither stream.
TEST_F(Ldap, SecretsAreNeverShown) {
    put("SG_MBPWD", "mbox-Secret1");
    put("SG_GWPWD", "gw-Secret2");
    Result r = resolvecheck({"-v", "-d", "anna@example.test"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* secret : {"mbox-Secret1", "gw-Secret2", ldapsim::kGatewayPw}) {
        EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
    }
}

// The mail-user back end: alpha's gateway-user table.
class MailUsers : public smtptest::Host {
  protected:
    // With SG_LDE at 0 lookups go to the gateway-user table. One entry is stored with an "SMTP:"
    // prefix, yet it is looked up and reported without it. The eleven-digit line id is there for
    // the test with an older alpha.
    void SetUp() override {
        Host::SetUp();
        if (HasFatalFailure()) return;
        put("SG_LDE", "0");
        put_gwu("anna@example.test", "4711");
        put_gwu("SMTP:bob@example.test", "4712");
        put_gwu("long@example.test", "12345678901");
    }
};

TEST_F(MailUsers, AllowedUserDataAndMailboxesFromTheTable) {
    Result r = resolvecheck({"-a", "anna@example.test"});
    EXPECT_EQ(r.out, "yes\n") << r.err;
    r = resolvecheck({"-a", "bob@example.test"});
    EXPECT_EQ(r.out, "yes\n") << r.err;
    r = resolvecheck({"-a", "carl@example.test"});
    EXPECT_EQ(r.out, "no\n") << r.err;
    // An address of 113 characters, far longer than those in the table, is simply not allowed.
    r = resolvecheck({"-a", std::string(100, 'a') + "@example.test"});
    EXPECT_EQ(r.out, "no\n") << r.err;

    r = resolvecheck({"-d", "anna@example.test"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The table supplies the line id and nothing else, so the other fields are empty and the cover
    // id is 0.
    EXPECT_EQ(r.out, "DisplayName: \nFaxTsi     : \nFaxLineId  : 4711\nFaxHeadline: \n"
                     "CoverId    : 0\nPincode    : \nFaxCpi     : \n");
    r = resolvecheck({"-d", "bob@example.test"});
    EXPECT_NE(r.out.find("FaxLineId  : 4712\n"), std::string::npos) << r.out << r.err;
    r = resolvecheck({"-d", "carl@example.test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("carl@example.test was not found.\n"), std::string::npos);
    // Station-id cooking on: the line id becomes the station id.
    put("SG_TSI_CE", "1");
    // The prefix goes in front of the line id: +4930 and 4711 give +49304711.
    put("SG_TSI_CPR", "+4930");
    r = resolvecheck({"-d", "anna@example.test"});
    EXPECT_NE(r.out.find("FaxTsi     : +49304711\n"), std::string::npos) << r.out;

    r = resolvecheck({"-r", "4711"});
    EXPECT_EQ(r.out, "anna@example.test\n") << r.err;
    r = resolvecheck({"-r", "4712"});
    EXPECT_EQ(r.out, "bob@example.test\n") << r.err;
    r = resolvecheck({"-r", "12345678901"});
    EXPECT_EQ(r.out, "long@example.test\n") << r.err;
    r = resolvecheck({"-r", "4799"});
    EXPECT_EQ(r.status, 1);
}

TEST_F(MailUsers, AnOlderAlphaRefusesLongLineIds) {
    // Doubles in front of alpha (compatibility level 12) and of omega, on
    // a port block of their own.
    int base = sim::free_port_base();
    std::vector<sim::Proc> doubles;
    // The real alpha and omega keep running, and the doubles pass calls on to them, so the table
    // is the one filled in SetUp. Both are needed because a client given a port base expects omega
    // at base + 5.
    doubles.push_back(
        sim::start({"/usr/bin/python3", QX_RPCFILTER, std::to_string(base),
                    std::to_string(a.inst.base), a.work + "/alpha.calls", "-c", "75:0:12"},
                   {}, a.work, "alphadouble"));
    doubles.push_back(sim::start({"/usr/bin/python3", QX_RPCFILTER, std::to_string(base + 5),
                                  std::to_string(a.inst.base + 5), a.work + "/omega.calls"},
                                 {}, a.work, "omegadouble"));
    // Both doubles must listen before the first resolvecheck, or it would report a failed
    // connection and not the refusal under test.
    ASSERT_TRUE(sim::wait_for_tcp(base, 10) && sim::wait_for_tcp(base + 5, 10));
    std::vector<std::string> env = {"QUORIXRPCPORT=" + std::to_string(base)};
    Result r = resolvecheck({"-r", "12345678901"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a_get_gwuser_1: unsupported long lineid 12345678901 (old server)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("12345678901 was not found."), std::string::npos) << r.err;
    // The old level affects long ids alone; short ones work through the same doubles in both
    // directions.
    r = resolvecheck({"-r", "4711"}, env);
    EXPECT_EQ(r.out, "anna@example.test\n") << r.err;
    r = resolvecheck({"-d", "bob@example.test"}, env);
    EXPECT_NE(r.out.find("FaxLineId  : 4712\n"), std::string::npos) << r.out << r.err;
    for (auto& d : doubles)
        d.stop();
}

// Tests the client's back-off without an installation: nothing listens on the port block until the
// probe itself opens a listener, so the test decides when a connection succeeds.
TEST(AlphaClient, BackOffGrowsBy60SecondsAndResetsOnSuccess) {
    if (sim::clock_set_from_outside()) GTEST_SKIP() << sim::kOwnClock;
    std::string dir = sim::make_temp_dir();
    int base = sim::free_port_base();
    std::ofstream(dir + "/clock") << "+0\n";
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + smtptest::kFaketime,
                                    "FAKETIME_TIMESTAMP_FILE=" + dir + "/clock",
                                    "FAKETIME_NO_CACHE=1", "QUORIXRPCPORT=" + std::to_string(base),
                                    "QUORIXRPCOFFSET=0"};
    // Each failure adds 60 s to the wait, counted from that attempt: 0 + 60 = 60, 61 + 120 = 181,
    // 182 + 180 = 362, 363 + 240 = 603. Every limit is probed just before and just after. The
    // listener is up for the attempt at 604, which succeeds. Closing it makes the forced reconnect
    // fail, and the wait is 60 s again, until 664, not 300.
    std::vector<std::string> argv = {QX_GWPROBE,  "host",
                                     "127.0.0.1",
                                     "a", // 1st attempt: 60 s
                                     "clock",     "+59",
                                     "a",         "clock",
                                     "+61",       "a", // 2nd: 120 s
                                     "clock",     "+180",
                                     "a",         "clock",
                                     "+182",      "a", // 3rd: 180 s
                                     "clock",     "+361",
                                     "a",         "clock",
                                     "+363",      "a", // 4th: 240 s
                                     "listen",    std::to_string(base),
                                     "clock",     "+604",
                                     "a",         "close",
                                     "drop", // success, then a forced reconnect fails
                                     "clock",     "+663",
                                     "a",         "clock",
                                     "+665",      "a"};
    sim::Ran r = sim::run_in(dir, argv, "", {&env}, 60);
    // "a none" means no client, whether a connection was tried or held back. The commands host,
    // listen and close print nothing.
    const std::string want = "a none\nclock +59\na none\nclock +61\na none\nclock +180\na none\n"
                             "clock +182\na none\nclock +361\na none\nclock +363\na none\n"
                             "clock +604\na client\ndrop none\nclock +663\na none\nclock +665\n"
                             "a none\n";
    EXPECT_EQ(r.out, want) << r.err;
    // Which commands tried a connection: at 0, 61, 182, 363 and 604
    // (success), the forced one at 604 and the one at 665 after a plain
    // 60 s again.
    EXPECT_EQ(attempts(r.err, "alpha at 127.0.0.1 unavailable"),
              " host a! a a! a a! a a! listen a close drop! a a!")
        << r.err;
    sim::remove_tree(dir);
}

} // namespace
