// The sigma page stream against a running sigma over a small store.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "qxtrace.h"
#include "sigmastream.h"
#include "sim/drvhost/drvsim.h"
#include "sim/simproc.h"

namespace {

void Put(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(drvsim::WriteFile(path, bytes.data(), bytes.size())) << path;
}

// A page list of big-endian flag words: bit 1 << code for each code type
// the page is stored in.
std::string Inf(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            s.push_back(static_cast<char>((w >> shift) & 0xff));
    return s;
}

std::string Header(int32_t kind, int32_t value) {
    tagQXPAGEHEAD h{};
    h.dwKind = kind;
    h.dwFine = value;
    PageHeadToFile(&h, nullptr);
    return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

class SigmaStream : public ::testing::Test {
  protected:
    static std::string root;
    static sim::Proc lambda, sigma;

    static void SetUpTestSuite() {
        root = sim::make_temp_dir();
        for (const char* d : {"/alpha", "/alpha/s", "/sigma", "/logging", "/etc", "/work"})
            mkdir((root + d).c_str(), 0755);
        Put(root + "/etc/config", "FAXROOT=" + root + "\n");
        Put(root + "/alpha/DIRBUCKET.cfg", "0\n0\n0\n1\n");
        // Fax 0x1a: page 1 fine and normal, page 2 normal only, page 3 fine.
        Put(root + "/alpha/s/1a.inf", Inf({3, 2, 1}));
        Put(root + "/alpha/s/1a.1a", "page one fine");
        Put(root + "/alpha/s/1a.1b", "page one normal");
        Put(root + "/alpha/s/1a.2b", std::string(9000, 'x'));
        Put(root + "/alpha/s/1a.3a", "three");
        // Telex 0x1b: page 1 lacks the telex code type.
        Put(root + "/alpha/s/1b.inf", Inf({1, 1 << 6}));
        Put(root + "/alpha/s/1b.1a", "fax");
        Put(root + "/alpha/s/1b.2g", "TELEX TEXT");
        // Voice (code 2) 0x1c: page 1 with a short header block, page 2 whole.
        Put(root + "/alpha/s/1c.inf", Inf({4, 4}));
        Put(root + "/alpha/s/1c.1c", "short");
        Put(root + "/alpha/s/1c.2c", Header(QXPAGE_VOICE, 5) + "audio");
        int base = sim::free_port_base();
        ASSERT_GT(base, 0);
        std::vector<std::string> env = {
            "FAXROOT=" + root, "QUORIXRPCOFFSET=" + std::to_string(sim::private_offset()),
            "QUORIXRPCPORT=" + std::to_string(base), "LAMBDAHOST=127.0.0.1",
            "ALPHAHOST=127.0.0.1"};
        for (auto& e : env)
            putenv(strdup(e.c_str()));
        lambda = sim::start({QX_TESTLAMBDA, root + "/records"}, env, root, "testlambda");
        ASSERT_TRUE(sim::wait_for_tcp(base + 3, 10));
        symlink(QX_SIGMA, (root + "/sigma/sigma").c_str());
        sigma = sim::start({root + "/sigma/sigma"}, env, root + "/sigma", "sigma");
        ASSERT_TRUE(sim::wait_for(
            [&] {
                return sim::read_file(root + "/records").find("regserver|sigma") !=
                       std::string::npos;
            },
            10))
            << sigma.err();
        ASSERT_EQ(chdir((root + "/work").c_str()), 0);
    }
    static void TearDownTestSuite() {
        sigma.stop();
        lambda.stop();
        sim::remove_tree(root);
    }

    // Reads every page: last flags, headers and bytes.
    static std::vector<std::string> ReadAll(SIGMARdStream& s, std::vector<int>* lasts,
                                            std::vector<tagQXPAGEHEAD>* heads) {
        std::vector<std::string> pages;
        for (;;) {
            int last = 0;
            tagQXPAGEHEAD h{};
            EXPECT_EQ(s.LastPage(&last, &h), 0u);
            lasts->push_back(last);
            if (last) return pages;
            heads->push_back(h);
            std::string bytes;
            char buf[4096];
            uint32_t rc, n;
            while ((rc = s.Read(buf, sizeof buf, &n)) == 0)
                bytes.append(buf, n);
            EXPECT_EQ(rc, QXERR_PS_EOP);
            EXPECT_EQ(s.Read(buf, sizeof buf, &n), QXERR_PS_EOP); // again after the end
            pages.push_back(bytes);
        }
    }
};
std::string SigmaStream::root;
sim::Proc SigmaStream::lambda, SigmaStream::sigma;

} // namespace

TEST_F(SigmaStream, FaxPagesOnDemandFallingBackToTheOtherResolution) {
    SIGMARdStream s("127.0.0.1", 0x1a, 0, 0);
    ASSERT_EQ(s.Create(), 0u);
    EXPECT_EQ(s.GetPageCount(), 3);
    std::vector<int> lasts;
    std::vector<tagQXPAGEHEAD> heads;
    auto pages = ReadAll(s, &lasts, &heads);
    EXPECT_EQ(lasts, (std::vector<int>{0, 0, 0, 1}));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], "page one fine");
    EXPECT_EQ(pages[1], std::string(9000, 'x')); // only stored normal
    EXPECT_EQ(pages[2], "three");
    for (auto& h : heads) {
        EXPECT_EQ(h.dwKind, QXPAGE_FAX);
        EXPECT_EQ(h.dwFine, 1);
    }
    uint32_t n;
    EXPECT_EQ(s.Write("x", 1, &n), QXERR_PS_READONLY);
    EXPECT_EQ(s.Seek(0, 0, &n), QXERR_NOTIMPL);

    SIGMARdStream normal("127.0.0.1", 0x1a, 0, 1);
    ASSERT_EQ(normal.Create(), 0u);
    lasts.clear();
    heads.clear();
    pages = ReadAll(normal, &lasts, &heads);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], "page one normal");
    EXPECT_EQ(pages[2], "three"); // only stored fine
    EXPECT_EQ(heads[0].dwFine, 0);
}

