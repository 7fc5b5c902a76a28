// The stored send parameters: a record made by hand byte by byte reads as
// its fields and is written back to the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sendparm.h"

namespace {

// Writes the low n bytes of v with the lowest byte first, whatever the byte order of the machine
// running the test. 0xfffe with n = 2 becomes fe ff, which the decoder has to read as the signed
// 16-bit value -2.
void le(unsigned char* b, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
// Copies the characters without an end mark. The zeros the buffer starts with end each text, so b
// has to be cleared before.
void text(unsigned char* b, size_t at, const std::string& t) {
    memcpy(b + at, t.data(), t.size());
}

TEST(SendParmRecord, OffsetsOfAHandMadeRecord) {
    unsigned char b[kSendParmSize] = {};
    le(b, 0, 0xfffe, 2); // priority -2
    le(b, 2, 5, 2);
    le(b, 4, 3, 2);
    le(b, 8, 1700000000, 4);
    le(b, 12, 1699990000, 4);
    le(b, 16, 1, 4);
    le(b, 20, 0xffffffff, 4);
    le(b, 24, 2, 4);
    le(b, 28, 3, 4);
    le(b, 36, 123456, 4);
    text(b, 40, "0101");
    text(b, 71, "COMM77");
    text(b, 327, "invoice 4711");
    text(b, 1292, std::string(1215, 'S')); // fills its width
    text(b, 2508, "Miller");
    text(b, 3724, "5550123");
    text(b, 3755, "FAX:5550123");
    text(b, 4971, "PRD100");
    SendParm p{};
    sendparm_decode(b, &p);
    EXPECT_EQ(p.sende_prio, -2);
    EXPECT_EQ(p.errstat, 5);
    EXPECT_EQ(p.repetitions, 3);
    EXPECT_EQ(p.send_time, 1700000000);
    EXPECT_EQ(p.creation_time, 1699990000);
    EXPECT_EQ(p.night, 1);
    EXPECT_EQ(p.reserved, -1);
    EXPECT_EQ(p.receiver_index, 2);
    EXPECT_EQ(p.maxrecips, 3);
    EXPECT_EQ(p.job, 123456);
    EXPECT_STREQ(p.version, "0101");
    EXPECT_STREQ(p.comm_id, "COMM77");
    EXPECT_STREQ(p.descr, "invoice 4711");
    EXPECT_EQ(std::string(p.sender), std::string(1215, 'S'));
    EXPECT_STREQ(p.sender_name, "Miller");
    EXPECT_STREQ(p.receiver_nr, "5550123");
    EXPECT_STREQ(p.receiver_addr, "FAX:5550123");
    EXPECT_STREQ(p.destination, "PRD100");
    // Left unset on purpose: the comparison covers the whole record, so sendparm_encode also has
    // to write the zeros between the fields, such as bytes 6 and 7.
    unsigned char back[kSendParmSize];
    sendparm_encode(p, back);
    EXPECT_EQ(memcmp(back, b, kSendParmSize), 0);
    // A text that fills its width on disk is cut at its last byte, not read
    // into the next field.
    memset(b + 3724, '7', 31);
    // 31 sevens fill bytes 3724 to 3754 and the next text starts at 3755, so no zero ends the
    // number within its field.
    sendparm_decode(b, &p);
    EXPECT_EQ(strlen(p.receiver_nr), 30u);
}

TEST(SendParmRecord, StartUpValues) {
    SendParm p;
    // A field that sendparm_reset left out would keep its 'x' bytes and fail one of the checks
    // below.
    memset(&p, 'x', sizeof p);
    sendparm_reset(&p, "A-DESTINATION-OF-MORE-THAN-THIRTY-CHARACTERS");
    unsigned char b[kSendParmSize];
    sendparm_encode(p, b);
    EXPECT_EQ(b[0], 0xff);
    EXPECT_EQ(b[1], 0xff);
    for (size_t at : {2u, 3u, 4u, 5u, 6u, 7u, 16u, 24u, 36u, 5002u, 5003u})
        EXPECT_EQ(b[at], 0) << at;
    EXPECT_EQ(memcmp(b + 20, "\xff\xff\xff\xff", 4), 0);
    // An unset text starts as one blank and an end mark, not as an empty string.
    for (size_t at : {40u, 71u, 327u, 1292u, 2508u, 3724u, 3755u}) {
        EXPECT_EQ(b[at], ' ') << at;
        EXPECT_EQ(b[at + 1], 0) << at;
    }
    // 30 characters are kept and the 31st byte, 5001, is the end mark; bytes 5002 and 5003,
    // checked above, follow the field.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 4971)), "A-DESTINATION-OF-MORE-THAN-THI");
}

} // namespace
