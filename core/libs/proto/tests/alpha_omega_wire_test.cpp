// alpha and omega records on the wire, compared with the bytes of an
// encoder that knows nothing of the generated code (xdr_expect.py), so
// that a wrong field order or width cannot hide behind a round trip.
#include <gtest/gtest.h>
#include <rpc/rpc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "proto/alpha.h"
#include "proto/omega.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The bytes xdr_expect.py gives for one of its cases.
Bytes expected(const std::string& name) {
    std::string cmd = std::string("python3 ") + QX_XDR_EXPECT + " " + name;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string hex;
    for (int c; (c = std::fgetc(p)) != EOF;)
        if (c != '\n') hex += static_cast<char>(c);
    if (pclose(p) != 0) return {};
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

template <class T>
bool encode(bool_t (*routine)(XDR*, T*), T* rec, Bytes* out, u_int* pos = nullptr) {
    std::vector<char> buf(64 * 1024);
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    bool ok = routine(&x, rec);
    u_int len = xdr_getpos(&x);
    xdr_destroy(&x);
    if (pos) *pos = len;
    out->assign(buf.begin(), buf.begin() + len);
    return ok;
}

template <class T> bool decode(bool_t (*routine)(XDR*, T*), const Bytes& in, T* rec) {
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(const_cast<unsigned char*>(in.data())),
                  static_cast<u_int>(in.size()), XDR_DECODE);
    bool ok = routine(&x, rec);
    xdr_destroy(&x);
    return ok;
}

// Encodes `rec`, compares with the independent bytes, then decodes those
// bytes into a fresh record, encodes that again and frees it.
template <class T> void expect_wire(bool_t (*routine)(XDR*, T*), T* rec, const std::string& name) {
    Bytes want = expected(name);
    ASSERT_FALSE(want.empty()) << name;
    Bytes got;
    ASSERT_TRUE(encode(routine, rec, &got)) << name;
    EXPECT_EQ(got, want) << name;
    T back;
    std::memset(&back, 0, sizeof back);
    ASSERT_TRUE(decode(routine, want, &back)) << name;
    Bytes again;
    EXPECT_TRUE(encode(routine, &back, &again));
    EXPECT_EQ(again, want) << name << " after decoding";
    xdr_free(reinterpret_cast<xdrproc_t>(routine), reinterpret_cast<char*>(&back));
}

// Field values from the field's name and a salt, as xdr_expect.py makes them.
uint32_t fnv(const std::string& s) {
    uint32_t h = 0x811C9DC5u;
    for (unsigned char c : s)
        h = (h ^ c) * 0x01000193u;
    return h;
}

struct Filler {
    std::string salt;
    uint32_t h(const char* name) const { return fnv(salt + "." + name); }
    void operator()(int& v, const char* name) const { v = static_cast<int32_t>(h(name)); }
    void operator()(short& v, const char* name) const {
        v = static_cast<short>(static_cast<uint16_t>(h(name) & 0xffff));
    }
    template <size_t N> void operator()(char (&v)[N], const char* name) const {
        std::memset(v, 0, N);
        std::string t = (std::string(name) + "\xe4").substr(0, N - 1);
        std::memcpy(v, t.data(), t.size());
    }
    template <size_t N> void operator()(int (&v)[N], const char* name) const {
        for (size_t i = 0; i < N; ++i)
            (*this)(v[i], (std::string(name) + std::to_string(i)).c_str());
    }
    void flag(bool_t& v, const char* name) const { v = h(name) & 1; }
};

#define F(field) fl(r.field, #field)
#define B(field) fl.flag(r.field, #field)

template <class R> void fill_s_rec(R& r, const Filler& fl) {
    F(faxid), F(userid), F(prio), F(status), F(seiten), F(comment), F(crezeit), F(sollzeit);
    B(nachtkz), F(istzeit), F(dauer), F(seitenok), F(nextzeit), F(errstat), F(sollrepc);
    F(istrepc), F(empftsi), F(empfnr), F(nettype), F(res);
}

void fill(a_s_rec_v1& r, const Filler& fl) {
    fill_s_rec(r, fl);
    F(timeout), B(ready), F(charge_unit), F(charge_value), F(gw_type), F(mailaddr);
    F(lineid_xmt), F(error_string), F(alphaid_src), F(userid_src), F(costunit_src);
    F(alphaid_xmt), F(costunit_xmt);
}

