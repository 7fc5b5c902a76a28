#include "stdenv/mvk_crypt.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

const char alphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string hash(const char* a, const char* b, const char* c) {
    char out[12];
    mvk_cryptpw(a, b, c, out);
    return out;
}

// Our DES hash against the C library's on keys of every length, 8-bit
// characters and all salts.
TEST(QxCrypt, AgreesWithTheSystemCrypt) {
    std::mt19937 rng(7);
    for (int n = 0; n < 300; n++) {
        std::string key;
        int len = (int)(rng() % 11);
        for (int i = 0; i < len; i++) key += (char)(1 + rng() % 255);
        char salt[3] = {alphabet[rng() % 64], alphabet[rng() % 64], 0};
        struct crypt_data data = {};
        const char* want = crypt_r(key.c_str(), salt, &data);
        ASSERT_NE(want, nullptr);
        const char* got = qx_crypt(key.c_str(), salt);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, want) << "key length " << len << " salt " << salt;
    }
    EXPECT_STREQ(qx_crypt("abc", "ab"), "abFZSxKKdq5s6");
    // A one-character salt counts twice.
    std::string one = qx_crypt("secret", "x");
    EXPECT_EQ(one, qx_crypt("secret", "xx"));
    EXPECT_EQ(qx_crypt("secret", ""), nullptr);
}

TEST(MvkCryptpw, HashDependsOnEveryCharacterAndTheHost) {
    std::string h = hash("meier", "faxhost", "geheim");
    EXPECT_EQ(h.size(), 11u);
    EXPECT_EQ(h.find_first_not_of(alphabet), std::string::npos);
    EXPECT_EQ(h, hash("meier", "faxhost", "geheim"));
    EXPECT_NE(h, hash("meier", "otherhost", "geheim"));
    EXPECT_NE(h, hash("meyer", "faxhost", "geheim"));
    // Characters beyond the eighth still count, unlike a bare crypt key.
    EXPECT_NE(hash("u", "h", "password1"), hash("u", "h", "password2"));
    EXPECT_NE(hash("u", "h", "averyveryverylongpassphraseA"),
              hash("u", "h", "averyveryverylongpassphraseB"));
}

// Every key byte stays a non-zero 7-bit value on texts of any characters
// and lengths: a 0 would end the key and drop the bytes after it.
TEST(MvkCryptpw, KeyBytesAreNeverZero) {
    std::mt19937 rng(11);
    for (int n = 0; n < 2000; n++) {
        std::string text;
        int len = (int)(rng() % 40);
        for (int i = 0; i < len; i++)
            text += (char)(rng() % 256);
        char acc[9];
        mvk_accumulate(text.data(), text.size(), acc);
        for (int i = 0; i < 8; i++) {
            unsigned b = (unsigned char)acc[i];
            ASSERT_TRUE(b >= 1 && b <= 127) << "byte " << i << " is " << b << ", length " << len;
        }
        EXPECT_EQ(acc[8], 0);
    }
}

TEST(MvkCryptpw, EmptyTextsHashTheSeedWord) {
    // No characters: salt index 0 twice, key = the seed word's first eight.
    std::string seed = mvk_seed_word();
    const char salt0[] = {"43Xg5YGoVJuOwBLdb8/sDNQi9ZfUFWC1mv7pT0KqAkElzya.trM6HxhScn2jPRIe"[0],
                          "43Xg5YGoVJuOwBLdb8/sDNQi9ZfUFWC1mv7pT0KqAkElzya.trM6HxhScn2jPRIe"[0], 0};
    std::string want = std::string(qx_crypt(seed.substr(0, 8).c_str(), salt0)).substr(2);
    EXPECT_EQ(hash("", "", ""), want);
}

TEST(MvkCryptpw, WordsComeFromTheInstallationFile) {
    char dir[] = "/tmp/mvkXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("FAXROOT", dir, 1);
    std::string before = hash("FAXADM", "host", "pw");
    EXPECT_STREQ(mvk_key_word(), "omegaroot");

    std::string etc = std::string(dir) + "/etc";
    mkdir(etc.c_str(), 0700);
    std::string file = etc + "/pwwords";
    auto write = [&](const char* text) {
        FILE* f = fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    };
    write("otherseed\nadminword\n");
    EXPECT_NE(hash("FAXADM", "host", "pw"), before);
    EXPECT_STREQ(mvk_key_word(), "adminword");
    // Too short a word is ignored rather than read past its end.
    write("short\n");
    EXPECT_EQ(hash("FAXADM", "host", "pw"), before);
    EXPECT_STREQ(mvk_key_word(), "omegaroot");
    unlink(file.c_str());
    rmdir(etc.c_str());
    rmdir(dir);
}

} // namespace
