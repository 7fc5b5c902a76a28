#include "datlib/dat_des.h"

#include "textdb_maker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class Descriptions : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        snprintf(filedespath, sizeof filedespath, "%s/", dir.c_str());
    }
    void TearDown() override {
        FreeFileTree(fileroot_orig);
        fileroot = fileroot_orig = nullptr;
        rm_tree(dir);
    }
    void load(const std::string& text, const char* suffix = "") {
        write_file(dir + "/FILE" + suffix + ".DES", text);
        InitFileSys(suffix);
    }
    std::string dir;
};

// One RANDOM file of record length len whose fields follow SNR.
std::string random_file(int len, const std::string& fields) {
    return "BEGINFILE NAME TAB VERSION 1 PATH 2 LEN " + std::to_string(len) +
           " TYPE RANDOM BEGINFIELD\n FIELD SNR TYPE LONGINT PREVAL 0\n" + fields +
           "ENDFIELD ENDFILE\nEND.\n";
}

// One ISAM file of record length len with the fields and key section given.
std::string isam_file(int len, const std::string& fields, const std::string& keys) {
    return "BEGINFILE NAME IDX VERSION 1 PATH 1 LEN " + std::to_string(len) +
           " TYPE ISAM BEGINFIELD\n" + fields + "ENDFIELD\nBEGINKEY " + keys +
           " ENDKEY ENDFILE\nEND.\n";
}

const char full_description[] = R"(# the user table and two helpers
BEGINFILE
  NAME USER VERSION 3 PATH 1 LEN 200
  TYPE ISAM
  BEGINFIELD
    FIELD NAME    TYPE STRING 30 TIMES 3 MASK '#x # y' PREVAL 'AB_'C' , NIL , 'x y'
    FIELD NR      TYPE LONGINT MASK '###.##0' PREVAL -5
    FIELD RATE    TYPE REAL PREVAL 2.5
    FIELD FLAG    TYPE CHAR PREVAL 'J'
    FIELD COUNT   TYPE INT TIMES 2 PREVAL 70000 , 7
    FIELD DAY     TYPE DATE PREVAL 311299
    FIELD AT      TYPE TIME PREVAL NIL
    FIELD NOTES   TYPE KETTHEAD NOTE PREVAL 12
  ENDFIELD
  BEGINKEY
    KEY 1 SEGMENT 1 IS NR
    KEY 2 SEGMENT 2 IS NR
    KEY 2 SEGMENT 1 IS NAME
  ENDKEY
ENDFILE
some words between descriptions are skipped
BEGINFILES NAME NOTE VERSION 1 PATH 0 LEN 64 ACCESS READONLY TYPE KETT
  BEGINFIELDS ENDFIELD ENDFILE
BEGINFILE NAME TAB VERSION 1 PATH 30 LEN 8 ACCESS READWRITE TYPE RANDOM
  BEGINFIELD FIELD SNR TYPE LONGINT PREVAL 0 FIELD X TYPE LONGINT PREVAL 1 ENDFIELD
ENDFILE
END.
)";

