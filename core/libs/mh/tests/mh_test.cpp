// The line coder and the row decoder on rows and streams of known bits.
#include "mh_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mht;

namespace {

// Codes by hand, first bit on the left.
const std::string EOL = "000000000001";
const std::string WHITE_ROW = "010011011 00110101";                // white 1728, 0
const std::string BLACK_ROW = "00110101 0000001100101 0000110111"; // white 0, black 1728, 0
const std::string MIXED_ROW = "00111 0011 011000 01010010";        // white 10, black 5, white 1713
const Row MIXED = black_span(10, 5);

Bytes code_line(const Row& r, uint32_t flags) {
    unsigned char buf[MH_MAX_LINE_CODE];
    int n = mh_CodeLine(r.data(), flags, buf);
    return Bytes(buf, buf + n);
}

Bytes put_row(MhPageCoder& coder, const Row& r) {
    unsigned char buf[MH_MAX_LINE_CODE];
    int n = coder.PutRow(r.data(), buf);
    return Bytes(buf, buf + n);
}

TEST(MhCoder, KnownLines) {
    Row first_black = black_span(0, 1);
    struct Case {
        const char* name;
        Row row;
        uint32_t flags;
        Bytes code;
    } cases[] = {
        {"white", white_row(), MH_FMT_MSB_FIRST, {0x4D, 0x9A, 0x80, 0x00, 0x01}},
        {"white reversed", white_row(), 0, {0xB2, 0x59, 0x01, 0x00, 0x80}},
        {"white record", white_row(), MH_FMT_MSB_FIRST | MH_FMT_RECORDS, {0x03, 0x4D, 0x9A, 0x80}},
        {"white record reversed", white_row(), MH_FMT_RECORDS, {0x03, 0xB2, 0x59, 0x01}},
        {"black", black_span(0, MH_WIDTH), MH_FMT_MSB_FIRST, {0x35, 0x03, 0x28, 0x6E, 0x00, 0x01}},
        // white 0, black 1, white 1664 + 63
        {"first pixel black", first_black, MH_FMT_MSB_FIRST, {0x35, 0x4C, 0x1A, 0x00, 0x00, 0x01}},
        {"mixed", MIXED, MH_FMT_MSB_FIRST, bits(MIXED_ROW + "0" + "0000" + EOL)},
    };
    for (const Case& c : cases) {
        Bytes code = code_line(c.row, c.flags);
        if (c.flags & MH_FMT_RECORDS) {
            unsigned char prefix[3];
            int n = mh_RecordPrefix(static_cast<int>(code.size()), prefix);
            code.insert(code.begin(), prefix, prefix + n);
        }
        EXPECT_EQ(code, c.code) << c.name;
    }
}

TEST(MhCoder, PageLinesFollowAnEolUnlessInRecords) {
    MhPageCoder eols(1, MH_FMT_MSB_FIRST);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(put_row(eols, white_row()), (Bytes{0x00, 0x01, 0x4D, 0x9A, 0x80}));
    MhPageCoder reversed(0, 0);
    EXPECT_TRUE(put_row(reversed, white_row()).empty());
    EXPECT_EQ(put_row(reversed, white_row()), (Bytes{0x00, 0x80, 0xB2, 0x59, 0x01}));
    MhPageCoder records(1, MH_FMT_MSB_FIRST | MH_FMT_RECORDS);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(put_row(records, white_row()), (Bytes{0x03, 0x4D, 0x9A, 0x80}));
}

TEST(MhCoder, LongLinesGetTheLongRecordPrefix) {
    // Single pixels alternating: 864 times white 1 (000111) and black 1 (010).
    Row r{};
    for (int x = 1; x < MH_WIDTH; x += 2)
        paint(r, x, 1);
    Bytes code = code_line(r, MH_FMT_MSB_FIRST | MH_FMT_RECORDS);
    ASSERT_EQ(code.size(), 972u);
    EXPECT_EQ(code[0], 0x1D); // 000111 01
    MhPageCoder coder(1, MH_FMT_MSB_FIRST | MH_FMT_RECORDS);
    Bytes rec = put_row(coder, r);
    ASSERT_EQ(rec.size(), 975u);
    EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 3), (Bytes{0x00, 0xCC, 0x03}));

    struct {
        int length;
        Bytes prefix;
    } prefixes[] = {{3, {3}}, {216, {216}}, {217, {0, 217, 0}}, {972, {0, 0xCC, 0x03}}};
    for (auto& p : prefixes) {
        unsigned char buf[3];
        int n = mh_RecordPrefix(p.length, buf);
        EXPECT_EQ(Bytes(buf, buf + n), p.prefix) << p.length;
    }
}

