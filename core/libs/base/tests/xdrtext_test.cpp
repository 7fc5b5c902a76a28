// Fixed text fields on the wire: one unit per character, exactly as the
// runtime's own character coding sends and reads them, whether the field
// lies in one stretch of the stream's buffer or across its fragments.
#include <gtest/gtest.h>

#include <rpc/rpc.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/xdrtext.h"

namespace {

bool_t by_units(XDR* x, char* field, u_int size) {
    return xdr_vector(x, field, size, sizeof(char), reinterpret_cast<xdrproc_t>(xdr_char));
}

// Every character value once.
std::vector<char> all_characters() {
    std::vector<char> field(256);
    for (int i = 0; i < 256; ++i)
        field[static_cast<size_t>(i)] = static_cast<char>(i);
    return field;
}

using Coder = bool_t (*)(XDR*, char*, u_int);

std::vector<char> encode_mem(Coder code, std::vector<char> field) {
    std::vector<char> wire(field.size() * 4 + 8);
    XDR x;
    xdrmem_create(&x, wire.data(), static_cast<u_int>(wire.size()), XDR_ENCODE);
    int lead = 7;
    EXPECT_TRUE(xdr_int(&x, &lead));
    EXPECT_TRUE(code(&x, field.data(), static_cast<u_int>(field.size())));
    wire.resize(XDR_GETPOS(&x));
    xdr_destroy(&x);
    return wire;
}

// A record stream whose fragments are small: a field of 81 units does not
// fit what is left of the buffer, so the coding goes unit by unit.
struct Record {
    std::string bytes;
    size_t read_at = 0;
    static int write(void* self, void* data, int n) {
        static_cast<Record*>(self)->bytes.append(static_cast<char*>(data), static_cast<size_t>(n));
        return n;
    }
    static int read(void* self, void* data, int n) {
        auto* r = static_cast<Record*>(self);
        size_t take = std::min<size_t>(static_cast<size_t>(n), std::min<size_t>(37, r->bytes.size() - r->read_at));
        std::memcpy(data, r->bytes.data() + r->read_at, take);
        r->read_at += take;
        return take == 0 ? -1 : static_cast<int>(take);
    }
};

std::string encode_rec(Coder code, std::vector<char> field, int lead_units) {
    Record r;
    XDR x;
    xdrrec_create(&x, 100, 100, &r, Record::read, Record::write);
    x.x_op = XDR_ENCODE;
    for (int i = 0; i < lead_units; ++i)
        EXPECT_TRUE(xdr_int(&x, &i));
    EXPECT_TRUE(code(&x, field.data(), static_cast<u_int>(field.size())));
    EXPECT_TRUE(xdrrec_endofrecord(&x, TRUE));
    xdr_destroy(&x);
    return r.bytes;
}

std::vector<char> decode_rec(Coder code, const std::string& bytes, int lead_units, size_t size) {
    Record r;
    r.bytes = bytes;
    XDR x;
    xdrrec_create(&x, 100, 100, &r, Record::read, Record::write);
    x.x_op = XDR_DECODE;
    EXPECT_TRUE(xdrrec_skiprecord(&x));
    for (int i = 0; i < lead_units; ++i) {
        int v = -1;
        EXPECT_TRUE(xdr_int(&x, &v));
        EXPECT_EQ(v, i);
    }
    std::vector<char> field(size, 'x');
    EXPECT_TRUE(code(&x, field.data(), static_cast<u_int>(size)));
    xdr_destroy(&x);
    return field;
}

} // namespace

TEST(XdrText, EveryCharacterCodesAsTheRuntimesCharacterCoding) {
    std::vector<char> field = all_characters();
    std::vector<char> ours = encode_mem(qx_xdr_text, field);
    EXPECT_EQ(ours, encode_mem(by_units, field));
    // Read back: the same characters, the last unit taken for the end.
    XDR x;
    xdrmem_create(&x, ours.data(), static_cast<u_int>(ours.size()), XDR_DECODE);
    int lead = 0;
    ASSERT_TRUE(xdr_int(&x, &lead));
    std::vector<char> back(256, 'x');
    ASSERT_TRUE(qx_xdr_text(&x, back.data(), 256));
    EXPECT_EQ(XDR_GETPOS(&x), ours.size());
    xdr_destroy(&x);
    field[255] = '\0';
    EXPECT_EQ(back, field);
}

TEST(XdrText, UnitsReadAsTheRuntimeReadsThem) {
    // Only a unit's low byte counts, whatever the peer put above it.
    const uint32_t units[] = {0x00000041u, 0xffffff80u, 0x00000080u, 0x12345642u,
                              0x7fffffffu, 0x000000ffu, 0u};
    std::vector<char> wire;
    for (uint32_t u : units) {
        uint32_t be = htonl(u);
        wire.insert(wire.end(), reinterpret_cast<char*>(&be), reinterpret_cast<char*>(&be) + 4);
    }
    u_int n = sizeof(units) / sizeof(units[0]);
    std::vector<char> ours(n, 'x'), theirs(n, 'x');
    for (auto [code, out] : {std::pair<Coder, char*>{qx_xdr_text, ours.data()},
                             std::pair<Coder, char*>{by_units, theirs.data()}}) {
        XDR x;
        xdrmem_create(&x, wire.data(), static_cast<u_int>(wire.size()), XDR_DECODE);
        ASSERT_TRUE(code(&x, out, n));
        xdr_destroy(&x);
    }
    theirs[n - 1] = '\0';
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(ours[1], static_cast<char>(0x80));
    EXPECT_EQ(ours[3], 'B');
}

TEST(XdrText, FieldsAcrossRecordFragmentsCodeTheSame) {
    std::vector<char> field(81);
    for (size_t i = 0; i < field.size(); ++i)
        field[i] = static_cast<char>(200 + i);
    // Where the field fits the buffer and where it straddles its end.
    for (int lead : {0, 3, 20}) {
        SCOPED_TRACE(lead);
        std::string ours = encode_rec(qx_xdr_text, field, lead);
        EXPECT_EQ(ours, encode_rec(by_units, field, lead));
        std::vector<char> back = decode_rec(qx_xdr_text, ours, lead, field.size());
        std::vector<char> want = field;
        want.back() = '\0';
        EXPECT_EQ(back, want);
    }
    // Too short a stream fails, as the unit coding does.
    std::vector<char> wire = encode_mem(qx_xdr_text, field);
    XDR x;
    xdrmem_create(&x, wire.data(), static_cast<u_int>(wire.size() - 4), XDR_DECODE);
    int lead = 0;
    ASSERT_TRUE(xdr_int(&x, &lead));
    std::vector<char> back(81);
    EXPECT_FALSE(qx_xdr_text(&x, back.data(), 81));
    xdr_destroy(&x);
}
