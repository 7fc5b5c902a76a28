// .Z codec: byte compatibility with the compress utility (the real one, as
// the peer), the page-sized decoders, error paths and reentry.
#include "base/lib_comp.h"
#include "zsample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using zsample::Bytes;

// ---- data -----------------------------------------------------------------

using zsample::fax_page;
using zsample::next;
using zsample::put_be32;
using zsample::random_text;

// Text and noise in turns: the table fills on the text, and the noise makes
// the ratio drop, so that the encoder clears its table (several times).
Bytes text_and_noise() {
    Bytes out;
    uint64_t s = 42;
    for (int i = 0; i < 6; i++) {
        if (i % 2) {
            for (int k = 0; k < 200000; k++)
                out.push_back((unsigned char)next(s));
        } else {
            for (int k = 0; k < 3000; k++) {
                std::string line = "the quick brown fox jumps over the lazy dog " +
                                   std::to_string(i * 3000 + k) + "\n";
                out.insert(out.end(), line.begin(), line.end());
            }
        }
    }
    return out;
}

// Short stretches of noise among longer ones of a few letters, of random
// lengths: the table fills and is cleared many times, and each ratio check
// falls somewhere else in a code group.
Bytes noise_among_letters() {
    Bytes out;
    uint64_t s = 9;
    while (out.size() < 3000000) {
        bool noise = next(s) % 10 < 3;
        size_t n = noise ? 100 + next(s) % 4900 : 100 + next(s) % 19900;
        for (size_t k = 0; k < n; k++)
            out.push_back(noise ? (unsigned char)next(s) : (unsigned char)"abc "[next(s) % 4]);
    }
    return out;
}

// Letters of twenty, evenly mixed: the ratio hardly changes from check to
// check, and at one of them it tips on the bytes of the code group begun.
Bytes twenty_letters() {
    Bytes out(1500000);
    uint64_t s = 3;
    for (auto& c : out)
        c = (unsigned char)('a' + next(s) % 20);
    return out;
}

const Bytes& page() {
    static Bytes b = fax_page();
    return b;
}

// ---- calling the codec --------------------------------------------------------

struct Result {
    int rc;
    Bytes data;
};

using MemFn = int (*)(const unsigned char*, long, unsigned char**, long*);

Result mem(MemFn fn, const Bytes& in) {
    unsigned char* out = nullptr;
    long n = -1;
    int rc = fn(in.data(), (long)in.size(), &out, &n);
    Result r{rc, {}};
    if (out) r.data.assign(out, out + n);
    free(out);
    return r;
}

FILE* file_with(const Bytes& b) {
    FILE* f = tmpfile();
    if (f && !b.empty()) fwrite(b.data(), 1, b.size(), f);
    if (f) rewind(f);
    return f;
}

Bytes file_contents(FILE* f) {
    Bytes b;
    rewind(f);
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    return b;
}

Bytes packed(const Bytes& in) {
    Result r = mem(compress_mem_2_mem, in);
    EXPECT_EQ(r.rc, 0);
    return r.data;
}

// ---- the peer -------------------------------------------------------------

