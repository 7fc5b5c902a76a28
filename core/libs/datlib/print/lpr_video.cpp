/*
 * Collects a print job twice, as raw printer bytes and as fixed-length screen lines, and then lets
 * the user page through the lines. video_opendat creates both files and the line buffer; the
 * write, bold and position calls build up one line in that buffer, and video_newline turns it into
 * a record. video_closedat ends the last line, runs the viewer and removes the files. The state is
 * global, so one preview can run at a time, and video_err marks one whose files could not be
 * written.
 */
#include "datlib/print/lpr_video.h"

#include "datlib/dat_str.h"
#include "datlib/print/lpr.h"
#include "datlib/print/lpr_spool.h"
#include "datlib/screen/wi_menu.h"
#include "datlib/screen/wi_tast.h"
#include "datlib/screen/wi_win.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int LprVideo = 0;
int video_dru = -1, video_dat = -1;
char* video_buf = nullptr;
int video_len = 0, video_bak = 0, video_fettein = 0, video_fettaus = 0, video_max = 78,
    video_err = 0;

namespace {

const char druck_tmp[] = "DRUCK.TMP";
const char video_tmp[] = "VIDEO.TMP";
const char disk_full[] = "DISK FULL WHILE CREATING THE TEMPORARY FILES !!!";

int create(const char* name) {
    return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// write may take fewer bytes than asked, so the rest is offered again. A result of 0 counts as
// failure, which keeps the loop from running forever.
bool write_all(int fd, const char* bytes, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, bytes, n);
        if (w <= 0) return false;
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void reset_line() {
    video_len = 0;
    video_bak = 0;
    video_fettein = 0;
    video_fettaus = 0;
}

// A short write: the files start anew with the message as the only line.
void write_failed() {
    if (video_dru >= 0) close(video_dru);
    if (video_dat >= 0) close(video_dat);
    unlink(druck_tmp);
    unlink(video_tmp);
    video_dru = create(druck_tmp);
    video_dat = create(video_tmp);
    char rec[VIDEO_REC];
    // One byte more than the text is blanked so that the flag byte at 250 says "no bold".
    memset(rec, ' ', VIDEO_TEXT + 1);
    memcpy(rec, disk_full, strlen(disk_full));
    rec[251] = '\r';
    rec[252] = '\n';
    if (video_dat >= 0) write_all(video_dat, rec, VIDEO_REC);
    // From here on nothing more is written to either file, so the message stays the only record.
    video_err = 1;
    reset_line();
}

void append(char c) {
    // Bytes past 250 in a line are dropped, which keeps all writes inside the record.
    if (video_len < VIDEO_TEXT) video_buf[video_len++] = c;
}

} // namespace

int video_auswahl() {
    static ItemText items[5];
    strcpy(items[0], "Output to:");
    strcpy(items[1], "----------");
    strcpy(items[2], "Printer");
    strcpy(items[3], "Screen");
    items[4][0] = '\0';
    memcpy(Men, items, sizeof items);
    MenuRecord* menu;
    MCreateMenu(&menu, 8, 33, 4, 0, "Select output", "0110", Men, "VIDEO01");
    // The first two entries are heading and rule and cannot be picked. The cursor starts on entry
    // 3, the printer, and any result other than 4 counts as printer.
    MenuDontMark(&menu, 1);
    MenuDontMark(&menu, 2);
    Select_MenuPos(&menu, 3);
    int choice = Menu(&menu);
    KillMenu(&menu);
    Clear_Tasten_Text();
    return choice == 4 ? 1 : 0;
}

void video_opendat() {
    video_dru = create(druck_tmp);
    video_dat = create(video_tmp);
    // A non-null video_buf also tells the other functions that a preview is being built; without
    // it they return at once.
    if (video_buf == nullptr) video_buf = static_cast<char*>(malloc(VIDEO_REC));
    if (video_buf == nullptr) exit(1);
    reset_line();
    // 78 columns fit between the window's frame, so sideways scrolling starts only when a line is
    // wider.
    video_max = 78;
    video_err = 0;
    if (video_dru < 0 || video_dat < 0) write_failed();
}

void video_writedat(const char* text) {
    if (video_buf == nullptr) return;
    std::string t(text);
    if (t.find('\5') != std::string::npos) {
        // Bold reaches the buffer as the marks 1 and 2 through video_fett, so the meta words
        // themselves must not show up as text.
        for (const char* meta : {"\5FETTEIN\5", "\5FETTAUS\5"}) {
            size_t at;
            while ((at = t.find(meta)) != std::string::npos)
                t.erase(at, strlen(meta));
        }
    }
    for (char c : t) {
        // Each backspace still owed swallows one blank: with video_bak at 2, three blanks and "7"
        // leave one blank and "7". Any other character except a bold mark cancels what is still
        // owed.
        if (c == ' ' && video_bak > 0) {
            --video_bak;
            continue;
        }
        append(c);
        if (c != 1 && c != 2) video_bak = 0;
    }
}

void video_writedruck(const char* bytes, int count) {
    if (count == 0 || video_err || video_dru < 0) return;
    if (!write_all(video_dru, bytes, static_cast<size_t>(count))) write_failed();
}

void video_fett(int on) {
    if (video_buf == nullptr) return;
    if (on) {
        append(1);
        ++video_fettein;
    } else if (video_fettaus < video_fettein) {
        append(2);
        ++video_fettaus;
    }
}

void video_newline() {
    if (video_buf == nullptr) return;
    // Bold left open is closed here, because the viewer draws each record by itself and starts it
    // in normal print.
    while (video_fettaus < video_fettein) {
        append(2);
        ++video_fettaus;
    }
    // Marks fill bytes but no columns, so they are taken off before the widest line is noted.
    int marks = static_cast<int>(
        std::count_if(video_buf, video_buf + video_len, [](char c) { return c == 1 || c == 2; }));
    if (!video_err) video_max = std::max(video_max, video_len - marks);
    memset(video_buf + video_len, ' ', static_cast<size_t>(VIDEO_TEXT - video_len));
    video_buf[250] = video_fettein > 0 ? 'X' : ' ';
    video_buf[251] = '\r';
    video_buf[252] = '\n';
    if (!video_err && !write_all(video_dat, video_buf, VIDEO_REC)) write_failed();
    reset_line();
}

void video_position(const char* text) {
    if (text[0] != '\b') {
        video_writedat(text);
        return;
    }
    // Blanks at the end of the line are taken back first, and the rest is owed by the text to
    // come. With "AB" and two blanks in the buffer, three backspaces remove both blanks and leave
    // video_bak at 1.
    int n = static_cast<int>(strspn(text, "\b"));
    while (n > 0 && video_len > 0 && video_buf[video_len - 1] == ' ') {
        --video_len;
        --n;
    }
    video_bak += n;
}

void video_closedat(const char* title) {
    if (video_dru >= 0) close(video_dru);
    video_dru = -1;
    if (video_buf != nullptr && !video_err) {
        const std::string end = "*** END OF PREVIEW ";
        const int n = static_cast<int>(end.size());
        auto width = [] {
            return video_len -
                   static_cast<int>(std::count_if(video_buf, video_buf + video_len,
                                                  [](char c) { return c == 1 || c == 2; }));
        };
        // The end text is 19 characters long. On an empty line with video_max 78 it goes in four
        // times, to column 76, and the two columns left get "**". Width is checked without marks,
        // buffer space with them.
        while (width() + n <= video_max && video_len + n <= VIDEO_TEXT)
            video_writedat(end.c_str());
        int room = std::min(video_max - width(), VIDEO_TEXT - video_len);
        if (room > 0) video_writedat(end.substr(0, static_cast<size_t>(room)).c_str());
        video_newline();
    }
    // The viewer opens the file by name, so the line file is closed before it and both files are
    // deleted only after it returns.
    if (video_dat >= 0) close(video_dat);
    video_dat = -1;
    video_show(title);
    unlink(druck_tmp);
    unlink(video_tmp);
    free(video_buf);
    video_buf = nullptr;
}

long video_next_page(long top, int paper) {
    // With 72 lines to a page, top 1 leads to 73 and top 73 to 145.
    return ((top + paper - 1) / paper) * paper + 1;
}

long video_prev_page(long top, int paper) {
    long n = (top - paper) / paper;
    if (top - paper < 0) n = 0;
    return n * paper + 1;
}

namespace {

// The viewer's windows and its place in the list. top and left are the first line and column on
// screen, both counted from 1, and count is the number of records.
struct Viewer {
    int head = 0, keys = 0, win = 0;
    int fd = -1;
    long count = 0;
    long top = 1;
    int left = 1;
    int paper = 72;
    std::string title;