TEST_F(Descriptions, FileTreeFieldsAndKeys) {
    load(full_description);
    FileDes* user = LookUpFile("USER    ");
    EXPECT_EQ(user->type, FileType::ISAM);
    EXPECT_EQ(user->version, 3);
    EXPECT_EQ(user->path, 1);
    EXPECT_EQ(user->len, 200);
    EXPECT_EQ(user->deslen, 90 + 4 + 8 + 1 + 4 + 4 + 4 + 4);
    EXPECT_FALSE(user->readonly);
    EXPECT_FALSE(user->open);
    EXPECT_EQ(user->buffer, nullptr);

    FieldDes* name = LookUpField(user->fields, "NAME");
    EXPECT_EQ(name->offset, 0);
    EXPECT_EQ(name->type, FieldType::STRING);
    EXPECT_EQ(name->times, 3);
    EXPECT_EQ(name->size, 30);
    EXPECT_STREQ(name->mask, "#x # y"); // "#" inside quotes is no comment
    EXPECT_STREQ(static_cast<char*>(LoadPointer(name->preval, 1)), "AB'C");
    EXPECT_EQ(LoadPointer(name->preval, 2), nullptr);
    EXPECT_STREQ(static_cast<char*>(LoadPointer(name->preval, 3)), "x y");
    EXPECT_EQ(name->keyno, 2);

    FieldDes* nr = LookUpField(user->fields, "NR");
    EXPECT_EQ(nr->offset, 90);
    EXPECT_EQ(nr->keyno, 2); // the last key that names it
    EXPECT_EQ(*static_cast<long*>(LoadPointer(nr->preval, 1)), -5);
    EXPECT_EQ(*static_cast<double*>(LoadPointer(LookUpField(user->fields, "RATE")->preval, 1)),
              2.5);
    EXPECT_EQ(*static_cast<char*>(LoadPointer(LookUpField(user->fields, "FLAG")->preval, 1)), 'J');
    FieldDes* count = LookUpField(user->fields, "COUNT");
    EXPECT_EQ(count->size, 2);
    EXPECT_EQ(count->keyno, NOKEY);
    EXPECT_EQ(*static_cast<long*>(LoadPointer(count->preval, 1)), 70000);
    EXPECT_EQ(*static_cast<long*>(LoadPointer(count->preval, 2)), 7);
    FieldDes* notes = LookUpField(user->fields, "NOTES");
    EXPECT_EQ(notes->type, FieldType::KETTHEAD);
    EXPECT_STREQ(notes->mask, "NOTE    ");
    EXPECT_EQ(*static_cast<long*>(LoadPointer(notes->preval, 1)), -1); // whatever is written

    ASSERT_NE(user->keys, nullptr);
    EXPECT_EQ(user->keys->nkeys, 2);
    EXPECT_EQ(user->keys->key[0].nsegs, 1);
    EXPECT_EQ(user->keys->key[0].seg[0].offset, 90);
    EXPECT_EQ(user->keys->key[0].seg[0].length, 4);
    EXPECT_EQ(user->keys->key[0].seg[0].type, FieldType::LONGINT);
    EXPECT_EQ(user->keys->key[1].nsegs, 2);
    EXPECT_EQ(user->keys->key[1].seg[0].offset, 0);
    EXPECT_EQ(user->keys->key[1].seg[0].length, 30); // the first element only
    EXPECT_EQ(user->keys->key[1].seg[1].offset, 90);

    FileDes* note = LookUpFile("NOTE");
    EXPECT_EQ(note->type, FileType::KETT);
    EXPECT_TRUE(note->readonly);
    EXPECT_EQ(note->keys, nullptr);
    EXPECT_EQ(note->fields, nullptr);
    FileDes* tab = LookUpFile("TAB");
    EXPECT_FALSE(tab->readonly); // any word but READONLY
    EXPECT_EQ(tab->path, 30);

    EXPECT_EQ(FindKey("NOPE", fileroot), nullptr);
    EXPECT_TRUE(PathIsUsedInFileDes(30, fileroot));
    EXPECT_FALSE(PathIsUsedInFileDes(5, fileroot));
    EXPECT_STREQ(FileIdOf(note), "NOTE");

    char mask[256];
    GetFieldMaskByName("USER", "NR", mask);
    EXPECT_STREQ(mask, "###.##0");
    GetFieldMaskByName("USER", "RATE", mask);
    EXPECT_STREQ(mask, "");
    GetFieldMaskByName("NOFILE", "NR", mask);
    EXPECT_STREQ(mask, "");
    RedefineMask("USER", "RATE", "#0,00");
    GetFieldMask(user, "RATE", mask);
    EXPECT_STREQ(mask, "#0,00");
    EXPECT_EQ(GetFieldType(user, "DAY"), FieldType::DATE);
    EXPECT_EQ(GetStrLen(user, "NAME"), 30);

    EXPECT_DEATH(LookUpFile("NOFILE"), "dat: file not found");
    EXPECT_DEATH(LookUpField(user->fields, "NOFIELD"), "dat: field not found");
    EXPECT_DEATH(RedefineMask("USER", "NOFIELD", ""), "dat: field not found");
}

