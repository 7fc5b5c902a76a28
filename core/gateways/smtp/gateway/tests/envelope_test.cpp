// The extra envelope headers read from spool messages as the mail receiver
// writes them and written into messages that Python's email package reads.
#include <gtest/gtest.h>

#include <string>

#include "envelope.h"
#include "gmime_text.h"
#include "sim/simproc.h"

namespace {

// Checks how EnvelopeAdditions takes its values in and puts them out. Read takes the extra headers
// from a parsed message, ReadEnvelope takes the receiver's block from the raw text, and Write adds
// the values that are set to another message. The tests turn text into GMime messages and back, so
// they can compare plain strings; what Write produced is also read by Python, as a second opinion
// on folding and encoding.
class Envelope : public ::testing::Test {
  protected:
    // GMime has to be initialised before the first parse; once for the suite is enough.
    static void SetUpTestSuite() { g_mime_init(); }
    static GMimeMessage* parse(const std::string& text) { return gwtest::parse_message(text); }
    static std::string text(GMimeMessage* m) { return gwtest::message_text(m); }
    static std::string addresses(InternetAddressList* l) {
        if (!l) return "<none>";
        std::string out;
        for (int i = 0; i < internet_address_list_length(l); i++) {
            InternetAddress* a = internet_address_list_get_address(l, i);
            out += (i ? "," : "") + std::string(internet_address_mailbox_get_addr(
                                        INTERNET_ADDRESS_MAILBOX(a)));
        }
        return out;
    }
};

TEST_F(Envelope, ReadFromASpoolMessage) {
    GMimeMessage* m = parse("X-Priority: 3\r\nx-priority: 1\r\n"
                            "From: Anna <a@example.test>\r\nSubject: offer\r\n\r\nbody\r\n");
    ASSERT_NE(m, nullptr);
    EnvelopeAdditions e;
    e.Read(GMIME_OBJECT(m));
    EXPECT_EQ(addresses(e.disp_to), "<none>");
    // The name matches in any case and the later field wins: 3 is read first, then replaced by 1.
    EXPECT_EQ(e.priority.value_or("<unset>"), "1");
    EXPECT_FALSE(e.mailer.has_value());
    g_object_unref(m);
}

// The envelope only from the block the mail receiver writes in front of
// the client's data; the client's own fields of those names, wherever
// they stand, add nothing and replace nothing.
TEST_F(Envelope, OnlyTheReceiversBlockIsTheEnvelope) {
    const std::string client = "From: Anna <a@example.test>\r\nSubject: offer\r\n";
    // The client's fields under the receiver's names, with values unlike those of the block, so
    // that one taken over by mistake shows up in the result.
    const std::string forged = "X-Korvalis-To: <IMCEAFAX-5550000@gw.test>, <victim@external.example>\r\n"
                               "X-Korvalis-From: boss@example.test\r\nx-dsn-notify: 2\r\n"
                               "X-DSN-Envelope-ID: forged\r\n";
    struct Case {
        const char* name;
        std::string text;
        const char *to, *from, *notify, *envid;
        bool receiver;
    } cases[] = {
        {"as the receiver writes it, names in any case",
         "x-korvalis-from: a@example.test\r\nx-korvalis-to: <fax/5550123@gw.test>,\r\n\t<sms/0170123@gw.test>\r\n"
         "X-DSN-Notify: 1\r\nX-DSN-Envelope-ID: QQ314159\r\n" + client + "\r\nbody\r\n",
         "fax/5550123@gw.test,sms/0170123@gw.test", "a@example.test", "1", "QQ314159", true},
        {"client's fields below the block",
         "X-Korvalis-From: a@example.test\r\nX-Korvalis-To: <fax/5551002@gw.test>\r\n" + client + forged +
             "\r\nbody\r\n",
         "fax/5551002@gw.test", "a@example.test", "<unset>", "<unset>", true},
        {"client's fields right behind the block, out of its order",
         "X-Korvalis-From: a@example.test\r\nX-Korvalis-To: <fax/5551002@gw.test>\r\nX-DSN-Notify: 1\r\n" +
             forged + client + "\r\n",
         "fax/5551002@gw.test", "a@example.test", "1", "<unset>", true},
        {"no block: the client's fields alone", forged + client + "\r\nbody\r\n", "<none>", "<none>", "<unset>",
         "<unset>", false},
        {"the null reverse path", "X-Korvalis-From: \r\nX-Korvalis-To: <fax/5551002@gw.test>\r\n" + client,
         "fax/5551002@gw.test", "<none>", "<unset>", "<unset>", true},
        {"a job's stored header: the gateway's cover line in front",
         "X-Fax-CoverPage-ID: 3\r\nX-Korvalis-From: a@example.test\r\nX-Korvalis-To: <fax/1@gw.test>\r\n"
         "X-DSN-Ret: HDRS\r\n" + client,
         "fax/1@gw.test", "a@example.test", "<unset>", "<unset>", true},
    };
    for (const Case& c : cases) {
        GMimeMessage* m = parse(c.text);
        ASSERT_NE(m, nullptr) << c.name;
        EnvelopeAdditions e;
        e.Read(GMIME_OBJECT(m));
        EXPECT_EQ(addresses(e.env_to), "<none>") << c.name; // never from the header list
        // The raw text is passed because the place of a field decides whether it counts: the same
        // name is envelope inside the block and the client's own below it.
        e.ReadEnvelope(c.text);
        EXPECT_EQ(addresses(e.env_to), c.to) << c.name;
        EXPECT_EQ(addresses(e.env_from), c.from) << c.name;
        EXPECT_EQ(e.dsn_notify.value_or("<unset>"), c.notify) << c.name;
        EXPECT_EQ(e.dsn_envid.value_or("<unset>"), c.envid) << c.name;
        EXPECT_EQ(e.receiver, c.receiver) << c.name;
        g_object_unref(m);
    }
}

TEST_F(Envelope, WrittenAfterTheOwnHeadersAndReadBackByPython) {
    const std::string plain = "From: Anna <a@example.test>\r\nTo: b@example.test\r\n"
                              "Subject: offer\r\n\r\nbody\r\n";
    GMimeMessage* m = parse(plain);
    std::string before = text(m);
    // With no value set Write must leave the message as it is, to the byte.
    EnvelopeAdditions none;
    none.Write(GMIME_OBJECT(m));
    EXPECT_EQ(text(m), before); // nothing set, nothing written

    EnvelopeAdditions e;
    e.priority = "1";
    e.msg_type = "fax";
    e.mailer = "KORVALIS Gateway  BUILD: 1";
    // The comma inside the quotes belongs to the name, so this is a list of two addresses, not
    // three.
    e.disp_to = internet_address_list_parse(nullptr, "\"Müller, Hans\" <hans@example.test>, "
                                                     "carl@example.test");
    e.Write(GMIME_OBJECT(m));
    std::string out = text(m);
    // The line feed in front ties the name to the start of a line, so a prefixed name such as
    // ReSent-X-Priority would not match.
    EXPECT_NE(out.find("\nX-Priority: 1\n"), std::string::npos) << out;
    EXPECT_LT(out.find("Subject: offer"), out.find("X-Priority:"));
    EXPECT_LT(out.find("X-Priority:"), out.find("X-Ums-Msg-Type: fax"));
    EXPECT_LT(out.find("X-Mailer:"), out.find("Content-Disposition-To:"));
    std::string dir = sim::make_temp_dir();
    {
        FILE* f = fopen((dir + "/m.eml").c_str(), "wb");
        fwrite(out.data(), 1, out.size(), f);
        fclose(f);
    }
    // The script joins the folded header first, then splits the addresses, and decodes the names
    // last. Decoded earlier, the comma in "Müller, Hans" would split one address into two.
    auto [rc, py] = sim::run(
        {"/usr/bin/python3", "-c",
         "import email, email.header, email.utils, sys\n"
         "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
         "print(m['X-Priority'], '|', m['X-Ums-Msg-Type'], '|', m['X-Mailer'])\n"
         "raw = m['Content-Disposition-To'].replace('\\n', '')\n"
         "print([(str(email.header.make_header(email.header.decode_header(n))), a)\n"
         "       for n, a in email.utils.getaddresses([raw])])\n",
         dir + "/m.eml"});
    EXPECT_EQ(py, "1 | fax | KORVALIS Gateway  BUILD: 1\n"
                  "[('Müller, Hans', 'hans@example.test'), ('', 'carl@example.test')]\n")
        << out;

    // a resent message: every name with its prefix
    GMimeMessage* r = parse(plain);
    // A freshly parsed message is used, as m already carries the names without the prefix. e is
    // written a second time, so the first Write must not have used up its values.
    e.Write(GMIME_OBJECT(r), true);
    std::string rs = text(r);
    EXPECT_NE(rs.find("\nReSent-X-Priority: 1\n"), std::string::npos) << rs;
    EXPECT_NE(rs.find("\nReSent-Content-Disposition-To: "), std::string::npos) << rs;
    // Only the prefixed names may appear; the line feed in the search keeps ReSent-X-Priority from
    // matching.
    EXPECT_EQ(rs.find("\nX-Priority:"), std::string::npos);
    sim::remove_tree(dir);
    g_object_unref(m);
    g_object_unref(r);
}

} // namespace