std::string in_path(const char* name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

struct TempDir {
    std::string path;
    TempDir() {
        char templ[] = "/tmp/lib_comp_test.XXXXXX";
        path = mkdtemp(templ) ? templ : "";
    }
    ~TempDir() {
        for (const char* f : {"/in", "/out", "/err"})
            unlink((path + f).c_str());
        rmdir(path.c_str());
    }
};

struct ToolRun {
    int status = -1;
    Bytes out;
    std::string err;
};

// Runs a program with input on its standard input; collects its output.
ToolRun run(const std::vector<std::string>& argv, const Bytes& input) {
    ToolRun r;
    TempDir dir;
    std::string in = dir.path + "/in", out = dir.path + "/out", err = dir.path + "/err";
    FILE* f = fopen(in.c_str(), "wb");
    if (!f) return r;
    if (!input.empty()) fwrite(input.data(), 1, input.size(), f);
    fclose(f);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    FILE* o = fopen(out.c_str(), "rb");
    if (o) {
        r.out = file_contents(o);
        fclose(o);
    }
    FILE* e = fopen(err.c_str(), "rb");
    if (e) {
        Bytes eb = file_contents(e);
        r.err.assign(eb.begin(), eb.end());
        fclose(e);
    }
    return r;
}

// The compress utility; the tests fail without it (./test installs it).
std::string peer() {
    std::string p = in_path("compress");
    EXPECT_FALSE(p.empty()) << "the compress utility (package ncompress) is not in PATH";
    return p;
}

// ---- compatibility with the compress utility ------------------------------

struct PeerCase {
    const char* name;
    Bytes (*data)();
};

void PrintTo(const PeerCase& c, std::ostream* os) {
    *os << c.name;
}

class PeerCompat : public testing::TestWithParam<PeerCase> {};

TEST_P(PeerCompat, BothDirections) {
    std::string compress = peer();
    ASSERT_FALSE(compress.empty());
    Bytes plain = GetParam().data();

    Bytes ours = packed(plain);
    ToolRun theirs_expand = run({compress, "-d", "-c"}, ours);
    EXPECT_EQ(theirs_expand.status, 0) << theirs_expand.err;
    EXPECT_TRUE(theirs_expand.out == plain) << "compress -d does not give back our stream's data";

    ToolRun theirs = run({compress, "-c"}, plain);
    ASSERT_TRUE(theirs.status == 0 || theirs.status == 2) << theirs.err; // 2: no saving
    Result back = mem(uncompress_mem_2_mem, theirs.out);
    EXPECT_EQ(back.rc, 0);
    EXPECT_TRUE(back.data == plain) << "the utility's stream does not expand to its data";

    // Equal byte for byte, wherever the table fills and however the ratio
    // checks come out.
    EXPECT_TRUE(ours == theirs.out) << "streams differ";
}

INSTANTIATE_TEST_SUITE_P(Data, PeerCompat,
                         testing::Values(PeerCase{"empty", [] { return Bytes(); }},
                                         PeerCase{"one_byte", [] { return Bytes{'A'}; }},
                                         PeerCase{"fax_page", [] { return page(); }},
                                         PeerCase{"text_100k", [] { return random_text(100000); }},
                                         PeerCase{"text_5M", [] { return random_text(5000000); }},
                                         PeerCase{"text_and_noise", text_and_noise},
                                         PeerCase{"noise_among_letters", noise_among_letters},
                                         PeerCase{"twenty_letters", twenty_letters}),
                         [](const testing::TestParamInfo<PeerCase>& i) {
                             return std::string(i.param.name);
                         });

// On a stream that fills the table and then gets worse to compress, the
// utility clears its table; so must we, or every later byte costs a 16-bit
// code.  Round trips cannot see this: the size of the utility's stream can.
TEST(LibComp, TableIsClearedWhereTheUtilityClearsIt) {
    std::string compress = peer();
    ASSERT_FALSE(compress.empty());
    Bytes plain = text_and_noise();
    ToolRun theirs = run({compress, "-c"}, plain);
    ASSERT_TRUE(theirs.status == 0 || theirs.status == 2) << theirs.err;
    Bytes ours = packed(plain);
    EXPECT_LE(ours.size(), theirs.out.size() + theirs.out.size() / 100)
        << "ours " << ours.size() << ", the utility's " << theirs.out.size();
    EXPECT_GE(ours.size(), theirs.out.size() - theirs.out.size() / 100)
        << "ours " << ours.size() << ", the utility's " << theirs.out.size();
}

// A stream compressed in parts, each by itself, is one stream to the
// utility and to our decoder, wherever the parts meet: at the first bytes,
// inside the page, where the table filled and was cleared.
TEST(LibComp, PartsMakeOneStream) {
    std::string compress = peer();
    ASSERT_FALSE(compress.empty());
    struct Part {
        const Bytes* data;
        size_t at, pos;
    };
    auto reader = [](void* ctx, unsigned char* buf, size_t n) -> long {
        Part* p = static_cast<Part*>(ctx);
        size_t k = std::min(n, p->at - p->pos);
        std::memcpy(buf, p->data->data() + p->pos, k);
        p->pos += k;
        return (long)k;
    };
    static Bytes joined;
    auto writer = [](void*, const unsigned char* data, size_t n) -> bool {
        joined.insert(joined.end(), data, data + n);
        return true;
    };
    const Bytes noise = text_and_noise();
    struct Case {
        const Bytes* data;
        std::vector<size_t> cuts; // where each part but the last ends
    } cases[] = {{&page(), {1}},
                 {&page(), {page().size() / 2}},
                 {&page(), {1000, 1001, 200000}},
                 {&page(), {page().size() - 1}},
                 {&noise, {noise.size() / 3, 2 * noise.size() / 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cuts[0]);
        joined.clear();
        size_t from = 0;
        for (size_t i = 0; i <= c.cuts.size(); i++) {
            Part p{c.data, i < c.cuts.size() ? c.cuts[i] : c.data->size(), from};
            ASSERT_EQ(lzw_code_part(i == 0, i == c.cuts.size(), reader, writer, &p), 0);
            EXPECT_EQ(p.pos, p.at);
            from = p.at;
        }
        EXPECT_TRUE(mem(uncompress_mem_2_mem, joined).data == *c.data);
        ToolRun theirs = run({compress, "-dc"}, joined);
        EXPECT_EQ(theirs.status, 0) << theirs.err;
        EXPECT_TRUE(theirs.out == *c.data);
    }
}

TEST(LibComp, SmallestStreams) {
    EXPECT_EQ(packed({}), (Bytes{0x1f, 0x9d, 0x90}));
    EXPECT_EQ(packed({'A'}), (Bytes{0x1f, 0x9d, 0x90, 0x41, 0x00}));
    Result r = mem(uncompress_mem_2_mem, {0x1f, 0x9d, 0x90});
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.data.empty());
}

// The utility writes narrower streams with -b; they expand here too.
TEST(LibComp, NarrowerMaximumWidths) {
    std::string compress = peer();
    ASSERT_FALSE(compress.empty());
    Bytes plain = random_text(400000);
    for (int bits : {10, 12, 14, 15}) {
        ToolRun theirs = run({compress, "-b" + std::to_string(bits), "-c"}, plain);
        ASSERT_TRUE(theirs.status == 0 || theirs.status == 2) << bits; // 2: no saving
        ASSERT_GE(theirs.out.size(), 3u);
        EXPECT_EQ(theirs.out[2], 0x80 | bits);
        Result back = mem(uncompress_mem_2_mem, theirs.out);
        EXPECT_EQ(back.rc, 0) << bits;
        EXPECT_TRUE(back.data == plain) << bits;
    }
}

// ---- every pair of ends -----------------------------------------------------

TEST(LibComp, AllEndsGiveTheSameStream) {
    const Bytes& plain = page();
    Bytes z = packed(plain);

    FILE* in = file_with(plain);
    FILE* out = tmpfile();
    ASSERT_TRUE(in && out);
    EXPECT_EQ(compress_file_2_file(in, out), 0);
    EXPECT_TRUE(file_contents(out) == z) << "file_2_file";
    fclose(out);

    rewind(in);
    unsigned char* buf = nullptr;
    long n = 0;
    EXPECT_EQ(compress_file_2_mem(in, &buf, &n), 0);
    EXPECT_TRUE(Bytes(buf, buf + n) == z) << "file_2_mem";
    free(buf);
    fclose(in);

    out = tmpfile();
    EXPECT_EQ(compress_mem_2_file(plain.data(), (long)plain.size(), out), 0);
    EXPECT_TRUE(file_contents(out) == z) << "mem_2_file";
    fclose(out);

    // And back through each decoder.
    EXPECT_TRUE(mem(uncompress_mem_2_mem, z).data == plain) << "uncompress_mem_2_mem";
    EXPECT_TRUE(mem(uncompress_mem_2_mem_new, z).data == plain) << "uncompress_mem_2_mem_new";
    out = tmpfile();
    EXPECT_EQ(uncompress_mem_2_file(z.data(), (long)z.size(), out), 0);
    EXPECT_TRUE(file_contents(out) == plain) << "uncompress_mem_2_file";
    fclose(out);
    using FileMemFn = int (*)(FILE*, unsigned char**, long*);
    for (FileMemFn fn : {uncompress_file_2_mem, uncompress_file_2_mem_new}) {
        in = file_with(z);
        buf = nullptr;
        EXPECT_EQ(fn(in, &buf, &n), 0);
        EXPECT_TRUE(buf && Bytes(buf, buf + n) == plain);
        free(buf);
        fclose(in);
    }
    in = file_with(z);
    out = tmpfile();
    EXPECT_EQ(uncompress_file_2_file(in, out), 0);
    EXPECT_TRUE(file_contents(out) == plain) << "uncompress_file_2_file";
    fclose(in);
    fclose(out);
}

// Long output through a file (the decoder writes it in pieces) and into a
// growing memory block, including a stream with clear codes.
TEST(LibComp, LongStreamsThroughFiles) {
    for (const Bytes& plain : {random_text(3000000), text_and_noise()}) {
        Bytes z = packed(plain);
        FILE* in = file_with(z);
        FILE* out = tmpfile();
        EXPECT_EQ(uncompress_file_2_file(in, out), 0);
        EXPECT_TRUE(file_contents(out) == plain);
        fclose(in);
        fclose(out);
        in = file_with(plain);
        out = tmpfile();
        EXPECT_EQ(compress_file_2_file(in, out), 0);
        EXPECT_TRUE(file_contents(out) == z);
        fclose(in);
        fclose(out);
    }
}

// Outputs longer than the file decoder's buffer: text and noise whose
// tables fill and clear many times over, one table that stays full for many
// megabytes, and a run of zeros whose one table spans more output than the
// buffer can ever hold.
TEST(LibComp, FileOutputLongerThanItsBuffer) {
    Bytes cleared;
    for (int i = 0; i < 8; i++) {
        Bytes part = text_and_noise();
        cleared.insert(cleared.end(), part.begin(), part.end());
    }
    Bytes full_table = random_text(2000000);
    for (int i = 0; i < 60; i++) {
        Bytes line = {'a', 'b', 'c', (unsigned char)('0' + i % 10), '\n'};
        for (int k = 0; k < 40000; k++)
            full_table.insert(full_table.end(), line.begin(), line.end());
    }
    const Bytes cases[] = {cleared, full_table, Bytes(48000000, 0)};
    for (const Bytes& plain : cases) {
        Bytes z = packed(plain);
        FILE* in = file_with(z);
        FILE* out = tmpfile();
        EXPECT_EQ(uncompress_file_2_file(in, out), 0);
        EXPECT_TRUE(file_contents(out) == plain) << plain.size() << " bytes";
        fclose(in);
        fclose(out);
    }
}

// Streams that expand past 4 MB, made by the compress utility and checked
// against what its own expander gives, through every way in and out of
// ours: from memory or a file, into memory, a file, or a writer that takes
// small pieces.  A table that clears, a full table that stays (at the full
// and at a narrow code width) and a run of one byte.
struct Feed {
    const Bytes* data;
    size_t at = 0;
    Bytes out;
};

long feed_read(void* ctx, unsigned char* buf, size_t n) {
    auto* f = static_cast<Feed*>(ctx);
    n = std::min<size_t>(n, std::min<size_t>(1000, f->data->size() - f->at));
    memcpy(buf, f->data->data() + f->at, n);
    f->at += n;
    return (long)n;
}

bool feed_write(void* ctx, const unsigned char* data, size_t n) {
    static_cast<Feed*>(ctx)->out.insert(static_cast<Feed*>(ctx)->out.end(), data, data + n);
    return true;
}

TEST(LibComp, LongStreamsOfTheUtilityExpandAsItExpandsThem) {
    std::string compress = peer();
    ASSERT_FALSE(compress.empty());
    Bytes cleared;
    while (cleared.size() < 6000000) {
        Bytes part = text_and_noise();
        cleared.insert(cleared.end(), part.begin(), part.end());
    }
    Bytes text = random_text(6000000);
    const struct {
        const char* name;
        const Bytes* plain;
        std::vector<std::string> options;
    } cases[] = {
        {"cleared", &cleared, {}},
        {"text", &text, {}},
        {"text -b12", &text, {"-b", "12"}},
        {"zeros", nullptr, {}},
    };
    const Bytes zeros(9000000, 0);
    for (const auto& c : cases) {
        const Bytes& plain = c.plain ? *c.plain : zeros;
        std::vector<std::string> argv = {compress, "-c"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        ToolRun z = run(argv, plain);
        ASSERT_TRUE(z.status == 0 || z.status == 2) << c.name << ": " << z.err;
        ToolRun theirs = run({compress, "-d", "-c"}, z.out);
        ASSERT_EQ(theirs.status, 0) << c.name << ": " << theirs.err;
        ASSERT_GT(theirs.out.size(), 4u << 20) << c.name;

        FILE* in = file_with(z.out);
        FILE* out = tmpfile();
        EXPECT_EQ(uncompress_file_2_file(in, out), 0) << c.name;
        EXPECT_TRUE(file_contents(out) == theirs.out) << c.name << ": file to file";
        fclose(out);
        out = tmpfile();
        EXPECT_EQ(uncompress_mem_2_file(z.out.data(), (long)z.out.size(), out), 0) << c.name;
        EXPECT_TRUE(file_contents(out) == theirs.out) << c.name << ": memory to file";
        fclose(out);
        rewind(in);
        unsigned char* buf = nullptr;
        long n = 0;
        EXPECT_EQ(uncompress_file_2_mem(in, &buf, &n), 0) << c.name;
        EXPECT_TRUE(buf && Bytes(buf, buf + n) == theirs.out) << c.name << ": file to memory";
        free(buf);
        fclose(in);
        EXPECT_TRUE(mem(uncompress_mem_2_mem, z.out).data == theirs.out)
            << c.name << ": memory to memory";
        Feed feed{&z.out, 0, {}};
        EXPECT_EQ(lzw_code(true, feed_read, feed_write, &feed), 0) << c.name;
        EXPECT_TRUE(feed.out == theirs.out) << c.name << ": reader to writer";
    }
}

// ---- bad input ------------------------------------------------------------

struct BadStream {
    Bytes data;
    const char* message;
};

TEST(LibComp, BadStreamsAreRefusedWithTheirMessage) {
    const BadStream cases[] = {
        {{}, "not in compressed format\n"},
        {{0x1f}, "not in compressed format\n"},
        {{0x1f, 0x9d}, "not in compressed format\n"},
        {{0x1f, 0x8b, 0x08, 0x00}, "not in compressed format\n"},
        {{'h', 'e', 'l', 'l', 'o'}, "not in compressed format\n"},
        {{0x1f, 0x9d, 0x91, 0x41, 0x00}, "compressed with 17 bits, can only handle 16 bits\n"},
        {{0x1f, 0x9d, 0x9f, 0x41, 0x00}, "compressed with 31 bits, can only handle 16 bits\n"},
        // 'A', then code 300 while the next code to assign is 257.
        {{0x1f, 0x9d, 0x90, 0x41, 0x58, 0x02}, "corrupt input\n"},
        // 8-bit table (nothing is ever defined): 'A', then code 257 twice.
        {{0x1f, 0x9d, 0x88, 0x41, 0x02, 0x06, 0x04}, "corrupt input\n"},
        // A first code that is not a byte.
        {{0x1f, 0x9d, 0x90, 0x2c, 0x01}, "corrupt input\n"},
    };
    for (const BadStream& c : cases) {
        testing::internal::CaptureStderr();
        Result r = mem(uncompress_mem_2_mem, c.data);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(err, c.message);

        FILE* in = file_with(c.data);
        FILE* out = tmpfile();
        testing::internal::CaptureStderr();
        EXPECT_EQ(uncompress_file_2_file(in, out), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        fclose(in);
        fclose(out);
    }
}

// Damaged streams end in success or failure, never in a crash or a hang;
// a cut stream gives the front part of its data.
TEST(LibComp, DamagedStreams) {
    Bytes plain = random_text(200000);
    Bytes z = packed(plain);
    uint64_t s = 7;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 300; i++) {
        Bytes bad = z;
        for (int k = 0; k < 4; k++)
            bad[3 + next(s) % (bad.size() - 3)] ^= (unsigned char)(1 + next(s) % 255);
        Result r = mem(uncompress_mem_2_mem, bad);
        EXPECT_TRUE(r.rc == 0 || r.rc == 1);
        Bytes noise(3 + next(s) % 5000);
        for (auto& b : noise)
            b = (unsigned char)next(s);
        noise[0] = 0x1f;
        noise[1] = 0x9d;
        noise[2] = (unsigned char)(next(s) % 2 ? 0x90 : 0x10 | (9 + next(s) % 8));
        r = mem(uncompress_mem_2_mem, noise);
        EXPECT_TRUE(r.rc == 0 || r.rc == 1);
        r = mem(uncompress_mem_2_mem_new, noise);
        EXPECT_TRUE(r.rc == 0 || r.rc == 1);
    }
    testing::internal::GetCapturedStderr();
    for (size_t cut : {size_t(4), z.size() / 3, z.size() - 1}) {
        Result r = mem(uncompress_mem_2_mem, Bytes(z.begin(), z.begin() + (long)cut));
        EXPECT_EQ(r.rc, 0);
        EXPECT_LE(r.data.size(), plain.size());
        EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), plain.begin())) << cut;
    }
}