TEST_F(Descriptions, RecordLengthLimits) {
    // A random-access file may use every byte of its record.
    load(random_file(34, " FIELD T TYPE STRING 30 PREVAL NIL\n"));
    EXPECT_EQ(LookUpFile("TAB")->deslen, 34);
    EXPECT_DEATH(load(random_file(33, " FIELD T TYPE STRING 30 PREVAL NIL\n")),
                 "scan: record larger than defined");
    // In an ISAM file the last byte is the record's marker byte.
    FreeFileTree(fileroot_orig);
    load(isam_file(11, " FIELD K TYPE LONGINT PREVAL 0 FIELD S TYPE STRING 6 PREVAL NIL\n",
                   "KEY 1 SEGMENT 1 IS K"));
    EXPECT_EQ(LookUpFile("IDX")->deslen, 10);
    EXPECT_DEATH(load(isam_file(10,
                                " FIELD K TYPE LONGINT PREVAL 0 FIELD S TYPE STRING 6 "
                                "PREVAL NIL\n",
                                "KEY 1 SEGMENT 1 IS K")),
                 "scan: record larger than defined");
}

TEST_F(Descriptions, ConditionalSections) {
    load(random_file(40, " $IFDEF MSDOS FIELD A TYPE STRING 30 PREVAL NIL $ELSE\n"
                         " FIELD B TYPE INT PREVAL 1 $ENDIF # $IFDEF in a comment\n"
                         " FIELD C TYPE CHAR PREVAL 'z'\n"));
    FileDes* tab = LookUpFile("TAB");
    EXPECT_EQ(FindKey("A", tab->fields), nullptr);
    EXPECT_EQ(LookUpField(tab->fields, "B")->offset, 4);
    EXPECT_EQ(LookUpField(tab->fields, "C")->offset, 6);
}

