// The rows of the journal, text-page and board lists.
#include "items.h"
#include "textbr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace asc_list;

namespace {

// Takes over the list: the rows are copied into strings before ListDelete, so the caller must not
// use the list again.
std::vector<std::string> rows_of(List* l) {
    std::vector<std::string> out;
    Node* pos = nullptr;
    for (void* p = ListFirstByPosPointer(l, &pos); pos != nullptr;
         p = ListNextByPosPointer(l, &pos))
        out.push_back(static_cast<const char*>(p));
    ListDelete(l);
    return out;
}

// Passes the length explicitly, and returns the rows with the list already released.
std::vector<std::string> text_rows(const std::string& text, int width = 78) {
    List* l = asc_items::RowListCreate();
    tc_textbr::TextRows(l, text.data(), text.size(), width);
    return rows_of(l);
}

} // namespace

TEST(Rows, JournalLinesCutToWidthAndBlankLinesDropped) {
    text_ll blank{}, line{};
    std::string text(100, 'x');
    memcpy(line.text, text.data(), 100);
    memset(blank.text, ' ', 40);
    line.next = &blank;
    List* l = asc_items::RowListCreate();
    tc_textbr::LogRows(l, &line, 78);
    auto rows = rows_of(l);
    ASSERT_EQ(rows.size(), 2u);
    // The 100 characters split into 78 and 22, and the line of blanks adds no third row.
    EXPECT_EQ(rows[0].size(), 78u);
    EXPECT_EQ(rows[1].size(), 22u);
    // Two journal lines of 100 make 200 characters of text: 78, 22, 78, 22.
    text_ll second = line;
    // The copy still points to the blank line, so its link is cleared first; the chain is then
    // just the two full lines.
    second.next = nullptr;
    line.next = &second;
    List* l2 = asc_items::RowListCreate();
    tc_textbr::LogRows(l2, &line, 78);
    EXPECT_EQ(rows_of(l2).size(), 4u);
}

TEST(Rows, TextPageLineEnds) {
    using V = std::vector<std::string>;
    EXPECT_EQ(text_rows("ab\n\ncd"), (V{"ab", "", "cd"}));
    EXPECT_EQ(text_rows("ab\r\ncd"), (V{"ab", "cd"}));
    // The CR LF in the middle gives an empty row, while the one at the very end gives none.
    EXPECT_EQ(text_rows("ab\r\n\r\ncd\r\n"), (V{"ab", "", "cd"}));
    EXPECT_EQ(text_rows("ab\rcd"), (V{"ab", "cd"}));
    std::string line(200, 'y');
    auto long_rows = text_rows(line);
    // 200 characters make two full rows of 78 and a rest of 44.
    ASSERT_EQ(long_rows.size(), 3u);
    EXPECT_EQ(long_rows[0].size(), 78u);
    EXPECT_EQ(long_rows[1].size(), 78u);
    EXPECT_EQ(long_rows[2].size(), 44u);
    // A line that fills the width exactly must not leave an empty row between itself and the next
    // one.
    EXPECT_EQ(text_rows(std::string(78, 'z') + "\nq"), (V{std::string(78, 'z'), "q"}));
}

TEST(Rows, BoardRowsCarryTheNamePrefix) {
    a_board_entry e{}, empty{};
    snprintf(e.id, sizeof e.id, "admin");
    std::string msg(80, 'm');
    memcpy(e.msg, msg.data(), 80);
    snprintf(empty.id, sizeof empty.id, "nobody");
    e.next = &empty;
    List* l = asc_items::RowListCreate();
    tc_textbr::BoardRows(l, &e, 78);
    auto rows = rows_of(l);
    ASSERT_EQ(rows.size(), 2u);
    // The name is padded to ten and followed by ": ", twelve characters in all, which leaves 66 of
    // the 78 for text. The other 14 of the 80 go into a second row that repeats the prefix, and
    // the entry without a message gives no row.
    EXPECT_EQ(rows[0], "admin     : " + std::string(66, 'm'));
    EXPECT_EQ(rows[1], "admin     : " + std::string(14, 'm'));
}
