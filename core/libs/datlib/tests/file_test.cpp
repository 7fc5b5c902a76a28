#include "datlib/dat_des.h"
#include "datlib/dat_env.h"
#include "datlib/dat_file.h"
#include "datlib/dat_path.h"
#include "datlib/dat_sys.h"

#include "textdb_maker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char description[] = R"(
BEGINFILE NAME REC VERSION 2 PATH 1 LEN 64 TYPE RANDOM
  BEGINFIELD
    FIELD SNR   TYPE LONGINT PREVAL 0
    FIELD S     TYPE STRING 5 TIMES 2 PREVAL 'ab' , NIL
    FIELD I     TYPE INT TIMES 2 PREVAL 70001 , NIL
    FIELD L     TYPE LONGINT MASK '#.###.##0' PREVAL -7
    FIELD R     TYPE REAL PREVAL 1.25
    FIELD C     TYPE CHAR PREVAL 'q'
    FIELD D     TYPE DATE PREVAL 991231
    FIELD T     TYPE TIME PREVAL 1230
    FIELD K     TYPE KETTHEAD NOTE PREVAL 5
  ENDFIELD
ENDFILE
BEGINFILE NAME KEYED VERSION 1 PATH 1 LEN 32 TYPE ISAM
  BEGINFIELD
    FIELD NR    TYPE LONGINT PREVAL 9
    FIELD NAME  TYPE STRING 6 PREVAL 'nn'
    FIELD TEXT  TYPE STRING 6 PREVAL 'tt'
    FIELD AGE   TYPE INT PREVAL 3
  ENDFIELD
  BEGINKEY KEY 1 SEGMENT 1 IS NR KEY 2 SEGMENT 1 IS NAME KEY 2 SEGMENT 2 IS AGE ENDKEY
ENDFILE
END.
)";

class Fields : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        load_descriptions(dir, description);
        SetPath(1, (dir + "/").c_str());
        PadBlank(1);
        ASSERT_EQ(Open("REC", &rec, 0), 0);
        // Field operations need only the record buffer.
        keyed = LookUpFile("KEYED");
        keyed->buffer = static_cast<char*>(calloc(keyed->len, 1));
    }
    void TearDown() override {
        free(keyed->buffer);
        keyed->buffer = nullptr;
        ExitFileSys();
        PadBlank(1);
        rm_tree(dir);
    }
    std::string dir;
    FileDes* rec = nullptr;
    FileDes* keyed = nullptr;
};

TEST_F(Fields, TypedValues) {
    char text[256];
    s_int(rec, "I", 2, -2);
    EXPECT_EQ(l_int(rec, "I", 2), -2);
    l_intstr(rec, "I", 2, text);
    EXPECT_STREQ(text, "-2");
    s_long(rec, "L", 1, 1234567);
    EXPECT_EQ(l_long(rec, "L", 1), 1234567);
    EXPECT_EQ(static_cast<unsigned char>(rec->buffer[LookUpField(rec->fields, "L")->offset]), 0x00);
    EXPECT_EQ(BLoadLong(rec->buffer, LookUpField(rec->fields, "L")->offset, 1), 1234567);
    l_longstr(rec, "L", 1, text);
    EXPECT_STREQ(text, "1234567");
    l_nummask(rec, "L", 1, text); // by the field's mask
    EXPECT_STREQ(text, "1.234.567");
    s_real(rec, "R", 1, -0.5);
    EXPECT_EQ(l_real(rec, "R", 1), -0.5);
    l_numstr(rec, "R", 1, text);
    EXPECT_EQ(atof(text), -0.5);
    s_Char(rec, "C", 1, 'x');
    EXPECT_EQ(l_char(rec, "C", 1), 'x');
    s_date(rec, "D", 1, 311299); // DDMMYY in, YYMMDD stored
    EXPECT_EQ(BLoadLong(rec->buffer, LookUpField(rec->fields, "D")->offset, 1), 991231);
    EXPECT_EQ(l_date(rec, "D", 1), 311299);
    s_time(rec, "T", 1, 945);
    EXPECT_EQ(l_time(rec, "T", 1), 945);
    s_kettheader(rec, "K", 1, 17);
    EXPECT_EQ(l_kettheader(rec, "K", 1), 17);
    s_long(rec, "K", 1, 18); // LONGINT access takes a KETTHEAD field
    EXPECT_EQ(l_long(rec, "K", 1), 18);
    l_numstr(rec, "K", 1, text);
    EXPECT_STREQ(text, "18");

    EXPECT_DEATH(l_longstr(rec, "K", 1, text), "dat: field inconsistently used");
    EXPECT_DEATH(s_int(rec, "L", 1, 0), "dat: field inconsistently used");
    EXPECT_DEATH(l_numstr(rec, "S", 1, text), "dat: field inconsistently used");
    EXPECT_DEATH(l_int(rec, "I", 0), "dat: improper field index");
    EXPECT_DEATH(l_int(rec, "I", 3), "dat: improper field index");
    EXPECT_DEATH(l_int(rec, "NONE", 1), "dat: field not found");
}

