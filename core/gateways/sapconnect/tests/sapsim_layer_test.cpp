// The RFC layer and the nine structures against the SAP simulator: logons,
// a document call recorded field by field, and the calls SAP refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "saprfc.h"
#include "sapstruct.h"
#include "sim/simproc.h"
#include "waits.h"

namespace {

using namespace sap;

// Runs one simulator per test with its own directory, port and saprfc.ini. The members initialise
// in this order, and the constructor body needs all three. RFC_INI belongs to the whole process,
// so two of these cannot serve different ini files at once.
struct Sim {
    std::string dir = sim::make_temp_dir();
    int port = sim::free_port_base(1);
    sim::Proc proc;
    explicit Sim(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {
            QX_SAPSIM, "--listen",   "127.0.0.1:" + std::to_string(port), "--record", dir + "/rec",
            "--user",  "SAPU:pw:100"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        proc = sim::start(argv, {}, dir, "sapsim");
        EXPECT_TRUE(sim::wait_for_tcp(port, 20)) << proc.err();
        // PRD stands twice on purpose: a logon that took the first entry, type R on port 1, would
        // miss the simulator's port. The temporary stream closes at the end of the statement, so
        // the file is complete before RFC_INI names it.
        std::ofstream(dir + "/saprfc.ini")
            << "DEST=PRD\nTYPE=R\nPROGID=X\nGWHOST=127.0.0.1\nGWSERV=1\n"
            << "DEST=PRD\nTYPE=A\nASHOST=127.0.0.1\nGWSERV=" << port << "\n";
        setenv("RFC_INI", (dir + "/saprfc.ini").c_str(), 1);
    }
    ~Sim() {
        // The simulator must be down before its directory goes, because it records into dir/rec.
        proc.stop();
        RfcClose(0);
        sim::remove_tree(dir);
    }
    // Reads the record anew at each call, one string per line. A logon takes a line of its own, so
    // the first document call after one logon is at index 1.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        std::ifstream in(dir + "/rec/calls.jsonl");
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
};

// Opens PRD with the given credentials and returns 0 when the logon is refused.
RFC_HANDLE logon(const char* user, const char* pw, const char* client) {
    RFC_OPTIONS o{};
    o.destination = "PRD";
    o.mode = RFC_MODE_PARAMETER;
    o.client = client;
    o.user = user;
    o.password = pw;
    o.language = "E";
    return RfcOpen(&o);
}

// A document as the gateway sends it: 600 bytes in three lines.
struct Doc {
    // The three buffers are fixed-length records without a terminator; their sizes are the lengths
    // that call() passes. The index into t is the index into names in call(): 0 is CONTENTS_BIN, 1
    // CONTENTS_TXT, 5 PACKING_LIST and 6 RECEIVERS.
    char dd[180], ri[3205], sd[10];
    ITAB_H t[7];
    std::string function = "SX_OBJECT_RECEIVE";
    Doc() {
        // Clearing comes before filling, since it sets the whole record. Fields not filled below
        // keep their initial value, such as the zeros DocumentRecordedFieldByField expects in
        // OBJ_EXPDAT.
        clear(dd, DOCCHG);
        clear(ri, RECINF);
        clear(sd, SYSDAT);
        fill(dd, DOCCHG, "OBJ_NAME", "Fax Message");
        fill(dd, DOCCHG, "OBJ_DESCR", std::string(70, 'd'));
        fill(dd, DOCCHG, "DOC_SIZE", "600");
        fill(dd, DOCCHG, "STA_DATE", "20090305");
        fill(ri, RECINF, "COMM_ID", "4711");
        fill(ri, RECINF, "SEND_TIME", "070409");
        fill(sd, SYSDAT, "VERSION", "0101");
        // Line widths in the order of t. take_document uses the same seven, and CallsSapRefuses
        // shows that a line one byte short is refused.
        const unsigned lengths[7] = {255, 255, 255, 92, 285, 145, 1541};
        for (int i = 0; i < 7; ++i)
            t[i] = ItCreate("T", lengths[i], 0, 0);
        // Three lines of 255 hold 765 bytes, but DOC_SIZE is 600, so only 90 bytes of the third
        // line belong to the document.
        for (int i = 0; i < 3; ++i)
            memset(ItAppLine(t[0]), 'a' + i, 255);
        // OBJECT_HEADER, OBJECT_PARA and OBJECT_PARB get one line each; CONTENTS_TXT stays empty.
        for (int i = 2; i < 5; ++i)
            ItAppLine(t[i]);
        char* p = static_cast<char*>(ItAppLine(t[5]));
        clear(p, PCKLST);
        fill(p, PCKLST, "TRANSF_BIN", "X");
        fill(p, PCKLST, "BODY_START", "1");
        fill(p, PCKLST, "BODY_NUM", "3");
        fill(p, PCKLST, "DOC_TYPE", "TIF");
        fill(p, PCKLST, "DOC_SIZE", "600");
        char* r = static_cast<char*>(ItAppLine(t[6]));
        clear(r, EXTREC);
        fill(r, EXTREC, "RECEIVER", "L1");
        fill(r, EXTREC, "CODE", "701");
        fill(r, EXTREC, "MSGV4", "Dokument 4711 empfangen");
    }
    ~Doc() {
        // The handles belong to this object. Pass a Doc by reference, as the cases do, because a
        // copy would delete the same tables again.
        for (auto h : t)
            ItDelete(h);
    }
    // Points at the first line inside the table, so a fill through it changes what call() sends.
    char* line(int table) { return static_cast<char*>(ItGetLine(t[table], 1)); }
    // 0, 2 or 3 with the name of the exception.
    int call(RFC_HANDLE h, std::string* exception, unsigned ri_len = 3205) {
        // The second value is the length of the name and must change with it. ri_len lets a test
        // announce a RECEIVE_INFO of the wrong length; an entry with a null name ends the list.
        RFC_PARAMETER ex[] = {{"DOCUMENT_DATA", 13, 0, 180, dd},
                              {"RECEIVE_INFO", 12, 0, ri_len, ri},
                              {"SYSTEM_DATA", 11, 0, 10, sd},
                              {nullptr, 0, 0, 0, nullptr}};
        const char* names[7] = {"CONTENTS_BIN", "CONTENTS_TXT", "OBJECT_HEADER", "OBJECT_PARA",
                                "OBJECT_PARB",  "PACKING_LIST", "RECEIVERS"};
        // Seven tables and a zeroed eighth entry that ends the list.
        RFC_TABLE tb[8]{};
        for (int i = 0; i < 7; ++i)
            tb[i] = {names[i], static_cast<unsigned>(strlen(names[i])), 0, 0, t[i], 0};
        // -1 keeps a call that could not be sent apart from the answers 0, 2 and 3.
        if (RfcCall(h, function.c_str(), ex, tb) != RFC_OK) return -1;
        char* name = nullptr;
        RFC_PARAMETER im[] = {{nullptr, 0, 0, 0, nullptr}};
        int rc = RfcReceive(h, im, tb, &name);
        // Written only when a name came back, so a string used for several calls can still hold an
        // earlier name.
        if (name) *exception = name;
        return rc;
    }
};

// Tries one good logon and three with a single wrong value each, then checks that all four are in
// the record and that the password is not.
TEST(SapSimLayer, LogonChecksUserPasswordAndClient) {
    Sim s;
    struct Case {
        const char *user, *pw, *client;
        bool ok;
    } cases[] = {{"SAPU", "pw", "100", true},
                 {"SAPU", "px", "100", false},
                 {"SAPU", "pw", "200", false},
                 {"OTHER", "pw", "100", false}};
    for (const Case& c : cases) {
        RFC_HANDLE h = logon(c.user, c.pw, c.client);
        EXPECT_EQ(h != 0, c.ok) << c.user << "/" << c.pw << "/" << c.client;
        if (!h) {
            // The error is read straight after the failed open, before another RFC call can
            // replace it.
            RFC_ERROR_INFO_EX e{};
            RfcLastErrorEx(&e);
            EXPECT_STREQ(e.key, "RFC_ERROR_LOGON_FAILURE");
        }
        RfcClose(h);
    }
    auto calls = s.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_NE(calls[0].find("\"outcome\": \"ok\""), std::string::npos);
    EXPECT_NE(calls[1].find("system RFC_ERROR_LOGON_FAILURE"), std::string::npos);
    for (const auto& l : calls)
        EXPECT_EQ(l.find("\"pw\""), std::string::npos) << "a password in the record: " << l;
}

// The credentials are the good ones, so the first refusal comes from the option alone. The second
// open names a destination that the ini lacks, and the message has to say which.
TEST(SapSimLayer, RefusedLogonAndMissingDestination) {
    Sim s({"--refuse-logon"});
    EXPECT_EQ(logon("SAPU", "pw", "100"), 0u);
    RFC_OPTIONS o{};
    o.destination = "XYZ";
    o.mode = RFC_MODE_PARAMETER;
    EXPECT_EQ(RfcOpen(&o), 0u);
    RFC_ERROR_INFO_EX e{};
    RfcLastErrorEx(&e);
    EXPECT_NE(std::string(e.message).find("XYZ"), std::string::npos) << e.message;
}

TEST(SapSimLayer, DocumentRecordedFieldByField) {
    Sim s;
    RFC_HANDLE h = logon("SAPU", "pw", "100");
    ASSERT_NE(h, 0u);
    Doc d;
    std::string ex;
    ASSERT_EQ(d.call(h, &ex), 0) << ex;
    auto calls = s.calls();
    ASSERT_EQ(calls.size(), 2u);
    const std::string& c = calls[1];
    EXPECT_NE(c.find("\"outcome\": \"ok\""), std::string::npos) << c;
    // Cut to 50, blank-padded; NUM zero-padded on the left.
    EXPECT_NE(c.find("\"OBJ_DESCR\": \"" + std::string(50, 'd') + "\""), std::string::npos);
    EXPECT_NE(c.find("\"OBJ_EXPDAT\": \"00000000\""), std::string::npos);
    // BODY_NUM is 15 digits wide, so "3" becomes fourteen zeros and a 3.
    EXPECT_NE(c.find("\"BODY_NUM\": \"000000000000003\""), std::string::npos);
    // COMM_ID is 964 wide: four digits and 960 blanks. take_document cuts the same width.
    EXPECT_NE(c.find("\"COMM_ID\": \"4711" + std::string(960, ' ') + "\""), std::string::npos);
    EXPECT_NE(c.find("\"MSGV4\": \"Dokument 4711 empfangen"), std::string::npos);
    // The recorded body ends at DOC_SIZE: 255 + 255 + 90 = 600, and the other 165 bytes of the
    // third line are dropped.
    std::string bin = sim::read_file(s.dir + "/rec/1.1.bin");
    EXPECT_EQ(bin, std::string(255, 'a') + std::string(255, 'b') + std::string(90, 'c'));
    RfcClose(h);
}

// Sends documents with one thing wrong each over a single connection, which therefore has to
// survive every refusal, system failures included.
TEST(SapSimLayer, CallsSapRefuses) {
    Sim s;
    RFC_HANDLE h = logon("SAPU", "pw", "100");
    ASSERT_NE(h, 0u);
    struct Case {
        const char* what;
        std::function<void(Doc&)> spoil;
        // What Doc::call returns: 2 for an exception the function raises, 3 for a system failure.
        int rc;
        const char* name;
    } cases[] = {
        {"unknown function", [](Doc& d) { d.function = "SX_NOTHING"; }, 3, "FUNCTION_NOT_FOUND"},
        {"NUM with a letter", [](Doc& d) { fill(d.line(5), PCKLST, "BODY_NUM", "3x"); }, 2,
         "ERR_INTERNAL"},
        {"DATE 20090230", [](Doc& d) { fill(d.dd, DOCCHG, "STA_DATE", "20090230"); }, 2,
         "ERR_INTERNAL"},
        {"TIME 250000", [](Doc& d) { fill(d.ri, RECINF, "SEND_TIME", "250000"); }, 2,
         "ERR_INTERNAL"},
        {"lines past the table", [](Doc& d) { fill(d.line(5), PCKLST, "BODY_START", "2"); }, 2,
         "ERR_INTERNAL"},
        {"DOC_SIZE above the lines", [](Doc& d) { fill(d.line(5), PCKLST, "DOC_SIZE", "766"); }, 2,
         "ERR_INTERNAL"},
        {"no receivers", [](Doc& d) { ItFree(d.t[6]); }, 2, "ERR_REC_NOT_SPECIFIED"},
        {"version 0201", [](Doc& d) { fill(d.sd, SYSDAT, "VERSION", "0201"); }, 2,
         "ERR_INVALID_SYSTEM"},
        {"status of a document never sent",
         [](Doc& d) {
             d.function = "SX_OBJECT_STATUS_RECEIVE";
             // No document has been delivered on this simulator, so 99 can match none.
             fill(d.ri, RECINF, "REPLY_TO", "99");
         },
         2, "ERR_ORIG_NOT_FOUND"},
    };
    for (Case& c : cases) {
        // A new Doc for each case keeps one case's damage out of the next.
        Doc d;
        c.spoil(d);
        std::string ex;
        EXPECT_EQ(d.call(h, &ex), c.rc) << c.what;
        EXPECT_EQ(ex, c.name) << c.what;
    }
    // A record of the wrong length is refused as a system exception.
    Doc d;
    std::string ex;
    EXPECT_EQ(d.call(h, &ex, 3204), 3);
    EXPECT_EQ(ex, "RFC_ERROR_SYSTEM_FAILURE");
    // A line of the wrong length too.
    Doc w;
    // The old table is deleted before its handle is overwritten; the destructor then deletes the
    // new one.
    ItDelete(w.t[6]);
    w.t[6] = ItCreate("RECEIVERS", 1540, 0, 0);
    // The line is needed: an empty table would be refused as "no receivers", with 2 instead of 3.
    ItAppLine(w.t[6]);
    EXPECT_EQ(w.call(h, &ex), 3);
    // None of the refused calls counts as delivered.
    int ok = 0;
    for (const auto& l : s.calls())
        ok += l.find("\"outcome\": \"ok\"") != std::string::npos;
    EXPECT_EQ(ok, 1); // the logon
    RfcClose(h);
}

// A registered program as sap_inbound is one: what the handler of the
// current call saw, and how it answers.
struct Served {
    // Copies, because take_document deletes its tables before it returns. The handler receives
    // only a handle, so the test and the handler share this one global.
    std::string comm_id, version, bin, text, receivers, packing;
    // Counted on entry, before any data is fetched, so 0 means the handler did not run.
    int calls = 0;
    std::string answer = "data"; // "data", or an exception name
} served;

// RfcDispatch runs this for an incoming document. It fetches the records and tables, copies them
// to served, answers as served.answer says and then frees the tables.
RFC_RC take_document(RFC_HANDLE h) {
    ++served.calls;
    char dd[180], ri[3205], sd[10];
    RFC_PARAMETER im[] = {{"DOCUMENT_DATA", 13, 0, 180, dd},
                          {"RECEIVE_INFO", 12, 0, 3205, ri},
                          {"SYSTEM_DATA", 11, 0, 10, sd},
                          {nullptr, 0, 0, 0, nullptr}};
    const char* names[7] = {"CONTENTS_BIN", "CONTENTS_TXT", "OBJECT_HEADER", "OBJECT_PARA",
                            "OBJECT_PARB",  "PACKING_LIST", "RECEIVERS"};
    const unsigned lengths[7] = {255, 255, 255, 92, 285, 145, 1541};
    RFC_TABLE tb[8]{};
    // Here the line width is given and the handle is 0; RfcGetData supplies the handles used
    // below. Doc::call does the reverse.
    for (int i = 0; i < 7; ++i)
        tb[i] = {names[i], static_cast<unsigned>(strlen(names[i])), 0, lengths[i], 0, 0};
    if (RfcGetData(h, im, tb) != RFC_OK) return RFC_FAILURE;
    served.comm_id = std::string(ri, 964);
    // For an all-blank id find_last_not_of gives npos, and npos + 1 is 0, so the whole string is
    // erased.
    served.comm_id.erase(served.comm_id.find_last_not_of(' ') + 1);
    // VERSION is the last four of the ten bytes.
    served.version = std::string(sd + 6, 4);
    // Joins the lines of table t without separators, so line k, counted from 1, starts at (k - 1)
    // * n. n must be the table's line width.
    auto lines = [&](int t, unsigned n) {
        std::string out;
        for (unsigned l = 1; l <= ItFill(tb[t].ithandle); ++l)
            out += std::string(static_cast<char*>(ItGetLine(tb[t].ithandle, l)), n);
        return out;
    };
    served.bin = lines(0, 255);
    served.text = lines(1, 255);
    served.packing = lines(5, 145);
    served.receivers = lines(6, 1541);
    RFC_RC rc;
    if (served.answer == "data") {
        // The receivers go back marked as taken.
        fill(static_cast<char*>(ItGetLine(tb[6].ithandle, 1)), EXTREC, "RETRN_CODE", "0000");
        RFC_PARAMETER none[] = {{nullptr, 0, 0, 0, nullptr}};
        rc = RfcSendData(h, none, tb);
    } else {
        rc = RfcRaise(h, served.answer.c_str());
    }
    // Only after the answer, since RfcSendData still reads these tables.
    for (int i = 0; i < 7; ++i)
        ItDelete(tb[i].ithandle);
    return rc;
}

// Follows one document through a broken connection and a restart to its delivery, then has a
// second one refused by the handler.
TEST(SapSimLayer, RegisteredProgramTakesDocuments) {
    std::string dir = sim::make_temp_dir();
    int port = sim::free_port_base(1);
    sim::Proc proc = sim::start({QX_SAPSIM, "--listen", "127.0.0.1:" + std::to_string(port),
                                 "--record", dir + "/rec", "--progid", "SAPFAX", "--die-in",
                                 "CONTENTS_BIN@1"},
                                {}, dir, "sapsim");
    ASSERT_TRUE(sim::wait_for_tcp(port, 20)) << proc.err();
    // SRV stands twice, type A first, and the accept must use the type R entry. BAD has the right
    // port, so only its program id can be the reason for a refusal.
    std::ofstream(dir + "/saprfc.ini")
        << "DEST=SRV\nTYPE=A\nGWHOST=127.0.0.1\nGWSERV=1\n"
        << "DEST=SRV\nTYPE=R\nPROGID=SAPFAX\nGWHOST=127.0.0.1\nGWSERV=" << port << "\n"
        << "DEST=BAD\nTYPE=R\nPROGID=OTHER\nGWHOST=127.0.0.1\nGWSERV=" << port << "\n";
    setenv("RFC_INI", (dir + "/saprfc.ini").c_str(), 1);
    // Bytes 0 to 255 and then 0 to 43: every byte value occurs, zero included, and 300 bytes need
    // two lines of 255.
    std::string page(300, '\0');
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<char>(i);
    std::ofstream(dir + "/rec/outbox/p.tif", std::ios::binary) << page;
    // Writes beside the outbox and renames into it, so the simulator cannot pick up a half-written
    // file. The rename stays within dir/rec.
    auto drop = [&](const std::string& name, const std::string& json) {
        std::ofstream(dir + "/rec/" + name) << json;
        rename((dir + "/rec/" + name).c_str(), (dir + "/rec/outbox/" + name).c_str());
    };
    drop("a.json", R"({"COMM_ID": "77", "SENDER": "SAPU", "receivers": ["5550123", "5550124"],
                       "parts": [{"DOC_TYPE": "TIF", "file": "p.tif"},
                                 {"DOC_TYPE": "RAW", "text": "hi\nthere"}]})");
    // A program id SAP does not know is refused.
    char* bad[] = {const_cast<char*>("sap_inbound"), const_cast<char*>("-D"),
                   const_cast<char*>("BAD"), nullptr};
    EXPECT_EQ(RfcAccept(bad), 0u);
    // Must come before the first RfcDispatch, which looks for the handler by this name.
    ASSERT_EQ(RfcInstallFunction("SX_OBJECT_RECEIVE", take_document, "documents"), RFC_OK);
    char* argv[] = {const_cast<char*>("sap_inbound"), const_cast<char*>("-D"),
                    const_cast<char*>("SRV"), nullptr};
    // The first call breaks inside CONTENTS_BIN: the connection ends.
    RFC_HANDLE h = RfcAccept(argv);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(RfcDispatch(h), RFC_FAILURE);
    EXPECT_EQ(served.calls, 0);
    RfcClose(h);
    // SAP starts again; registered again, the same document comes with the
    // same COMM_ID.
    proc.stop();
    // Same port, because the ini names it, and same record directory, so the outbox still holds
    // a.json and calls.jsonl goes on. This time without --die-in.
    proc = sim::start({QX_SAPSIM, "--listen", "127.0.0.1:" + std::to_string(port), "--record",
                       dir + "/rec", "--progid", "SAPFAX"},
                      {}, dir, "sapsim");
    ASSERT_TRUE(sim::wait_for_tcp(port, 20)) << proc.err();
    h = RfcAccept(argv);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(RfcDispatch(h), RFC_OK);
    EXPECT_EQ(served.calls, 1);
    EXPECT_EQ(served.comm_id, "77");
    EXPECT_EQ(served.version, "0101");
    // 300 + 210 = 510, two full lines. Binary lines are filled up with zero bytes, text lines with
    // blanks.
    EXPECT_EQ(served.bin, page + std::string(210, '\0'));
    EXPECT_EQ(served.text, "hi" + std::string(253, ' ') + "there" + std::string(250, ' '));
    ASSERT_EQ(served.packing.size(), 290u);
    // X, two zero numbers, then BODY_START 1 and BODY_NUM 2, each 15 digits: 1 + 4 * 15 = 61.
    EXPECT_EQ(served.packing.substr(0, 61),
              "X000000000000000000000000000000000000000000001000000000000002");
    EXPECT_EQ(served.packing.substr(61, 3), "TIF");
    // The blank sends the part to CONTENTS_TXT, whose lines are counted from 1 again.
    EXPECT_EQ(served.packing.substr(145, 61),
              " 000000000000000000000000000000000000000000001000000000000002");
    EXPECT_EQ(served.packing.substr(145 + 61, 3), "RAW");
    // The size counts "hi" and "there", 2 + 5 = 7, without the line break.
    EXPECT_EQ(served.packing.substr(145 + 127, 12), "7           ");
    ASSERT_EQ(served.receivers.size(), 2 * 1541u);
    EXPECT_EQ(served.receivers.substr(0, 7), "5550123");
    EXPECT_EQ(served.receivers.substr(1541, 7), "5550124");
    // The answered document leaves the outbox; the next is refused.
    EXPECT_TRUE(saptest::waited(
        "a.json answered and out of the outbox",
        [&] { return access((dir + "/rec/outbox/a.json").c_str(), F_OK) != 0; }, 60));
    served.answer = "ERR_INTERNAL";
    // Dropped only once a.json is gone and the new answer is set, so the next dispatch can only
    // bring this document.
    drop("b.json", R"({"COMM_ID": "78", "receivers": ["1"], "parts": [{"DOC_TYPE": "RAW", "text": "x"}]})");
    // Raising an exception is a complete answer: the dispatch succeeds and the document leaves the
    // outbox, unlike after the broken call.
    ASSERT_EQ(RfcDispatch(h), RFC_OK);
    EXPECT_EQ(served.comm_id, "78");
    EXPECT_TRUE(saptest::waited(
        "b.json answered and out of the outbox",
        [&] { return access((dir + "/rec/outbox/b.json").c_str(), F_OK) != 0; }, 60));
    RfcClose(h);
    // Stopped before the record is read, so that nothing more is added to it.
    proc.stop();
    std::vector<std::string> outcomes;
    std::ifstream in(dir + "/rec/calls.jsonl");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, std::regex("\"outcome\": \"([^\"]*)\""))) outcomes.push_back(m[1]);
    }
    // In order: BAD refused, SRV registered, the call that broke, SRV registered again, a.json
    // taken, b.json refused.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"system RFC_ERROR_PROGRAM_NOT_REGISTERED", "ok", "broken", "ok",
                                                  "ok", "exception ERR_INTERNAL"}));
    std::string all = sim::read_file(dir + "/rec/calls.jsonl");
    // Shows that the change take_document made to a receiver line travelled back with the answer.
    EXPECT_NE(all.find("\"RETRN_CODE\": \"0000\""), std::string::npos) << all;
    // The ini it names is removed next.
    unsetenv("RFC_INI");
    sim::remove_tree(dir);
}

} // namespace