    std::string record(long line) {
        char rec[VIDEO_REC];
        if (pread(fd, rec, VIDEO_REC, (line - 1) * VIDEO_REC) != VIDEO_REC)
            memset(rec, ' ', VIDEO_REC);
        return std::string(rec, VIDEO_REC);
    }

    void show_line(int row, const std::string& rec) {
        std::string text = rec.substr(0, VIDEO_TEXT);
        Set_Atr(win, "0000");
        if (rec[250] != 'X') {
            PrintStr(win, row, 1, text.substr(static_cast<size_t>(left - 1), 78).c_str());
            return;
        }
        // With marks in the line, byte and column positions differ, so the columns are counted one
        // by one. Marks left of the visible part still switch the attribute, so bold that began
        // there carries on into view.
        int column = 0; // columns of text seen
        int shown = 0;
        for (char c : text) {
            if (c == 1) {
                Set_Atr(win, "0010");
                continue;
            }
            if (c == 2) {
                Set_Atr(win, "0000");
                continue;
            }
            ++column;
            if (column < left) continue;
            if (shown >= 78) break;
            PrintChar(win, row, ++shown, c);
        }
        Set_Atr(win, "0000");
    }

    void position() {
        // With 72 lines to a page, top 73 shows as "2-1:73-1". The last line of a page has
        // remainder 0 and is shown as 72.
        long page = (top + paper - 1) / paper;
        long in_page = top % paper;
        if (in_page == 0) in_page = paper;
        std::string pos = std::to_string(page) + "-" + std::to_string(in_page) + ":" +
                          std::to_string(top) + "-" + std::to_string(left);
        if (pos.size() > 20) pos = pos.substr(pos.size() - 20);
        PrintStr(head, 1, 61, std::string(20, ' ').c_str());
        PrintStr(head, 1, 81 - static_cast<int>(pos.size()), pos.c_str());
        Trick_Refresh(head);
        Set_Atr(win, "0110");
        auto marker = [&](int row, int column, bool on, char c, int sonder) {
            if (on)
                PrintChar(win, row, column, c);
            else
                PrintSonder(win, row, column, sonder, 1);
        };
        // A sign on the frame shows that there is more in that direction; otherwise the frame
        // character is drawn again over an earlier sign.
        marker(0, 39, top >= 2, '+', SonderHorizontal);
        marker(21, 39, top + 20 <= count, '+', SonderHorizontal);
        marker(10, 0, left >= 2, '<', SonderVertical);
        marker(10, 79, left + 77 < video_max, '>', SonderVertical);
        Set_Atr(win, "0000");
    }

