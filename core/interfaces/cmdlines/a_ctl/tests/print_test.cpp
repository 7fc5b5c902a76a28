// a_ctl's own record printers against golden files (times in UTC).
// QX_UPDATE_GOLDEN=1 rewrites the files from the printers' output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "a_ctl.h"

namespace {

std::string captured(const std::function<void()>& print) {
    fflush(stdout);
    FILE* tmp = tmpfile();
    int saved = dup(1);
    dup2(fileno(tmp), 1);
    print();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    rewind(tmp);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, tmp)) > 0)
        text.append(buf, n);
    fclose(tmp);
    return text;
}

void golden(const std::string& name, const std::string& text) {
    std::string path = std::string(QX_GOLDEN) + "/" + name;
    if (getenv("QX_UPDATE_GOLDEN")) {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    std::string want;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        want.append(buf, n);
    fclose(f);
    EXPECT_EQ(text, want) << name;
}

class Printers : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    a_e_rec_v1 received(int errstat) {
        a_e_rec_v1 r{};
        r.faxid = 42;
        strcpy(r.userid, "hans");
        r.status = 0x1a;
        r.errstat = static_cast<short>(errstat);
        r.seiten = 3;
        strcpy(r.comment, "Rechnung");
        strcpy(r.absender, "0815 4711");
        r.empfzeit = 86400 + 3661;
        r.dauer = 61;
        strcpy(r.lineid, "line-fifteen-15");
        strcpy(r.abscomm, "Absender");
        return r;
    }
};

TEST_F(Printers, ReceivedLinesInColumnsWordsAndFieldNames) {
    golden("received.txt", captured([&] {
               a_e_rec_v1 r = received(5);
               actl::print_e_zeile_new(&r, 0, " ");
               // The older layout writes a longer line id whole.
               a_e_rec old{};
               old.faxid = r.faxid;
               strcpy(old.userid, r.userid);
               old.errstat = 5;
               memcpy(old.lineid, "line-fift", 10);
               old.empfzeit = 0;
               actl::print_e_zeile(&old, 0, ";");
               for (int e : {2, 5, 11, 12, -1}) {
                   a_e_rec_v1 w = received(e);
                   actl::print_e_zeile_new(&w, actl::PRINT_WORDS, ";");
               }
               actl::print_e_zeile_new(&r, actl::PRINT_NAMES, " ");
               actl::print_e_zeile_new(&r, actl::PRINT_NAMES | actl::PRINT_WORDS, " ");
           }));
}

TEST_F(Printers, PoolSendAndUserWordsForms) {
    golden("records.txt", captured([] {
               a_p_rec p{};
               p.faxid = 7;
               strcpy(p.userid, "hans");
               p.status = 0x100;
               p.seiten = 2;
               strcpy(p.comment, "Angebot");
               p.crezeit = 1000000000;
               actl::print_p_zeile_u(&p, ";");
               p.public_ = 1;
               actl::print_p_zeile_u(&p, " ");

               a_s_rec_v1 s{};
               s.faxid = 9;
               strcpy(s.userid, "hans");
               s.prio = -5;
               s.status = 0x21;
               s.seiten = 4;
               strcpy(s.comment, "Lieferschein");
               s.crezeit = 1000000000;
               s.sollzeit = 1000000060;
               s.nachtkz = 1;
               s.errstat = 42;
               s.sollrepc = 3;
               strcpy(s.empftsi, "+49 30 1234");
               strcpy(s.empfnr, "0301234");
               s.nettype = 1;
               s.res = 0x2;
               s.ready = 1;
               strcpy(s.charge_unit, "EUR");
               s.charge_value = 12500;
               strcpy(s.gw_type, "SMTP");
               strcpy(s.mailaddr, "hans@example.org");
               strcpy(s.alphaid_src, "alphahost");
               actl::print_s_rec_new_u(&s, ";");

               a_user_rec u{};
               strcpy(u.userid, "hans");
               strcpy(u.printid, "lp1");
               strcpy(u.lineid, "201");
               strcpy(u.password, "secret");
               u.defres = 1;
               u.hinterg[9] = 99;
               u.actions = 0x05;
               u.allow = 0xff;
               strcpy(u.mailadr, "hans@example.org");
               for (int prio : {300, 301, 24000, 24001, -5}) {
                   u.prio = static_cast<short>(prio);
                   actl::print_a_user_2(&u, ";");
               }
           }));
}

} // namespace