void fill(a_e_rec_v1& r, const Filler& fl) {
    F(faxid), F(userid), F(status), F(errstat), F(seiten), F(comment), F(absender);
    F(empfzeit), F(dauer), F(lineid), F(abscomm);
}

template <class R> void fill_faxl(R& r, const Filler& fl) {
    F(lineid), F(thetaid), F(alphaid), F(typid), F(linenr), F(boxid), F(localtsi), F(postconf);
    F(external_prefix), F(internal_prefix), F(hwallow), F(comment), F(device), F(headline);
    F(mindigits), F(maxdigits), F(delay), F(skipdigits), F(rcv_prefix), F(chargefactor);
    F(chargeunit), F(addinfo), F(scan_reserveh), F(scan_reserveu), F(scan_timeout);
    F(scan_pagewait), F(scan_res), F(callingparty), F(callingsubaddr), F(calledparty);
    F(calledsubaddr), F(voice_max_recording_time), F(voice_silence_timeout);
}

void fill(a_user_rec& r, const Filler& fl) {
    F(userid), F(printid), F(lineid), F(defres), F(hinterg), F(prio), F(actions), F(allow);
    F(deny), F(privdeny), F(password), F(mailadr), F(voicenst);
}

void fill(a_sendjob_v0& r, const Filler& fl) {
    fill_s_rec(r.s, fl);
    F(alphaid), F(tsi), F(headline), F(cpi), F(pincode);
}

void set_text(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, std::strlen(text));
}

} // namespace

TEST(ProtoBaseWire, CharacterFieldsGoOneSignExtendedUnitPerElement) {
    str10 s;
    set_text(s, sizeof s, "abc");
    Bytes got;
    ASSERT_TRUE(encode(xdr_str10, static_cast<char*>(s), &got));
    EXPECT_EQ(got.size(), 44u);
    EXPECT_EQ(got, expected("str10_abc"));

    // Every element travels, also what stands behind the terminator.
    std::memcpy(s, "ab\xe4\0\xffz\0\0\0\0\0", 11);
    ASSERT_TRUE(encode(xdr_str10, static_cast<char*>(s), &got));
    Bytes want = expected("str10_e4");
    ASSERT_EQ(got, want);
    EXPECT_EQ(Bytes(got.begin() + 8, got.begin() + 12), (Bytes{0xff, 0xff, 0xff, 0xe4}));

    // A receiver keeps the low 8 bits of a unit, sign-extended or not.
    for (Bytes unit : {Bytes{0, 0, 0, 0xe4}, Bytes{0xff, 0xff, 0xff, 0xe4}}) {
        Bytes in = want;
        std::copy(unit.begin(), unit.end(), in.begin() + 8);
        str10 back{};
        ASSERT_TRUE(decode(xdr_str10, in, static_cast<char*>(back)));
        EXPECT_EQ(std::memcmp(back, "ab\xe4\0\xffz", 6), 0);
    }
}

TEST(ProtoBaseWire, PermsetZeileAndFixedSizes) {
    permsettype perms = {0x3f, 0x05, 0x01};
    Bytes got;
    ASSERT_TRUE(encode(xdr_permsettype, static_cast<char*>(perms), &got));
    EXPECT_EQ(got, expected("perms"));

    std::vector<char> text(81);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(0x20 + i);
    zeile z{80, text.data()};
    expect_wire(xdr_zeile, &z, "zeile80");
    z.zeile_len = 81;
    EXPECT_FALSE(encode(xdr_zeile, &z, &got));
    Bytes long_line = expected("zeile80");
    long_line[3] = 81;
    long_line.insert(long_line.end(), {0x70, 0, 0, 0});
    zeile back{};
    EXPECT_FALSE(decode(xdr_zeile, long_line, &back));
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_zeile), reinterpret_cast<char*>(&back));

    // Fixed arrays always travel whole.
    static a_get_inf_o inf{};
    inf.count = 2;
    ASSERT_TRUE(encode(xdr_a_get_inf_o, &inf, &got));
    EXPECT_EQ(got.size(), 4u + 4 * 1000);
    a_get_tzenv_o tz{};
    ASSERT_TRUE(encode(xdr_a_get_tzenv_o, &tz, &got));
    EXPECT_EQ(got.size(), 4u + 4 + 3 * 324);
    o_tebu tebu{};
    ASSERT_TRUE(encode(xdr_o_tebu, &tebu, &got));
    EXPECT_EQ(got.size(), 44u + 124 + 144 + 44 + 44 + 4 + 4 + 1240 + 324 + 324);
}

