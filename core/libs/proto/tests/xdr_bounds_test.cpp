// Bounds of the generated coding: fixed text fields end within their size,
// variable-length fields are not believed beyond the set maximum.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "base/xdrtext.h"
#include "proto/base_types.h"
#include "proto/omega.h"

namespace {

std::vector<char> units(std::vector<uint32_t> words) {
    std::vector<char> out(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
        uint32_t be = htonl(words[i]);
        std::memcpy(out.data() + 4 * i, &be, 4);
    }
    return out;
}

} // namespace

TEST(XdrBounds, FullTextFieldEndsWithinItsSize) {
    // Eleven characters in a field of eleven: the last becomes the end.
    std::vector<char> wire = units(std::vector<uint32_t>(11, 'A'));
    str10 field;
    std::memset(field, 'x', sizeof(field));
    XDR x;
    xdrmem_create(&x, wire.data(), static_cast<u_int>(wire.size()), XDR_DECODE);
    ASSERT_TRUE(xdr_str10(&x, field));
    xdr_destroy(&x);
    EXPECT_EQ(std::strlen(field), 10u);
    EXPECT_STREQ(field, "AAAAAAAAAA");
    // A user record of full fields: every field stands alone.
    std::vector<uint32_t> words;
    for (size_t n : {36u, 11u, 31u, 36u, 11u})
        words.insert(words.end(), n, 'B');
    words.push_back(1);
    words.insert(words.end(), 21, 'C');
    words.push_back(7);
    wire = units(words);
    o_user u{};
    xdrmem_create(&x, wire.data(), static_cast<u_int>(wire.size()), XDR_DECODE);
    ASSERT_TRUE(xdr_o_user(&x, &u));
    xdr_destroy(&x);
    EXPECT_EQ(std::strlen(u.alphaid), 35u);
    EXPECT_EQ(std::strlen(u.userid), 10u);
    EXPECT_EQ(std::strlen(u.barcode), 20u);
    EXPECT_EQ(u.prio, 7);
}

TEST(XdrBounds, VariableLengthIsNotBelievedBeyondTheMaximum) {
    u_int saved = qx_xdr_max_bytes;
    qx_xdr_max_bytes = 1000;
    const struct {
        uint32_t claimed;
        bool decodes;
    } cases[] = {{500, true}, {1000, true}, {1001, false}, {0xA0000000u, false}};
    for (const auto& c : cases) {
        std::vector<uint32_t> words = {c.claimed};
        words.insert(words.end(), 300, 0x61616161u); // 1200 bytes follow
        std::vector<char> wire = units(words);
        page_dat d{};
        XDR x;
        xdrmem_create(&x, wire.data(), static_cast<u_int>(wire.size()), XDR_DECODE);
        EXPECT_EQ(xdr_page_dat(&x, &d), c.decodes ? TRUE : FALSE) << c.claimed;
        xdr_destroy(&x);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_page_dat), reinterpret_cast<char*>(&d));
    }
    qx_xdr_max_bytes = saved;
}