TEST(LibComp, BadArguments) {
    unsigned char* out = nullptr;
    long n = 0;
    const unsigned char byte = 'x';
    EXPECT_EQ(compress_mem_2_mem(&byte, -1, &out, &n), 1);
    EXPECT_EQ(compress_mem_2_mem(nullptr, 5, &out, &n), 1);
    EXPECT_EQ(out, nullptr);
    FILE* f = tmpfile();
    EXPECT_EQ(compress_mem_2_file(&byte, -1, f), 1);
    fclose(f);
}

// ---- the page-sized decoders ------------------------------------------------

Bytes with_header(uint32_t w, uint32_t h, size_t body, bool own_order = false) {
    Bytes b(8 + body, 0x55);
    if (own_order) {
        memcpy(b.data(), &w, 4);
        memcpy(b.data() + 4, &h, 4);
    } else {
        put_be32(b.data(), w);
        put_be32(b.data() + 4, h);
    }
    return b;
}

Result page_new_mem(const Bytes& plain) {
    return mem(uncompress_mem_2_mem_new, packed(plain));
}

Result page_new_file(const Bytes& plain) {
    Bytes z = packed(plain);
    FILE* in = file_with(z);
    unsigned char* out = nullptr;
    long n = -1;
    Result r{uncompress_file_2_mem_new(in, &out, &n), {}};
    fclose(in);
    if (out) r.data.assign(out, out + n);
    free(out);
    return r;
}