TEST(ProtoListWire, LinkFirstListsSendAllFlagsThenTheNodesBackwards) {
    text_ll c{}, b{}, a{};
    set_text(a.text, sizeof a.text, "line A");
    set_text(b.text, sizeof b.text, "line B");
    set_text(c.text, sizeof c.text, "line C");
    a_get_kzg_o k{7, 9, nullptr};
    expect_wire(xdr_a_get_kzg_o, &k, "kzg_empty");
    k.lines = &a;
    expect_wire(xdr_a_get_kzg_o, &k, "kzg_one");
    a.next = &b;
    b.next = &c;
    expect_wire(xdr_a_get_kzg_o, &k, "kzg_three");

    // Decoding rebuilds the chain in its order A, B, C.
    a_get_kzg_o back{};
    ASSERT_TRUE(decode(xdr_a_get_kzg_o, expected("kzg_three"), &back));
    ASSERT_TRUE(back.lines && back.lines->next && back.lines->next->next);
    EXPECT_STREQ(back.lines->text, "line A");
    EXPECT_STREQ(back.lines->next->next->text, "line C");
    EXPECT_EQ(back.lines->next->next->next, nullptr);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_kzg_o), reinterpret_cast<char*>(&back));
    EXPECT_EQ(back.lines, nullptr);

    a_e_rec_new_ll e[3]{};
    for (int i = 0; i < 3; ++i) {
        e[i].rec.vers = 1;
        fill(e[i].rec.a_e_rec_new_u.v1, Filler{"n" + std::to_string(i + 1)});
        e[i].next = i < 2 ? &e[i + 1] : nullptr;
    }
    a_get_e_rec_new_ll_o eo{-2, 3, e};
    expect_wire(xdr_a_get_e_rec_new_ll_o, &eo, "e_rec_new_ll_3");

    // Lists inside lists: servers with their users.
    str10_ll anna{}, bert{};
    set_text(anna.id, sizeof anna.id, "anna");
    set_text(bert.id, sizeof bert.id, "bert");
    anna.next = &bert;
    o_verteiler_alpha second{}, first{};
    set_text(first.alphaid, sizeof first.alphaid, "alpha1");
    set_text(second.alphaid, sizeof second.alphaid, "alpha2");
    first.users = &anna;
    first.next = &second;
    o_make_verteiler_o v{&first, 1};
    expect_wire(xdr_o_make_verteiler_o, &v, "verteiler");
}

TEST(ProtoListWire, DataFirstListsSendEachNodeBeforeItsFlag) {
    a_s_rec_ll s[3]{};
    for (int i = 0; i < 3; ++i) {
        fill_s_rec(s[i].rec, Filler{"n" + std::to_string(i + 1)});
        s[i].next = i < 2 ? &s[i + 1] : nullptr;
    }
    a_get_s_o o{3, s};
    expect_wire(xdr_a_get_s_o, &o, "get_s_o_3");
}

TEST(ProtoListWire, AFailedDecodeLeavesAChainThatFreesCleanly) {
    Bytes in = expected("e_rec_new_ll_3");
    ASSERT_FALSE(in.empty());
    for (size_t cut : {size_t{10}, size_t{20}, in.size() / 2, in.size() - 4}) {
        Bytes part(in.begin(), in.begin() + cut);
        a_get_e_rec_new_ll_o back{};
        EXPECT_FALSE(decode(xdr_a_get_e_rec_new_ll_o, part, &back)) << cut;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_e_rec_new_ll_o),
                 reinterpret_cast<char*>(&back));
        EXPECT_EQ(back.list, nullptr);
    }
}

