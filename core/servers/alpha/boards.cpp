// The two message boards (colour 0 for the administrator's system
// messages): one line per user in the order of first posting.
#include <cstring>
#include <vector>

#include "base/qxutil.h"
#include "server.h"

namespace {

struct Board {
    std::vector<BoardLine> lines;
    long change = 0;
};
Board boards[2];

} // namespace

void init_boards() {
    for (Board& b : boards) {
        b.lines.clear();
        b.change = jetzt();
    }
}

bool check_b_color(int color, char* log, size_t logsize) {
    if (color == 0 || color == 1) return true;
    logcat(log, logsize, "illegal colour (%d), ", color);
    return false;
}

void put_board(int color, const char* user, const char* text) {
    if (color != 0 && color != 1) return;
    Board& b = boards[color];
    long now = jetzt();
    for (size_t i = 0; i < b.lines.size(); i++)
        if (strcmp(b.lines[i].user, user) == 0) {
            if (!text || !*text)
                b.lines.erase(b.lines.begin() + static_cast<long>(i));
            else {
                my_strncpy(b.lines[i].text, text, (sizeof b.lines[i].text) - 1);
                b.lines[i].time = now;
            }
            b.change = now;
            return;
        }
    if (text && *text) {
        BoardLine l{};
        my_strncpy(l.user, user, (sizeof l.user) - 1);
        my_strncpy(l.text, text, (sizeof l.text) - 1);
        l.time = now;
        b.lines.push_back(l);
    }
    b.change = now;
}

int board_lines(int color, const BoardLine** lines) {
    if (color != 0 && color != 1) {
        *lines = nullptr;
        return 0;
    }
    *lines = boards[color].lines.data();
    return static_cast<int>(boards[color].lines.size());
}

long board_change(int color) {
    return (color == 0 || color == 1) ? boards[color].change : 0;
}