struct PageCase {
    const char* what;
    Bytes plain;
    int rc;
    size_t kept; // bytes of the result, when not the whole input
};

TEST(LibComp, PageDecodersCheckTheHeader) {
    const uint32_t max_w = 16384, max_h = 65535;
    // A long payload whose first string to pass the block's end is long.
    Bytes long_strings = with_header(16, 4, 100000);
    const PageCase cases[] = {
        {"1-bit page", with_header(1, 1, 1), 0, 0},
        // The block has 16 bytes beyond the header's rows: 8 of them free.
        {"block full", with_header(16, 4, 8 + 8), 0, 0},
        // Bytes beyond the block are dropped, however many there are.
        {"one byte too many", with_header(16, 4, 8 + 9), 0, 8 + 8 + 8},
        {"extra rows", with_header(8, 1, 100), 0, 8 + 1 + 8},
        {"far beyond the block", long_strings, 0, 8 + 8 + 8},
        {"empty page", with_header(0, 0, 4), 0, 0},
        {"width 0", with_header(0, 10, 10), 0, 16},
        {"height 0", with_header(8, 0, 10), 0, 16},
        {"negative both ways", with_header(0xffffffff, 10, 10), 1, 0},
        // 2^32 bytes: a 32-bit size would wrap round to a tiny block.
        {"size wraps in 32 bits", with_header(65536 * 8, 65536, 64), 1, 0},
        {"both at their largest", with_header(0x7fffffff, 0x7fffffff, 64), 1, 0},
        {"largest page", with_header(max_w, max_h, 64), 0, 0},
        {"wider than the largest", with_header(max_w + 8, max_h, 64), 1, 0},
        {"header only", with_header(1728, 2286, 0), 1, 0},
        {"header cut", Bytes{0, 0, 6, 0xc0, 0}, 1, 0},
    };
    for (const PageCase& c : cases) {
        Result m = page_new_mem(c.plain);
        Result f = page_new_file(c.plain);
        EXPECT_EQ(m.rc, c.rc) << c.what;
        EXPECT_EQ(f.rc, c.rc) << c.what << " (file)";
        if (c.rc == 0) {
            Bytes want(c.plain.begin(), c.plain.begin() + (long)(c.kept ? c.kept : c.plain.size()));
            EXPECT_TRUE(m.data == want) << c.what;
            EXPECT_TRUE(f.data == want) << c.what << " (file)";
        } else {
            EXPECT_TRUE(m.data.empty()) << c.what;
        }
    }
}