TEST_F(Fields, Strings) {
    const int s = LookUpField(rec->fields, "S")->offset;
    char text[256];
    s_str(rec, "S", 2, "AB");
    EXPECT_EQ(std::string(rec->buffer + s + 5, 5), "AB   ");
    l_str(rec, "S", 2, text);
    EXPECT_STREQ(text, "AB");
    s_str(rec, "S", 1, "ABCDEFG"); // cut to the field
    EXPECT_EQ(std::string(rec->buffer + s, 5), "ABCDE");
    l_str(rec, "S", 1, text);
    EXPECT_STREQ(text, "ABCDE");
    memcpy(rec->buffer + s, "A\0CD ", 5); // a zero byte ends the text
    l_str(rec, "S", 1, text);
    EXPECT_STREQ(text, "A");

    PadBlank(0);
    EXPECT_EQ(PadBlankStatus(), 0);
    s_str(rec, "S", 1, "ABCDE");
    EXPECT_EQ(std::string(rec->buffer + s, 5), std::string("ABCD\0", 5));
    l_str(rec, "S", 1, text);
    EXPECT_STREQ(text, "ABCD");
    s_str(rec, "S", 1, "A");
    EXPECT_EQ(std::string(rec->buffer + s, 2), std::string("A\0", 2));
    // Key fields are blank filled up to their last byte.
    const int name = LookUpField(keyed->fields, "NAME")->offset;
    s_str(keyed, "NAME", 1, "AB");
    EXPECT_EQ(std::string(keyed->buffer + name, 6), std::string("AB   \0", 6));
    l_str(keyed, "NAME", 1, text);
    EXPECT_STREQ(text, "AB   ");
}

TEST_F(Fields, Presets) {
    memset(rec->buffer, 'x', rec->len);
    PreVals(rec);
    char text[256];
    l_str(rec, "S", 1, text);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(std::string(rec->buffer + LookUpField(rec->fields, "S")->offset + 5, 5), "     ");
    EXPECT_EQ(l_int(rec, "I", 1), static_cast<int16_t>(70001 & 0xffff));
    EXPECT_EQ(l_int(rec, "I", 2), 0);
    EXPECT_EQ(l_long(rec, "L", 1), -7);
    EXPECT_EQ(l_real(rec, "R", 1), 1.25);
    EXPECT_EQ(l_char(rec, "C", 1), 'q');
    EXPECT_EQ(l_date(rec, "D", 1), 311299); // the preset is the stored form
    EXPECT_EQ(l_time(rec, "T", 1), 1230);
    EXPECT_EQ(l_kettheader(rec, "K", 1), -1);
    for (int i = rec->deslen; i < rec->len; ++i)
        EXPECT_EQ(rec->buffer[i], 0) << i;

    // The primary key of an ISAM record survives; the other fields are set.
    s_long(keyed, "NR", 1, 42);
    s_str(keyed, "NAME", 1, "zz");
    PreVals(keyed);
    EXPECT_EQ(l_long(keyed, "NR", 1), 42);
    l_str(keyed, "NAME", 1, text);
    EXPECT_STREQ(text, "nn");
    EXPECT_EQ(l_int(keyed, "AGE", 1), 3);

    PadBlank(0);
    PreVals(rec);
    const int s = LookUpField(rec->fields, "S")->offset;
    EXPECT_EQ(std::string(rec->buffer + s, 10), std::string("ab\0\0\0\0\0\0\0\0", 10));
}