TEST(MhCoder, NormalResolutionMergesPairsAndDropsTheOddLastRow) {
    Row a = black_span(0, 100), b = black_span(200, 100), c = black_span(5, 5);
    Row ab = a;
    paint(ab, 200, 100);
    MhPageCoder coder(0, MH_FMT_MSB_FIRST);
    EXPECT_TRUE(put_row(coder, a).empty());
    Bytes merged = {0x00, 0x01};
    for (unsigned char c : code_line(ab, MH_FMT_MSB_FIRST | MH_FMT_RECORDS))
        merged.push_back(c);
    EXPECT_EQ(put_row(coder, b), merged);
    EXPECT_TRUE(put_row(coder, c).empty());
    EXPECT_EQ(coder.lines(), 1);

    Page page(201, white_row());
    EXPECT_EQ(code_page(page, MH_FMT_MSB_FIRST, 0).size(), 100u * 5);
    EXPECT_EQ(code_page(page, MH_FMT_MSB_FIRST, 1).size(), 201u * 5);
}

TEST(MhCoder, PageStartAndPageEnd) {
    unsigned char buf[10];
    ASSERT_EQ(mh_AlignedEol(MH_FMT_MSB_FIRST, buf), 2);
    EXPECT_EQ(Bytes(buf, buf + 2), (Bytes{0x00, 0x01}));
    mh_AlignedEol(0, buf);
    EXPECT_EQ(Bytes(buf, buf + 2), (Bytes{0x00, 0x80}));
    ASSERT_EQ(mh_Rtc(MH_FMT_MSB_FIRST, buf), 10);
    EXPECT_EQ(Bytes(buf, buf + 10), bits("0000" + EOL + EOL + EOL + EOL + EOL + EOL + "0000"));
    mh_Rtc(0, buf);
    EXPECT_EQ(Bytes(buf, buf + 10),
              (Bytes{0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08}));
}

TEST(MhCoder, DecoderReadsEveryRunBackInBothBitOrders) {
    Page page = all_runs_page();
    for (uint32_t order : {0u, 1u}) {
        Bytes code = code_page(page, order ? uint32_t{MH_FMT_MSB_FIRST} : 0);
        Decoded d = decode_page(code, order ? uint32_t{MH_FMT_MSB_IN} : 0);
        EXPECT_EQ(d.count.bad, 0u);
        EXPECT_TRUE(d.rows == page) << "bit order " << order;
    }
}

// ---- the row decoder -----------------------------------------------------------

TEST(MhDecoder, EolsAroundCompleteRowsMakeNoRowAndSkipNothing) {
    const Page want = {white_row(), black_span(0, MH_WIDTH), MIXED};
    const std::string rows[] = {WHITE_ROW, BLACK_ROW, MIXED_ROW};
    auto join = [&](const std::string& before, const std::string& after, const std::string& tail) {
        std::string s;
        for (const std::string& r : rows)
            s += before + r + after;
        return s + tail;
    };
    const std::string rtc = EOL + EOL + EOL + EOL + EOL + EOL;
    struct {
        const char* name;
        std::string stream;
    } cases[] = {
        {"EOL before every row, page end", join(EOL, "", rtc)},
        {"EOL after every row", join("", EOL, "")},
        {"EOL after every row, page end", join("", EOL, rtc)},
        {"EOLs on both sides", join(EOL, EOL, "")},
        {"fill bits before each EOL", join("", "000" + EOL, "0000" + EOL)},
        {"fill bits before EOLs that open rows", join("0000000" + EOL, "", "")},
        {"repeated EOLs opening the page", EOL + EOL + EOL + join("", EOL, "")},
        {"no EOL at all after the last row", join(EOL, "", "")},
    };
    for (auto& c : cases) {
        Decoded d = decode_page(bits(c.stream), MH_FMT_MSB_IN);
        EXPECT_EQ(d.count.lines, 3u) << c.name;
        EXPECT_EQ(d.count.bad, 0u) << c.name;
        EXPECT_TRUE(d.rows == want) << c.name;
    }
}