TEST(LibComp, PageHeaderInOwnByteOrderIsRewritten) {
    const Bytes& net = page();
    Bytes own = net;
    uint32_t w = 1728, h = 2286;
    memcpy(own.data(), &w, 4);
    memcpy(own.data() + 4, &h, 4);
    ASSERT_NE(own, net) << "this test needs a little-endian machine";
    for (Result r : {page_new_mem(own), page_new_file(own)}) {
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.data == net);
    }
    // The plain decoder gives the bytes as they are.
    EXPECT_TRUE(mem(uncompress_mem_2_mem, packed(own)).data == own);
}

// ---- file errors -------------------------------------------------------------

TEST(LibComp, FileErrorsFail) {
    Bytes plain = random_text(300000);
    Bytes z = packed(plain);
    // Reading a stream opened only for writing fails.
    FILE* wonly = fopen("/dev/null", "w");
    FILE* out = tmpfile();
    ASSERT_TRUE(wonly && out);
    unsigned char* buf = nullptr;
    long n = 0;
    EXPECT_EQ(compress_file_2_file(wonly, out), 1);
    EXPECT_EQ(uncompress_file_2_file(wonly, out), 1);
    EXPECT_EQ(compress_file_2_mem(wonly, &buf, &n), 1);
    EXPECT_EQ(uncompress_file_2_mem(wonly, &buf, &n), 1);
    EXPECT_EQ(uncompress_file_2_mem_new(wonly, &buf, &n), 1);
    EXPECT_EQ(buf, nullptr);
    fclose(wonly);
    fclose(out);
    // Writing to a full device fails, also for output that fits stdio's buffer.
    for (const Bytes& data : {plain, Bytes{'A'}}) {
        FILE* full = fopen("/dev/full", "w");
        ASSERT_TRUE(full);
        EXPECT_EQ(compress_mem_2_file(data.data(), (long)data.size(), full), 1);
        fclose(full);
    }
    FILE* full = fopen("/dev/full", "w");
    EXPECT_EQ(uncompress_mem_2_file(z.data(), (long)z.size(), full), 1);
    fclose(full);
    FILE* in = file_with(z);
    full = fopen("/dev/full", "w");
    EXPECT_EQ(uncompress_file_2_file(in, full), 1);
    fclose(full);
    fclose(in);
}