TEST_F(Fields, KeysAsStrings) {
    s_long(keyed, "NR", 1, 0x01020304);
    s_str(keyed, "NAME", 1, "ABCDEF");
    s_int(keyed, "AGE", 1, 0x0506);
    char key[MAXKEYBYTES + 1];
    EXPECT_EQ(StoreKeyToStr(keyed, 1, key), 4);
    EXPECT_EQ(std::string(key, 4), "\x01\x02\x03\x04");
    EXPECT_EQ(StoreKeyToStr(keyed, 2, key), 8);
    EXPECT_EQ(std::string(key, 8), "ABCDEF\x05\x06");
    memcpy(key, "UVWXYZ\x07\x08", 8);
    LoadKeyFromStr(keyed, 2, key);
    EXPECT_EQ(l_int(keyed, "AGE", 1), 0x0708);
    char text[256];
    l_str(keyed, "NAME", 1, text);
    EXPECT_STREQ(text, "UVWXYZ");
}

TEST_F(Fields, BuffersAndNames) {
    char* spare;
    GetBuff(rec, &spare);
    s_long(rec, "L", 1, 5);
    CopyToBuff(rec, spare);
    s_long(rec, "L", 1, 6);
    CopyFromBuff(rec, spare);
    EXPECT_EQ(l_long(rec, "L", 1), 5);
    ReleaseBuff(rec, &spare);
    EXPECT_EQ(spare, nullptr);

    ShutFile(rec);
    SetRealName("REC", "other name");
    ASSERT_EQ(Open("REC", &rec, 0), 0);
    EXPECT_EQ(read_file(dir + "/other.ver"), "2\n");
    ShutFile(rec);
    UnsetRealName("REC");
    EXPECT_EQ(rec->realname, nullptr);
    EXPECT_DEATH(Open("REC", &rec, 4), "unrecoverable UNIX error"); // no such wait rule
    EXPECT_DEATH(Open("NOFILE", &rec, 0), "dat: file not found");
}

TEST_F(Fields, OpenQueue) {
    ShutFile(rec);
    InitOpenQue();
    FileDes* a;
    PutOpenQue("REC", &a, 0);
    EXPECT_EQ(a, rec);
    EXPECT_FALSE(a->open);
    OpenQueId queue = nullptr;
    ASSERT_EQ(OpenQued(&queue), 0);
    EXPECT_TRUE(rec->open);
    OpenQueId bad = reinterpret_cast<OpenQueId>(&bad);
    EXPECT_DEATH(CloseQued(&bad), "dat: invalid qeueid");
    CloseQued(&queue);
    EXPECT_EQ(queue, nullptr);
    EXPECT_FALSE(rec->open);
    EXPECT_DEATH(CloseQued(&queue), "dat: invalid qeueid");

    // A file open already with mode 0 is reopened by a non-zero mode and
    // opened again with mode 0 when the queue closes.
    ASSERT_EQ(Open("REC", &rec, 0), 0);
    PutOpenQue("REC", &a, 3);
    ASSERT_EQ(OpenQued(&queue), 0);
    EXPECT_TRUE(rec->open);
    CloseQued(&queue);
    EXPECT_TRUE(rec->open);
}

TEST_F(Fields, LockMessages) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(lockcheck(rec, DAT_LOCKED, 0, 0), 0);
    EXPECT_EQ(lockcheck(rec, DAT_LOCKED, 3, 1), 1);
    EXPECT_EQ(lockcheck(rec, DAT_NOTFOUND, 3, 1), 0);
    EXPECT_EQ(lockcheck(rec, DAT_OK, 2, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "REC      file lock active         \n");
}

} // namespace