TEST(MhDecoder, RowResults) {
    // white 400 (384 + 16), black 100 (64 + 36), then an EOL: the rest white.
    const std::string cut = "00110111 101010 0000001111 000011010100";
    // white 1000 (960 + 40), black 1000 (960 + 40): cut at the edge.
    const std::string past = "011010100 00101001 0000001110011 000001101100";
    struct {
        const char* name;
        std::string stream;
        int first;
        Row row;
    } cases[] = {
        {"complete", WHITE_ROW + EOL + BLACK_ROW, 0, white_row()},
        {"EOL after 500 pixels", cut + EOL + BLACK_ROW, -3, black_span(400, 100)},
        {"EOL after a make-up code", "00110111" + EOL + BLACK_ROW, -3, white_row()},
        {"run past the edge", past + "0011 00111" + EOL + BLACK_ROW, 0, black_span(1000, 728)},
        {"white extended make-up 2560", "000000011111 00110101" + EOL + BLACK_ROW, 0, white_row()},
        {"black extended make-up 1792", "00110101 00000001000 0000110111" + EOL + BLACK_ROW, 0,
         black_span(0, MH_WIDTH)},
        {"undecodable code", "0111 000000001 1111 0101" + EOL + BLACK_ROW, -1, Row{}},
        {"undecodable code just before an EOL", "0111 0000000010" + EOL + BLACK_ROW, -1, Row{}},
    };
    for (auto& c : cases) {
        Bytes data = bits(c.stream);
        MhDecoder d;
        mh_DecoderInit(&d, MH_FMT_MSB_IN, data.data(), data.size());
        // Bytes behind the row stay untouched.
        unsigned char buf[MH_ROW_BYTES + 64] = {};
        EXPECT_EQ(mh_decode_row(&d, buf), c.first) << c.name;
        Row r;
        memcpy(r.data(), buf, r.size());
        if (c.first != -1) {
            EXPECT_TRUE(r == c.row) << c.name;
        }
        EXPECT_EQ(std::count(buf + MH_ROW_BYTES, buf + sizeof buf, 0), 64) << c.name;
        // The row after it is found whole.
        Row next{};
        EXPECT_EQ(mh_decode_row(&d, next.data()), 0) << c.name;
        EXPECT_TRUE(next == black_span(0, MH_WIDTH)) << c.name;
        EXPECT_EQ(mh_decode_row(&d, next.data()), -4) << c.name;
    }
}

TEST(MhDecoder, DataEndingInsideARow) {
    for (const std::string& s :
         {std::string(), std::string("0100"), std::string("010011011"), EOL + "0011010"}) {
        Bytes data = bits(s);
        MhDecoder d;
        mh_DecoderInit(&d, MH_FMT_MSB_IN, data.data(), data.size());
        Row r{};
        EXPECT_EQ(mh_decode_row(&d, r.data()), -4) << s;
        EXPECT_EQ(mh_decode_row(&d, r.data()), -4) << s;
    }
}

TEST(MhDecoder, FlagFourClearReadsEachByteReversed) {
    // The white row coded first bit lowest: B2 59 01 00 80.
    const Bytes lsb = {0xB2, 0x59, 0x01, 0x00, 0x80};
    Page lines(12, white_row());
    Bytes page;
    for (int i = 0; i < 12; i++)
        page.insert(page.end(), lsb.begin(), lsb.end());
    Decoded d = decode_page(page, 0);
    EXPECT_EQ(d.count.lines, 12u);
    EXPECT_EQ(d.count.bad, 0u);
    EXPECT_TRUE(d.rows == lines);
    // Read as they stand the same bytes are no white rows.
    EXPECT_FALSE(decode_page(page, MH_FMT_MSB_IN).rows == lines);
    // A lone 0x80 with the flag clear is 0x01: the end of an EOL.
    Bytes one_row = {0x00, 0x80};
    one_row.insert(one_row.end(), lsb.begin(), lsb.end());
    Decoded e = decode_page(one_row, 0);
    EXPECT_EQ(e.count.lines, 1u);
    EXPECT_EQ(e.count.bad, 0u);
}

// good white rows with bad rows between the first of them.
Bytes stream_of(int good, int bad) {
    std::string s;
    for (int i = 0; i < good; i++) {
        s += WHITE_ROW + "0000000" + EOL;
        if (i < bad) s += "0111 000000001 111" + EOL;
    }
    return bits(s);
}

