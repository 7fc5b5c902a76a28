/*
 * Turns journal lines, text pages and message board entries into lists of rows no wider than a
 * browser, and opens browsers on them. Each of the three row builders only appends to a list it is
 * given; the matching create function makes the list, has it filled and passes it to a shared
 * helper, which creates the browser and deletes the list. Appending to an open journal uses the
 * same cutting, so added rows look like the first ones. The common_ functions leave fetching to
 * tc_reclist and add the login check and the key loop.
 */
#include "textbr.h"

#include "items.h"
#include "mainmenu.h"
#include "reclists.h"

#include "datlib/textdb.h"
#include "datlib/screen/wi_kopf.h"

#include <cstring>
#include <string>

namespace tc_textbr {

using namespace asc_browser;
using namespace asc_items;

namespace {

// Takes over rows: the list is deleted once the browser is created, so a caller must not touch it
// afterwards.
Browser* create(List* rows, int placeholder, int row, int column, int height, int width,
                int relative, int noframe, const char* title, const char* header) {
    Browser* b = BrowserCreate(rows, placeholder, row, column, height, width, relative, noframe,
                               title, header, BrowserDefVerify, nullptr, str_rowitem, nullptr);
    asc_list::ListDelete(rows);
    return b;
}

// Returns the length without trailing blanks; a text of blanks only gives 0, and the text itself
// is not changed.
size_t trimmed(const char* text, size_t n) {
    while (n > 0 && text[n - 1] == ' ')
        --n;
    return n;
}

} // namespace

void LogRows(List* rows, const text_ll* lines, int width) {
    for (const text_ll* l = lines; l != nullptr; l = l->next) {
        // strnlen stops at the size of the field, so a text that fills it without a closing NUL is
        // read no further than its end.
        size_t n = trimmed(l->text, strnlen(l->text, sizeof l->text));
        // With width 78 a line of 100 characters gives rows of 78 and 22. A blank line has n == 0
        // and gives no row. The width must not be 0, or at would never advance.
        for (size_t at = 0; at < n; at += static_cast<size_t>(width))
            RowListAppend(rows, l->text + at, std::min(n - at, static_cast<size_t>(width)));
    }
}

// Cuts at line ends and at the width, whichever comes first: "abcdefg\nh" with width 5 gives
// "abcde", "fg" and "h". An empty line gives an empty row, but a line end that closes the text
// adds none after it. A line exactly as wide as the browser has its line end taken in the same
// pass, so no blank row follows. The width must be above 0.
void TextRows(List* rows, const char* text, size_t length, int width) {
    size_t at = 0;
    while (at < length) {
        size_t start = at;
        while (at < length && at - start < static_cast<size_t>(width) && text[at] != '\n' &&
               text[at] != '\r')
            ++at;
        // Control bytes (a NUL too) are shown as blanks: nothing of a
        // page reaches the terminal raw.
        std::string row(text + start, at - start);
        // The cast keeps bytes from 0x80 up, which would be negative in a signed char and be
        // blanked with the control bytes.
        for (char& c : row)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
        RowListAppend(rows, row.data(), row.size());
        // One line end: LF, CR, or CR LF together.
        if (at < length && text[at] == '\r') {
            ++at;
            if (at < length && text[at] == '\n') ++at;
        } else if (at < length && text[at] == '\n') {
            ++at;
        }
    }
}

void BoardRows(List* rows, const a_board_entry* entries, int width) {
    // Ten cells of name and ": " take 12 of the width, so a width of 78 leaves 66 for the message.
    // The lower limit of 1 keeps the loop below moving on a very narrow browser.
    int piece = width - 12;
    if (piece < 1) piece = 1;
    for (const a_board_entry* e = entries; e != nullptr; e = e->next) {
        size_t n = trimmed(e->msg, strnlen(e->msg, sizeof e->msg));
        std::string name(e->id, strnlen(e->id, sizeof e->id));
        // Pads a short name and cuts a long one, so that the colons stand in one column. The name
        // is repeated on the continuation rows of a long message.
        name.resize(10, ' ');
        for (size_t at = 0; at < n; at += static_cast<size_t>(piece)) {
            std::string row =
                name + ": " +
                std::string(e->msg + at, std::min(n - at, static_cast<size_t>(piece)));
            RowListAppend(rows, row.data(), row.size());
        }
    }
}

Browser* LogBrowserCreate(const text_ll* lines, int row, int column, int height, int width,
                          int relative, int noframe, const char* title, const char* header) {
    List* rows = RowListCreate();
    LogRows(rows, lines, width);
    return create(rows, lines == nullptr, row, column, height, width, relative, noframe, title,
                  header);
}

void LogBrowserAppend(const text_ll* lines, Browser* b) {
    if (lines == nullptr) return;
    BrowserGotoLast(b);
    List* rows = RowListCreate();
    LogRows(rows, lines, b->width);
    asc_list::Node* pos = nullptr;
    // The end is told by pos, not by the row returned. Each row is copied for the browser because
    // the temporary list is deleted right after the loop.
    for (void* r = asc_list::ListFirstByPosPointer(rows, &pos); pos != nullptr;
         r = asc_list::ListNextByPosPointer(rows, &pos))
        BrowserAppendItem(b, copy_row(rows, r, nullptr));
    asc_list::ListDelete(rows);
    BrowserDisplay(b);
}

Browser* TextBrowserCreate(const char* text, size_t length, int row, int column, int height,
                           int width, int relative, int noframe, const char* title,
                           const char* header) {
    List* rows = RowListCreate();
    TextRows(rows, text, length, width);
    return create(rows, 0, row, column, height, width, relative, noframe, title, header);
}

Browser* BoardBrowserCreate(const a_board_entry* entries, int row, int column, int height,
                            int width, int relative, int noframe, const char* title,
                            const char* header) {
    List* rows = RowListCreate();
    BoardRows(rows, entries, width);
    return create(rows, entries == nullptr, row, column, height, width, relative, noframe, title,
                  header);
}

Browser* common_create_log_browser(long faxid, int kind, const char* title, const char* header,
                                   long* position) {
    return tc_reclist::Cr_A_Log_Br(faxid, kind, 3, 1, 14, 78, 0, 0, title, header, position);
}

int common_sel_log_browser(long faxid, int kind, Browser* b, const char* header, long* position) {
    int head = 0;
    KopfZeile(&head, header, 2);
    tc_mainmenu::temporary_login_check();
    BrowserGotoLast(b);
    // Label 1 is emptied because Enter has no action in the loop below; label 4 belongs to F3,
    // which fetches new journal lines and goes to the last one. Other keys are ignored, and F1 is
    // the only way out.
    BrowserSetLabel(b, 1, "", '0');
    char t[256];
    BrowserSetLabel(b, 4, get_apl_str(t, "fkey.update.labelString"), '1');
    for (;;) {
        int k = BrowserSelect(b);
        if (k == BR_F1) break;
        if (k == BR_F3) {
            tc_reclist::Up_A_Log_Br(faxid, kind, position, b);
            BrowserGotoLast(b);
            BrowserDisplay(b);
        }
    }
    Destroy_Kopfzeile(head);
    return 0;
}

Browser* common_create_ascii_browser(long faxid, int kind, int variant, int page, const char* title,
                                     const char* header) {
    tc_mainmenu::temporary_login_check();
    return tc_reclist::Cr_A_Ascii_Br(faxid, kind, variant, page, 3, 1, 14, 78, 0, 0, title, header);
}

void common_delete_log_browser(Browser* b) {
    BrowserDelete(b);
}

void common_delete_ascii_browser(Browser* b) {
    BrowserDelete(b);
}

} // namespace tc_textbr
