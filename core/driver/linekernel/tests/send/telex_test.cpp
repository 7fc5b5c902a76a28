// The telex stream: its headline, read before the text, and the
// pass-through of the other operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qxtrace.h"
#include "sendstreams.h"
#include "sim/drvhost/drvsim.h"

using drvsim::MemPageStream;
using drvsim::Page;

namespace {

HeadlineBlock Block(const char* templ) {
    HeadlineBlock b{};
    std::snprintf(b.headline, sizeof b.headline, "%s", templ);
    b.faxid = 4711;
    std::snprintf(b.userid, sizeof b.userid, "ops");
    std::snprintf(b.host, sizeof b.host, "h\xe4st"); // values are not spelt out
    return b;
}

TLXRdStream* Stream(const std::string& text) {
    Page p;
    p.head.dwKind = QXPAGE_TELEX;
    p.bytes.assign(text.begin(), text.end());
    return new TLXRdStream(new MemPageStream({p}));
}

} // namespace

TEST(TLXRdStream, HeadlineText) {
    struct Case {
        const char* templ;
        std::string text;
        const char* trace; // a line the trace must hold, or ""
    };
    const std::string x80(80, 'x');
    Case cases[] = {
        {"TELEX $N$ $U$", "\r\n\r\nTELEX 4711 ops\r\n\r\n", ""},
        {"\xe4\xf6\xfc \xc4\xd6\xdc \xdf", "\r\n\r\naeoeue aeoeue ss\r\n\r\n", ""},
        {"caf\xe9", "\r\n\r\ncaf?\r\n\r\n", "Unknown char in headline = -23"},
        {"$p$/$P$ $H$", "\r\n\r\n 1/ 1 h\xe4st\r\n\r\n", ""},
        {"$$ $X $U", "\r\n\r\n$ $X $U\r\n\r\n", ""},
        {x80.c_str(), "\r\n\r\n" + std::string(69, 'x') + "\r\n\r\n", "Headline truncated"},
        // Every umlaut doubles: the text is cut, never past its buffer.
        {"\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4"
         "\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4"
         "\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4"
         "\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4",
         "\r\n\r\n" + [] {
             std::string s;
             for (int i = 0; i < 34; ++i)
                 s += "ae";
             return s + "a";
         }() + "\r\n\r\n",
         "Headline truncated"},
        {"", "\r\n\r\n\r\n\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templ);
        drvsim::StdioSession session(nullptr, 4);
        g_pSession = &session;
        std::unique_ptr<TLXRdStream> s(Stream(""));
        HeadlineBlock b = Block(c.templ);
        EXPECT_EQ(s->BuildHeadline(&b), 0u);
        g_pSession = nullptr;
        EXPECT_EQ(std::string(s->Headline()), c.text);
        if (*c.trace) EXPECT_NE(session.Text().find(c.trace), std::string::npos) << session.Text();
    }
}

TEST(TLXRdStream, HeadlineIsReadBeforeTheText) {
    std::unique_ptr<TLXRdStream> s(Stream("HELLO WORLD"));
    HeadlineBlock b = Block("TELEX $N$ $U$ 0123456789 ABCDEF"); // 40 bytes of headline
    ASSERT_EQ(s->BuildHeadline(&b), 0u);
    ASSERT_EQ(std::strlen(s->Headline()), 40u);
    int last = 1;
    tagQXPAGEHEAD h{};
    ASSERT_EQ(s->LastPage(&last, &h), 0u);
    EXPECT_EQ(h.dwKind, QXPAGE_TELEX);
    std::string got;
    char buf[64];
    // Four reads of 10 bytes give the headline and leave the source alone.
    for (int i = 0; i < 4; ++i) {
        uint32_t n = 0;
        EXPECT_EQ(s->Read(buf, 10, &n), 0u);
        EXPECT_EQ(n, 10u);
        got.append(buf, n);
    }
    EXPECT_EQ(got, s->Headline());
    uint32_t n = 0;
    EXPECT_EQ(s->Read(buf, 10, &n), 0u);
    EXPECT_EQ(std::string(buf, n), "HELLO WORL");
    EXPECT_EQ(s->Read(buf, 10, &n), 0u);
    EXPECT_EQ(std::string(buf, n), "D");
    EXPECT_EQ(s->Read(buf, 10, &n), QXERR_PS_EOP);
    EXPECT_EQ(s->GetPageCount(), 1);
    EXPECT_EQ(s->Write(buf, 1, &n), QXERR_PS_RESETED); // the source's answer
}

TEST(TLXRdStream, RestOfTheHeadlineAndAnEmptyText) {
    std::unique_ptr<TLXRdStream> s(Stream(""));
    HeadlineBlock b = Block("TELEX $N$");
    ASSERT_EQ(s->BuildHeadline(&b), 0u);
    int last = 1;
    tagQXPAGEHEAD h{};
    ASSERT_EQ(s->LastPage(&last, &h), 0u);
    char buf[64];
    uint32_t n = 0;
    // The whole headline and the empty page's end in one call.
    EXPECT_EQ(s->Read(buf, sizeof buf, &n), QXERR_PS_EOP);
    EXPECT_EQ(std::string(buf, n), "\r\n\r\nTELEX 4711\r\n\r\n");
    // Reset does not bring the headline back.
    EXPECT_EQ(s->Reset(), 0u);
    EXPECT_EQ(s->Read(buf, sizeof buf, &n), QXERR_PS_EOP);
    EXPECT_EQ(n, 0u);
}
