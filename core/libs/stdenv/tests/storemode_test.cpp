// The mask of the programs that write the installation's files: its
// account's alone, the administrators' group's too only for a group this
// host knows; and the state files made under it.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "sim/simproc.h"
#include "stdenv/statefile.h"
#include "stdenv/storemode.h"

namespace {

struct MaskKept {
    mode_t saved = umask(022);
    ~MaskKept() { umask(saved); }
};

TEST(StoreMode, OnlyAGroupOfThisHostIsLetIn) {
    MaskKept kept;
    const struct group* g = getgrgid(0);
    ASSERT_NE(g, nullptr);
    const std::string known = g->gr_name;
    struct Case {
        const char* group;
        mode_t mask;
    } cases[] = {{nullptr, 077}, {"", 077}, {"no-such-group-here", 077}, {known.c_str(), 027}};
    for (const Case& c : cases) {
        if (c.group == nullptr)
            unsetenv("QX_ADMIN_GROUP");
        else
            setenv("QX_ADMIN_GROUP", c.group, 1);
        EXPECT_EQ(store_umask(), c.mask) << (c.group ? c.group : "(unset)");
        set_store_umask();
        EXPECT_EQ(current_umask(), c.mask) << (c.group ? c.group : "(unset)");
    }
    unsetenv("QX_ADMIN_GROUP");
}

TEST(StoreMode, ANewStateFileTakesTheMaskAnOldOneKeepsItsMode) {
    MaskKept kept;
    std::string dir = sim::make_temp_dir();
    auto mode_of = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 01;
    };
    struct Case {
        mode_t mask, made;
    } cases[] = {{077, 0600}, {027, 0640}, {022, 0644}};
    for (const Case& c : cases) {
        umask(c.mask);
        std::string p = dir + "/list" + std::to_string(c.mask);
        ASSERT_EQ(write_state_file(p.c_str(), "a", 1), 1);
        EXPECT_EQ(mode_of(p), c.made) << std::oct << c.mask;
    }
    // What an administrator set stays through a rewrite under any mask.
    std::string p = dir + "/list" + std::to_string(077);
    chmod(p.c_str(), 0604);
    umask(077);
    ASSERT_EQ(write_state_file(p.c_str(), "b", 1), 1);
    EXPECT_EQ(mode_of(p), 0604u);
    sim::remove_tree(dir);
}

} // namespace