TEST_F(Descriptions, Errors) {
    const std::string snr = " FIELD SNR TYPE LONGINT PREVAL 0\n";
    const std::string k = " FIELD K TYPE LONGINT PREVAL 0 FIELD L TYPE STRING 61 PREVAL NIL"
                          " FIELD M TYPE STRING 61 PREVAL NIL\n";
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {random_file(40, " FIELD TOOLONGNAM TYPE INT PREVAL 0\n"), "scan: token / field too long"},
        {random_file(40, " FIELD A TYPE INT TIMES 2 PREVAL 0,0\n"), "scan: syntax error"},
        {random_file(40, " FIELD A TYPE INT TIMES 2 PREVAL 0 0\n"), "scan: syntax error"},
        {random_file(40, " FIELD A TYPE INT PREVAL x\n"), "scan: syntax error"},
        {random_file(40, " FIELD A TYPE BYTE PREVAL 0\n"), "scan: unknown field type"},
        {random_file(40, " FIELD A TYPE KETTHEAD X MASK '#' PREVAL 0\n"), "scan: syntax error"},
        {random_file(40, " FIELD A TYPE INT PREVAL 0 FIELD A TYPE INT PREVAL 0\n"),
         "scan: syntax error"},
        {random_file(300, " FIELD A TYPE STRING 260 PREVAL '" + std::string(249, 'x') + "'\n"),
         "scan: string too long"},
        {"BEGINFILE NAME TAB VERSION 1 PATH 0 LEN 8 TYPE RANDOM BEGINFIELD FIELD NR TYPE "
         "LONGINT PREVAL 0 ENDFIELD ENDFILE END.",
         "scan: field usage must be SNR, type LONGINT"},
        {"BEGINFILE NAME TAB VERSION 1 PATH 0 LEN 8 TYPE RANDOM BEGINFIELD FIELD SNR TYPE "
         "INT PREVAL 0 ENDFIELD ENDFILE END.",
         "scan: field usage must be SNR, type LONGINT"},
        {"BEGINFILE NAME TAB VERSION 1 PATH 31 LEN 8 TYPE RANDOM BEGINFIELD ENDFIELD ENDFILE "
         "END.",
         "scan: syntax error"},
        {"BEGINFILE NAME TAB VERSION 1 PATH 0 LEN 8 TYPE HASH BEGINFIELD ENDFIELD ENDFILE END.",
         "scan: file type not known"},
        {"BEGINFILE NAME TAB VERSION 1 LEN 8 TYPE RANDOM", "scan: syntax error"},
        {"BEGINFILE NAME TAB VERSION 1 PATH 0 LEN 8 TYPE RANDOM BEGINFIELD " + snr + "ENDFIELD",
         "scan: EOF not found"},
        {random_file(40, " $ELSE\n"), "scan: \\$ELSE unexpected"},
        {random_file(40, " $ENDIF\n"), "scan: \\$ENDIF unexpected"},
        {random_file(40, " $IFDEF UNIX\n"), "scan: bad qualifier for \\$IFDEF"},
        {random_file(40, " $IFDEF MSDOS $ELSE $IFDEF MSDOS\n"), "scan: \\$IFDEF unexpected"},
        {isam_file(200, k, "KEY 2 SEGMENT 1 IS K"), "scan: key descriptor inconsistent"},
        {isam_file(200, k, "KEY 1 SEGMENT 1 IS K KEY 1 SEGMENT 3 IS L"),
         "scan: key descriptor inconsistent"},
        {isam_file(200, k, "KEY 1 SEGMENT 1 IS L KEY 1 SEGMENT 2 IS M"),
         "scan: key descriptor inconsistent"},
        {isam_file(200, k, ""), "scan: key descriptor inconsistent"},
        {isam_file(200, k, "KEY 9 SEGMENT 1 IS K"), "scan: key number / segment number invalid"},
        {isam_file(200, k, "KEY 1 SEGMENT 0 IS K"), "scan: key number / segment number invalid"},
        {isam_file(200, k, "KEY 1 SEGMENT 1 IS NONE"),
         "scan: key descriptor refers to unknown field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DEATH(load(c.text), c.message);
    }
    EXPECT_DEATH(InitFileSys("9"), "seq: unexpected EOF"); // no FILE9.DES
    // The message names the line, counting the line feeds of comments too.
    EXPECT_DEATH(load(random_file(40, "# one\n# two\n FIELD A TYPE INT PREVAL 0 0\n")),
                 "FILE.DES: line 5\n.*scan: syntax error");
}

TEST_F(Descriptions, KeysUpToTheLimit) {
    // 120 bytes of segments in one key are allowed; the suffix selects the file.
    load(isam_file(200, " FIELD K TYPE LONGINT PREVAL 0 FIELD L TYPE STRING 116 PREVAL NIL\n",
                   "KEY 1 SEGMENT 2 IS L KEY 1 SEGMENT 1 IS K"),
         "3");
    const KeyEntry& key = LookUpFile("IDX")->keys->key[0];
    EXPECT_EQ(key.nsegs, 2);
    EXPECT_EQ(key.seg[1].length, 116);
}

// Many files: the tree stays balanced and finds every name.
TEST_F(Descriptions, ManyFiles) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "BEGINFILE NAME F" + std::to_string(i * 7919 % 1000) +
                " VERSION 1 PATH 0 LEN 4 TYPE RANDOM BEGINFIELD FIELD SNR TYPE LONGINT PREVAL 0 "
                "ENDFIELD ENDFILE\n";
    load(text + "END.");
    for (int i = 0; i < 200; ++i)
        EXPECT_NE(FindKey(("F" + std::to_string(i * 7919 % 1000)).c_str(), fileroot), nullptr);
    struct Height {
        static int of(const NamedNode* n) {
            if (n == nullptr) return 0;
            int l = of(n->left), r = of(n->right);
            EXPECT_LE(std::abs(l - r), 1);
            EXPECT_EQ(n->balance, r - l);
            return 1 + std::max(l, r);
        }
    };
    EXPECT_LE(Height::of(fileroot), 10);
}

} // namespace