TEST(ProtoUnionWire, VersionsSelectTheirBody) {
    a_s_rec_new n{};
    n.vers = 1;
    fill(n.a_s_rec_new_u.v1, Filler{"n1"});
    expect_wire(xdr_a_s_rec_new, &n, "a_s_rec_new_v1");
    Bytes got;
    ASSERT_TRUE(encode(xdr_a_s_rec_new, &n, &got));
    // The discriminant and 33 fields: 19 numbers, 7 str10, 2 str30, a str20,
    // 2 str80 and 2 str35.
    EXPECT_EQ(got.size(), 4u + 19 * 4 + 7 * 44 + 2 * 124 + 84 + 2 * 324 + 2 * 144);

    n = {};
    n.vers = 0;
    fill_s_rec(n.a_s_rec_new_u.v0, Filler{"n1"});
    expect_wire(xdr_a_s_rec_new, &n, "a_s_rec_new_v0");

    o_faxl_new f{};
    f.vers = 0;
    fill_faxl(f.o_faxl_new_u.v0, Filler{"n1"});
    expect_wire(xdr_o_faxl_new, &f, "o_faxl_new_v0");
    f = {};
    f.vers = 1;
    fill_faxl(f.o_faxl_new_u.v1, Filler{"n1"});
    Filler{"n1"}(f.o_faxl_new_u.v1.csi_prefix, "csi_prefix");
    expect_wire(xdr_o_faxl_new, &f, "o_faxl_new_v1");

    a_user_rec u{};
    fill(u, Filler{"n1"});
    expect_wire(xdr_a_user_rec, &u, "a_user_rec");

    a_sendjob_ll cmd{}, job{};
    job.job.vers = 0;
    fill(job.job.a_sendjob_u.v0, Filler{"n1"});
    job.next = &cmd;
    cmd.job.vers = 1;
    set_text(cmd.job.a_sendjob_u.v1.command, sizeof cmd.job.a_sendjob_u.v1.command, "MWI ON 4711");
    a_get_sendjob_ll_o jo{&job, 2, 0};
    expect_wire(xdr_a_get_sendjob_ll_o, &jo, "sendjob_ll_o");
}

TEST(ProtoBaseWire, BoolsAndShortsDecodeAsTheirTypesSay) {
    // a_s_rec version 0: nachtkz behind faxid, userid, prio, status, seiten,
    // comment, crezeit and sollzeit; dauer four fields later.
    Bytes in = expected("a_s_rec_new_v0");
    ASSERT_FALSE(in.empty());
    const size_t nachtkz = 4 + 4 + 44 + 4 + 4 + 4 + 124 + 4 + 4, dauer = nachtkz + 8;
    in[nachtkz] = 0x80;
    in[nachtkz + 3] = 5;
    std::copy_n(Bytes{0x12, 0x34, 0xff, 0xfe}.begin(), 4, in.begin() + dauer);
    a_s_rec_new back{};
    ASSERT_TRUE(decode(xdr_a_s_rec_new, in, &back));
    EXPECT_EQ(back.a_s_rec_new_u.v0.nachtkz, 1) << "any non-zero unit is true";
    EXPECT_EQ(back.a_s_rec_new_u.v0.dauer, -2) << "a short keeps the low 16 bits";
    Bytes again;
    ASSERT_TRUE(encode(xdr_a_s_rec_new, &back, &again));
    EXPECT_EQ(Bytes(again.begin() + nachtkz, again.begin() + nachtkz + 4), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(Bytes(again.begin() + dauer, again.begin() + dauer + 4),
              (Bytes{0xff, 0xff, 0xff, 0xfe}));
}

TEST(ProtoUnionWire, AnUnlistedVersionFailsBothWays) {
    Bytes got;
    u_int pos = 0;
    a_s_rec_new n{};
    n.vers = 2;
    EXPECT_FALSE(encode(xdr_a_s_rec_new, &n, &got, &pos));
    EXPECT_EQ(pos, 4u) << "nothing may follow the discriminant";

    Bytes v1 = expected("a_s_rec_new_v1");
    ASSERT_FALSE(v1.empty());
    v1[3] = 2;
    a_s_rec_new back{};
    EXPECT_FALSE(decode(xdr_a_s_rec_new, v1, &back));

    // a_e_rec_new knows only version 1; a version-0 body cannot travel.
    a_get_e_rec_new_o e{};
    e.rec.vers = 0;
    EXPECT_FALSE(encode(xdr_a_get_e_rec_new_o, &e, &got));

    o_get_gwuser_i g{};
    g.vers = 4;
    EXPECT_FALSE(encode(xdr_o_get_gwuser_i, &g, &got));
    Bytes four(4 + 44 + 324 + 4 + 4, 0);
    four[3] = 4;
    EXPECT_FALSE(decode(xdr_o_get_gwuser_i, four, &g));
    four[3] = 3;
    EXPECT_TRUE(decode(xdr_o_get_gwuser_i, four, &g));

    a_event ev{};
    ev.kind = 5;
    EXPECT_FALSE(encode(xdr_a_event, &ev, &got));
    ev.kind = 4;
    EXPECT_TRUE(encode(xdr_a_event, &ev, &got));
    EXPECT_EQ(got.size(), 16u);
}
