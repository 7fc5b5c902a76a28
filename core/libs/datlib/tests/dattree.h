// A scratch working directory with a description file, in which a test
// starts the data library the way the servers do.
#pragma once

#include "datlib/dat_des.h"
#include "datlib/dat_env.h"
#include "datlib/dat_start.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class DatTree : public ::testing::Test {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/qxdat.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        unsetenv("IS_MULTIUSER");
    }
    void TearDown() override {
        if (FileSystemInitialized) ExitFileSys();
        FileSystemInitialized = 0;
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    static void write(const std::string& name, const std::string& text) {
        std::filesystem::path p(name);
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        std::ofstream(name, std::ios::binary) << text;
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool exists(const std::string& name) { return std::filesystem::exists(name); }
    // Writes FILE.DES and starts the library as the servers do.
    static void start(const std::string& des) {
        write("FILE.DES", des);
        StartProg2("./", "TEST    ", 0, 0, 0, 0);
    }
    std::string dir_;
    std::filesystem::path old_;
};