// ---- reentry ------------------------------------------------------------------

// A stream whose read function calls the codec while it is running.
ssize_t reentering_read(void* cookie, char* buf, size_t size) {
    auto* state = static_cast<std::pair<const Bytes*, size_t>*>(cookie);
    unsigned char* out = nullptr;
    long n = 0;
    const unsigned char x = 'x';
    EXPECT_EQ(compress_mem_2_mem(&x, 1, &out, &n), 1);
    free(out);
    size_t left = state->first->size() - state->second;
    size_t k = left < size ? left : size;
    memcpy(buf, state->first->data() + state->second, k);
    state->second += k;
    return (ssize_t)k;
}

TEST(LibComp, ReentryIsRefused) {
    Bytes plain = random_text(1000);
    std::pair<const Bytes*, size_t> state{&plain, 0};
    cookie_io_functions_t io{reentering_read, nullptr, nullptr, nullptr};
    FILE* in = fopencookie(&state, "r", io);
    ASSERT_TRUE(in);
    unsigned char* out = nullptr;
    long n = 0;
    testing::internal::CaptureStderr();
    int rc = compress_file_2_mem(in, &out, &n);
    std::string err = testing::internal::GetCapturedStderr();
    fclose(in);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(err.find("PANIC: lib_comp reentered!\n"), std::string::npos) << err;
    EXPECT_TRUE(out && Bytes(out, out + n) == packed(plain));
    free(out);
    // The guard is released again afterwards.
    EXPECT_EQ(mem(compress_mem_2_mem, plain).rc, 0);
}

// ---- the command-line tool ------------------------------------------------------

TEST(Qxcompress, FiltersLikeCompress) {
    std::string compress = peer();
    ASSERT_FALSE(compress.empty());
    // The tool is built beside this test program.
    char self[4096];
    ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(len, 0);
    std::string tool(self, (size_t)len);
    tool = tool.substr(0, tool.rfind('/')) + "/qxcompress";
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool;
    Bytes plain = random_text(1000000);

    ToolRun z = run({tool}, plain);
    EXPECT_EQ(z.status, 0);
    ToolRun back = run({compress, "-d", "-c"}, z.out);
    EXPECT_TRUE(back.out == plain);

    ToolRun theirs = run({compress, "-c"}, plain);
    ToolRun ours = run({tool, "-d"}, theirs.out);
    EXPECT_EQ(ours.status, 0);
    EXPECT_TRUE(ours.out == plain);

    ToolRun bad = run({tool, "-d"}, plain);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "not in compressed format\n");
    EXPECT_EQ(run({tool, "-x"}, plain).status, 1);
    EXPECT_EQ(run({tool, "-c", "/nonexistent/file"}, plain).status, 1);
}

} // namespace