TEST(MhDecoder, PageJudgement) {
    struct {
        int good, bad, fine;
        unsigned lines;
        uint32_t verdict;
    } cases[] = {
        {100, 0, 0, 200, MH_END_OF_PAGE}, {100, 0, 1, 100, MH_END_OF_PAGE},
        {4, 0, 0, 8, MH_PAGE_CORRUPT},    {5, 0, 0, 10, MH_END_OF_PAGE},
        {9, 0, 1, 9, MH_PAGE_CORRUPT},    {10, 0, 1, 10, MH_END_OF_PAGE},
        {20, 5, 1, 20, MH_END_OF_PAGE},   {20, 6, 1, 20, MH_PAGE_BAD_DATA},
        {0, 0, 1, 0, MH_PAGE_CORRUPT},
    };
    for (auto& c : cases) {
        Decoded d = decode_page(stream_of(c.good, c.bad), MH_FMT_MSB_IN, c.fine);
        EXPECT_EQ(d.rc, 0u);
        EXPECT_EQ(d.count.lines, c.lines) << c.good << " " << c.bad << " " << c.fine;
        EXPECT_EQ(d.count.bad, static_cast<unsigned>(c.bad)) << c.good << " " << c.bad;
        EXPECT_EQ(mh_PageVerdict(d.count), c.verdict) << c.good << " " << c.bad << " " << c.fine;
    }
}

TEST(MhDecoder, APageThatNeverEndsStopsAt65535Lines) {
    for (int fine : {1, 0}) {
        Decoded d =
            decode_page(code_page(Page(70001, white_row()), MH_FMT_MSB_FIRST), MH_FMT_MSB_IN, fine);
        EXPECT_EQ(d.count.lines, 65535u) << fine;
        EXPECT_EQ(d.rows.size(), 65535u) << fine;
    }
}

uint32_t refuse_third(void* ctx, const unsigned char*) {
    return ++*static_cast<int*>(ctx) == 3 ? 0x40000000 + 28 : 0;
}

TEST(MhDecoder, ASinkFailureStopsThePage) {
    int calls = 0;
    Bytes data = code_page(Page(20, white_row()), MH_FMT_MSB_FIRST);
    MhDecoder d;
    mh_DecoderInit(&d, MH_FMT_MSB_IN, data.data(), data.size());
    MhPageCount count;
    EXPECT_EQ(mh_DecodePage(&d, 1, refuse_third, &calls, &count), 0x40000000u + 28);
    EXPECT_EQ(count.lines, 2u);
    EXPECT_EQ(calls, 3);
}

struct Chunks {
    const Bytes* data;
    size_t pos = 0;
    size_t step;
};

bool next_chunk(void* ctx, const unsigned char** data, size_t* length) {
    Chunks* c = static_cast<Chunks*>(ctx);
    if (c->pos >= c->data->size()) return false;
    *data = c->data->data() + c->pos;
    *length = std::min(c->step, c->data->size() - c->pos);
    c->pos += *length;
    c->step = c->step % 7 + 1;
    return true;
}

TEST(MhDecoder, SourceInSmallBlocksDecodesTheSame) {
    Page page = all_runs_page(50);
    Bytes code = code_page(page, MH_FMT_MSB_FIRST);
    Chunks chunks{&code, 0, 1};
    MhDecoder d;
    mh_DecoderInit(&d, MH_FMT_MSB_IN, nullptr, 0, next_chunk, &chunks);
    Page rows;
    MhPageCount count;
    EXPECT_EQ(mh_DecodePage(&d, 1, collect, &rows, &count), 0u);
    EXPECT_TRUE(rows == page);
}

// The rows ahead by their definition, a bit at a time: a line ends at a 1
// bit with fewer than eleven 0 bits before it and eleven after it; bits
// before start_bit count as 1s, bits at and after end_bit as 0s.
unsigned rows_by_bits(const Bytes& data, uint32_t flags, int fine, uint64_t end_bit,
                      uint64_t start_bit) {
    end_bit = std::min<uint64_t>(end_bit, uint64_t{data.size()} * 8);
    auto bit = [&](uint64_t i) -> int {
        if (i >= end_bit) return 0;
        unsigned char b = data[i / 8];
        return flags & MH_FMT_MSB_IN ? (b >> (7 - i % 8)) & 1 : (b >> (i % 8)) & 1;
    };
    unsigned lines = 0;
    int zeros = 0;
    for (uint64_t i = start_bit; i < end_bit; i++) {
        if (!bit(i)) {
            zeros++;
            continue;
        }
        bool ends = zeros < 11;
        for (uint64_t k = i + 1; k <= i + 11 && ends; k++)
            ends = !bit(k);
        lines += ends;
        zeros = 0;
    }
    return std::min<unsigned>(fine ? lines : 2 * lines, 65535);
}