    void page() {
        Clear_W(win);
        for (int r = 0; r < 20 && top + r <= count; ++r)
            show_line(r + 1, record(top + r));
        position();
        Refresh_W();
    }

    void key_line(bool printing) {
        Clear_W(keys);
        std::string text = printing ? "PRINTING IN PROGRESS !"
                                    : std::string("Cursor keys  +-=Scroll  */=Page  F1=End") +
                                          (video_err ? "" : "  F4=Print");
        PrintStr(keys, 1, 1, text.c_str());
        Trick_Refresh(keys);
    }

    void clamp() {
        // The last screen stays full: with 100 lines top goes no further than 81, and with fewer
        // than 20 it stays at 1.
        long last_top = std::max(1L, count - 19);
        if (top > last_top) top = last_top;
        if (top < 1) top = 1;
    }

    void print() {
        key_line(true);
        // The file is read afresh on each call, so a list can be printed several times. The first
        // error from PR_Print ends the run with a beep.
        int in = open("DRUCK.TMP", O_RDONLY | O_CLOEXEC);
        if (in >= 0) {
            char piece[125];
            ssize_t n;
            while ((n = read(in, piece, sizeof piece)) > 0) {
                int error = 0;
                PR_Print(piece, static_cast<int>(n), &error);
                if (error != 0) {
                    DAT_Beep();
                    break;
                }
            }
            close(in);
        }
        key_line(false);
    }
};

} // namespace

void video_show(const char* title) {
    int old_direct = Get_Direct();
    Set_Direct(0);
    Viewer v;
    v.fd = open("VIDEO.TMP", O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (v.fd >= 0 && fstat(v.fd, &st) == 0) v.count = st.st_size / VIDEO_REC;
    // The page length is a divisor in the page moves, so it must be at least 1.
    v.paper = std::max(1, LprGetPaperLength(LPR_PRINTER));
    Create_W(&v.head, 1, 1, 1, 80, 1);
    Set_Atr(v.head, "1000");
    PrintStr(v.head, 1, 1, std::string(80, ' ').c_str());
    PrintStr(v.head, 1, 1, (std::string("Output: ") + title).substr(0, 60).c_str());
    Active_W(v.head);
    Create_W(&v.keys, 24, 1, 1, 80, 1);
    Set_Atr(v.keys, "1000");
    Active_W(v.keys);
    v.key_line(false);
    Create_W(&v.win, 2, 1, 22, 80, 0);
    Active_W(v.win);
    v.page();
    for (;;) {
        char c = 0;
        int key = 0;
        Get_A_Key(&c, &key);
        // The plus sign shares the path of Return. Both move 19 of the 20 lines on, so one line
        // stays in view.
        if (key == KeyChar && c == '+') key = KeyReturn;
        if (key == KeyF1) break;
        switch (key) {
        case KeyReturn:
            v.top += 19;
            break;
        case KeyChar:
            if (c == '*')
                v.top = video_next_page(v.top, v.paper);
            else if (c == '-' && v.top >= 2)
                v.top -= 19;
            else if (c == '/' && v.top >= 2)
                v.top = video_prev_page(v.top, v.paper);
            break;
        case KeyTab:
            // With video_max at 132 the steps are 1, 27, 53 and then 55, where column 132 is the
            // last one shown.
            v.left = std::max(1, std::min(v.left + 26, video_max - 77));
            break;
        case KeyClear:
            v.top = 1;
            v.left = 1;
            break;
        case KeyDelete:
            v.left = 1;
            break;
        case KeyLeft:
            if (v.left > 1) --v.left;
            break;
        case KeyRight:
            if (v.left + 77 < video_max) ++v.left;
            break;
        case KeyUp:
            --v.top;
            break;
        case KeyDown:
            ++v.top;
            break;
        case KeyInsert:
            v.top = v.count - 19;
            v.left = 1;
            break;
        case KeyF4:
            if (video_err)
                DAT_Beep();
            else
                v.print();
            break;
        default:
            break;
        }
        // The key cases may push top out of range, as Insert does in a short list, and rely on
        // this step before the page is drawn.
        v.clamp();
        v.page();
    }
    Destroy_W(v.win);
    Destroy_W(v.keys);
    Destroy_W(v.head);
    if (v.fd >= 0) close(v.fd);
    Set_Direct(old_direct);
}
