// The RFC layer and the nine structures against the SAP simulator: logons,
// a document call recorded field by field, and the calls SAP refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "saprfc.h"
#include "sapstruct.h"
#include "sim/simproc.h"

namespace {

using namespace sap;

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
        std::ofstream(dir + "/saprfc.ini")
            << "DEST=PRD\nTYPE=R\nPROGID=X\nGWHOST=127.0.0.1\nGWSERV=1\n"
            << "DEST=PRD\nTYPE=A\nASHOST=127.0.0.1\nGWSERV=" << port << "\n";
        setenv("RFC_INI", (dir + "/saprfc.ini").c_str(), 1);
    }
    ~Sim() {
        proc.stop();
        RfcClose(0);
        sim::remove_tree(dir);
    }
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        std::ifstream in(dir + "/rec/calls.jsonl");
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
};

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
    char dd[180], ri[3205], sd[10];
    ITAB_H t[7];
    std::string function = "SX_OBJECT_RECEIVE";
    Doc() {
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
        const unsigned lengths[7] = {255, 255, 255, 92, 285, 145, 1541};
        for (int i = 0; i < 7; ++i)
            t[i] = ItCreate("T", lengths[i], 0, 0);
        for (int i = 0; i < 3; ++i)
            memset(ItAppLine(t[0]), 'a' + i, 255);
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
        for (auto h : t)
            ItDelete(h);
    }
    char* line(int table) { return static_cast<char*>(ItGetLine(t[table], 1)); }
    // 0, 2 or 3 with the name of the exception.
    int call(RFC_HANDLE h, std::string* exception, unsigned ri_len = 3205) {
        RFC_PARAMETER ex[] = {{"DOCUMENT_DATA", 13, 0, 180, dd},
                              {"RECEIVE_INFO", 12, 0, ri_len, ri},
                              {"SYSTEM_DATA", 11, 0, 10, sd},
                              {nullptr, 0, 0, 0, nullptr}};
        const char* names[7] = {"CONTENTS_BIN", "CONTENTS_TXT", "OBJECT_HEADER", "OBJECT_PARA",
                                "OBJECT_PARB",  "PACKING_LIST", "RECEIVERS"};
        RFC_TABLE tb[8]{};
        for (int i = 0; i < 7; ++i)
            tb[i] = {names[i], static_cast<unsigned>(strlen(names[i])), 0, 0, t[i], 0};
        if (RfcCall(h, function.c_str(), ex, tb) != RFC_OK) return -1;
        char* name = nullptr;
        RFC_PARAMETER im[] = {{nullptr, 0, 0, 0, nullptr}};
        int rc = RfcReceive(h, im, tb, &name);
        if (name) *exception = name;
        return rc;
    }
};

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
    EXPECT_NE(c.find("\"BODY_NUM\": \"000000000000003\""), std::string::npos);
    EXPECT_NE(c.find("\"COMM_ID\": \"4711" + std::string(960, ' ') + "\""), std::string::npos);
    EXPECT_NE(c.find("\"MSGV4\": \"Dokument 4711 empfangen"), std::string::npos);
    std::string bin = sim::read_file(s.dir + "/rec/1.1.bin");
    EXPECT_EQ(bin, std::string(255, 'a') + std::string(255, 'b') + std::string(90, 'c'));
    RfcClose(h);
}

TEST(SapSimLayer, CallsSapRefuses) {
    Sim s;
    RFC_HANDLE h = logon("SAPU", "pw", "100");
    ASSERT_NE(h, 0u);
    struct Case {
        const char* what;
        std::function<void(Doc&)> spoil;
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
             fill(d.ri, RECINF, "REPLY_TO", "99");
         },
         2, "ERR_ORIG_NOT_FOUND"},
    };
    for (Case& c : cases) {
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
    ItDelete(w.t[6]);
    w.t[6] = ItCreate("RECEIVERS", 1540, 0, 0);
    ItAppLine(w.t[6]);
    EXPECT_EQ(w.call(h, &ex), 3);
    // None of the refused calls counts as delivered.
    int ok = 0;
    for (const auto& l : s.calls())
        ok += l.find("\"outcome\": \"ok\"") != std::string::npos;
    EXPECT_EQ(ok, 1); // the logon
    RfcClose(h);
}

} // namespace
