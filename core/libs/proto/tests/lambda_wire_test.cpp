// lambda records on the wire, checked against units written out by hand.
#include <gtest/gtest.h>
#include <rpc/rpc.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "proto/lambda.h"

namespace {

template <class T> std::vector<uint32_t> encode(bool_t (*routine)(XDR*, T*), T* rec) {
    std::vector<char> buf(8192);
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_ENCODE);
    EXPECT_TRUE(routine(&x, rec));
    u_int len = xdr_getpos(&x);
    xdr_destroy(&x);
    EXPECT_EQ(len % 4, 0u);
    std::vector<uint32_t> units(len / 4);
    for (size_t i = 0; i < units.size(); ++i) {
        const unsigned char* p = reinterpret_cast<unsigned char*>(buf.data()) + 4 * i;
        units[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    return units;
}

std::vector<char> to_bytes(const std::vector<uint32_t>& units) {
    std::vector<char> bytes;
    for (uint32_t u : units)
        for (int s = 24; s >= 0; s -= 8)
            bytes.push_back(static_cast<char>((u >> s) & 0xff));
    return bytes;
}

// One unit per character, sign-extended, `n` elements in all.
void chars(std::vector<uint32_t>& out, const std::vector<uint32_t>& head, size_t n) {
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), n - head.size(), 0u);
}

} // namespace

TEST(LambdaWire, LogRecordIs560BytesUnitByUnit) {
    l_log_rec rec{};
    std::strcpy(rec.origin_id, "alpha");
    rec.ogigin_class = 5;
    rec.time_stamp = 0x5f5e1000;
    rec.message_class = 2;
    rec.severity = -1;
    std::strcpy(rec.data, "ab\xe4");

    std::vector<uint32_t> want;
    chars(want, {0x61, 0x6c, 0x70, 0x68, 0x61}, 11);
    want.insert(want.end(), {5u, 0x5f5e1000u, 2u, 0xffffffffu});
    chars(want, {0x61, 0x62, 0xffffffe4}, 121);
    want.insert(want.end(), {0u, 0u, 0u, 0u});
    ASSERT_EQ(want.size() * 4, 560u);

    std::vector<uint32_t> got = encode(xdr_l_log_rec, &rec);
    EXPECT_EQ(got, want);
}

TEST(LambdaWire, LogRecordDecodesLowByteAndFull121Characters) {
    // A received unit 0x000000E4 is the same byte as the sign-extended form,
    // and 121 characters travel without a terminator.
    std::vector<uint32_t> units;
    chars(units, {0x6e, 0x75, 0x65}, 11);
    units.insert(units.end(), {4u, 1000u, 3u, 2u});
    std::vector<uint32_t> text(121, 0x78);
    text[0] = 0xe4;
    units.insert(units.end(), text.begin(), text.end());
    units.insert(units.end(), {0u, 0u, 0u, 0u});
    std::vector<char> bytes = to_bytes(units);

    l_log_rec rec{};
    XDR x;
    xdrmem_create(&x, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
    ASSERT_TRUE(xdr_l_log_rec(&x, &rec));
    EXPECT_EQ(xdr_getpos(&x), 560u);
    xdr_destroy(&x);
    EXPECT_STREQ(rec.origin_id, "nue");
    EXPECT_EQ(rec.ogigin_class, 4);
    EXPECT_EQ(rec.severity, 2);
    EXPECT_EQ(static_cast<unsigned char>(rec.data[0]), 0xe4);
    EXPECT_EQ(rec.data[120], 'x');

    // One unit short: the record does not decode.
    xdrmem_create(&x, bytes.data(), static_cast<u_int>(bytes.size() - 4), XDR_DECODE);
    EXPECT_FALSE(xdr_l_log_rec(&x, &rec));
    xdr_destroy(&x);
}

TEST(LambdaWire, OtherRecordSizes) {
    l_regserver_i reg{};
    std::strcpy(reg.name, "alpha");
    reg.ok = TRUE;
    std::vector<uint32_t> want;
    chars(want, {0x61, 0x6c, 0x70, 0x68, 0x61}, 11);
    want.push_back(1);
    EXPECT_EQ(encode(xdr_l_regserver_i, &reg), want);

    // All 512 characters of data travel, whatever count says.
    l_readfile_o rf{};
    rf.ok = TRUE;
    rf.count = 3;
    std::memcpy(rf.data, "abc", 3);
    std::vector<uint32_t> rf_units = encode(xdr_l_readfile_o, &rf);
    ASSERT_EQ(rf_units.size(), 2u + 512u);
    EXPECT_EQ(rf_units[1], 3u);
    EXPECT_EQ(rf_units[2], 0x61u);

    // No process: the single count 0.
    l_ptable empty{};
    EXPECT_EQ(encode(xdr_l_ptable, &empty), std::vector<uint32_t>{0u});

    l_procentry entry{};
    entry.slot = 1;
    entry.pid = 42;
    entry.status = -1;
    l_ptable one{1, &entry};
    std::vector<uint32_t> one_units = encode(xdr_l_ptable, &one);
    ASSERT_EQ(one_units.size(), 1u + 3u + 64u + 64u);
    EXPECT_EQ(one_units[0], 1u);
    EXPECT_EQ(one_units[3], 0xffffffffu);

    char name[] = "etc/config";
    l_readfile_i ri{name, 7, 512};
    std::vector<uint32_t> ri_units = encode(xdr_l_readfile_i, &ri);
    // Length, 10 characters padded to 12 bytes, offset, len.
    ASSERT_EQ(ri_units.size(), 1u + 3u + 2u);
    EXPECT_EQ(ri_units[0], 10u);
    EXPECT_EQ(ri_units[4], 7u);
    EXPECT_EQ(ri_units[5], 512u);
}