TEST_F(SigmaStream, OtherKindsAreCopiedFirst) {
    SIGMARdStream telex("127.0.0.1", 0x1b, 0, 6);
    ASSERT_EQ(telex.Create(), 0u);
    EXPECT_EQ(telex.GetPageCount(), 0);
    std::vector<int> lasts;
    std::vector<tagQXPAGEHEAD> heads;
    auto pages = ReadAll(telex, &lasts, &heads);
    EXPECT_EQ(pages, (std::vector<std::string>{"TELEX TEXT"}));
    EXPECT_EQ(heads[0].dwKind, QXPAGE_TELEX);

    drvsim::StdioSession session(nullptr, 4);
    g_pSession = &session;
    SIGMARdStream voice("127.0.0.1", 0x1c, 0, 2);
    uint32_t rc = voice.Create();
    g_pSession = nullptr;
    ASSERT_EQ(rc, 0u);
    EXPECT_NE(session.Text().find("stream corrupted."), std::string::npos);
    lasts.clear();
    heads.clear();
    pages = ReadAll(voice, &lasts, &heads);
    EXPECT_EQ(pages, (std::vector<std::string>{"audio"}));
    EXPECT_EQ(heads[0].dwKind, QXPAGE_VOICE);
    EXPECT_EQ(heads[0].dwFine, 5);
    uint32_t n;
    EXPECT_EQ(voice.Write("x", 1, &n), QXERR_PS_READONLY);
}

TEST_F(SigmaStream, MissingDocumentsAndServers) {
    drvsim::StdioSession session(nullptr, 4);
    g_pSession = &session;
    SIGMARdStream missing("127.0.0.1", 0x99, 0, 0);
    EXPECT_EQ(missing.Create(), QXERR_FAILED);
    EXPECT_NE(session.Text().find("s_get_inf_r1() returned EC_"), std::string::npos)
        << session.Text();
    g_pSession = nullptr;
}