TEST(MhDecoder, RowsAheadCountsEveryLineEndOfTheStretch) {
    std::mt19937 rng(23);
    std::vector<std::pair<std::string, Bytes>> inputs;
    Page page = all_runs_page(60);
    inputs.push_back({"page, first bit on top", code_page(page, MH_FMT_MSB_FIRST)});
    inputs.push_back({"page, first bit below", code_page(page, 0)});
    for (int kind = 0; kind < 3; kind++) {
        Bytes data(3000 + rng() % 3000);
        for (unsigned char& b : data)
            b = kind == 0 ? rng() : kind == 1 ? (rng() % 3 ? 0 : rng()) : (rng() % 9 ? 0xFF : rng());
        inputs.push_back({"garbage " + std::to_string(kind), data});
    }
    for (int n = 0; n < 70; n += 3)
        inputs.push_back({"short " + std::to_string(n), Bytes(inputs[0].second.begin(),
                                                              inputs[0].second.begin() + n)});
    for (const auto& [name, data] : inputs) {
        SCOPED_TRACE(name);
        const uint64_t bits = uint64_t{data.size()} * 8;
        std::vector<std::pair<uint64_t, uint64_t>> spans = {{~uint64_t{0}, 0}, {bits, 0}};
        for (int i = 0; i < 40; i++) {
            uint64_t a = bits ? rng() % bits : 0, b = bits ? rng() % bits : 0;
            spans.push_back({std::max(a, b), std::min(a, b)});
            spans.push_back({~uint64_t{0}, a});
        }
        for (uint32_t flags : {uint32_t{MH_FMT_MSB_IN}, uint32_t{0}})
            for (int fine : {1, 0})
                for (auto [end, start] : spans) {
                    SCOPED_TRACE(::testing::Message() << "flags " << flags << " fine " << fine
                                                      << " bits " << start << ".." << end);
                    unsigned want = rows_by_bits(data, flags, fine, end, start);
                    EXPECT_EQ(mh_RowsAhead(data.data(), data.size(), flags, fine, end, start), want);
                    EXPECT_EQ(mh_RowsAheadPlain(data.data(), data.size(), flags, fine, end, start),
                              want);
                }
    }
    // Cut at a line start, the two stretches add up to the page.
    const Bytes& code = inputs[0].second;
    unsigned whole = mh_RowsAhead(code.data(), code.size(), MH_FMT_MSB_IN, 1);
    EXPECT_EQ(whole, page.size());
    for (uint64_t from : {uint64_t{100}, uint64_t{code.size()} * 2, uint64_t{code.size()} * 6}) {
        uint64_t cut = mh_LineStartAfter(code.data(), code.size(), MH_FMT_MSB_IN, from);
        ASSERT_NE(cut, 0u);
        EXPECT_EQ(mh_RowsAhead(code.data(), code.size(), MH_FMT_MSB_IN, 1, cut) +
                      mh_RowsAhead(code.data(), code.size(), MH_FMT_MSB_IN, 1, ~uint64_t{0}, cut),
                  whole);
    }
}

TEST(MhDecoder, GarbageNeverCrashes) {
    std::mt19937 rng(5);
    for (int i = 0; i < 300; i++) {
        Bytes data(rng() % 20000);
        int kind = i % 3;
        for (unsigned char& b : data)
            b = kind == 0   ? rng()
                : kind == 1 ? (rng() % 4 ? 0 : rng())
                            : (rng() % 8 ? 0xFF : rng());
        Decoded d = decode_page(data, i % 2 ? uint32_t{MH_FMT_MSB_IN} : 0, i % 4 < 2);
        EXPECT_LE(d.count.lines, 65535u);
        EXPECT_EQ(d.rows.size(), d.count.lines);
    }
}

} // namespace
