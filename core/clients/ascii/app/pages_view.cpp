// The fax page viewers.
#include "pages.h"

#include "access.h"
#include "c_bitmap.h"
#include "login.h"
#include "util.h"

#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_tast.h"
#include "datlib/screen/wi_win.h"
#include "datlib/textdb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace tc_pages {

using asc_util::apl;
using namespace tc_bitmap;

// Quarter turns to the right, 0 to 3. The value is handed over when a page is loaded, so a change
// shows only after loading again. The viewers do not reset it, and the next document opens with
// the same turn.
int rotation = 0;

namespace {

// State of the viewers.
int which_page = 0, resolution = 2, line_pos = 0, pixel_pos = 0;
// The size of the text-cell view in character cells, used for the window as well as for the
// scrolling limits.
constexpr int displayed_lines = 17, displayed_pixels = 80;

// Indexed by resolution, 0 to 3; each step up doubles the scale. The table below is indexed by
// rotation.
const char* const scales[] = {"(1:8)", "(1:4)", "(1:2)", "(1:1)"};
const char* const degrees[] = {"   0 ", "  90 ", " 180 ", " 270 "};

// While TransLateFKEY reports that it used the key, the key bar is drawn again and another key is
// read. The caller therefore sees only keys that are left for the viewer; ch matters to it when
// the result is KeyChar.
int read_key(InputRecord* keys, char* ch) {
    int k;
    Get_A_Key(ch, &k);
    while (TransLateFKEY(&k, keys)) {
        MkTastWind(Tasten_W, keys);
        Get_A_Key(ch, &k);
    }
    return k;
}

// Fills in the key texts only; both viewers call MkTastWind afterwards to show them. It has to run
// again after a change of page, scale or turn, since all three appear in the labels.
void SetPageLabel(InputRecord* keys, docitem* doc, const a_get_inf_o* inf) {
    SetTaste(keys, 3, display_bitmap_prev_page(which_page, doc, inf) ? '1' : '0',
             apl("fkey.prev_page.labelString").c_str());
    SetTaste(keys, 4, display_bitmap_next_page(which_page, doc, inf) ? '1' : '0',
             apl("fkey.next_page.labelString").c_str());
    SetTaste(keys, 5, '1', apl("fkey.rot-90.labelString").c_str());
    SetTaste(keys, 6, '1', apl("fkey.rot90.labelString").c_str());
    char count[32], label[128];
    snprintf(count, sizeof count, "%3d/%3d", which_page, static_cast<int>(doc->seiten));
    snprintf(label, sizeof label, "%s %s", apl("work.display_bitmap.page.labelString").c_str(),
             count);
    SetTaste(keys, 7, '9', label);
    // The clamp and the mask keep the indexes inside the two tables. Resolution 2 with rotation 1
    // gives "(1:2)  90 " followed by the word for degrees.
    snprintf(label, sizeof label, "%s%s%s", scales[std::clamp(resolution, 0, 3)],
             degrees[rotation & 3], apl("work.display_bitmap.degree.labelString").c_str());
    SetTaste(keys, 8, '9', label);
    SetTaste(keys, 9, '9', apl("work.display_bitmap.change_res.labelString").c_str());
    // The compact key bar numbers the offered keys when it is laid out:
    // with other keys offered it is laid out anew, or a page turned to
    // would keep the keys of the first (and the previous page none).
    keys->page = 0;
}

// Loads the current page into the page store; false ends the viewer (the
// reason has been shown).
bool get_bitmap(docitem* doc, const a_get_inf_o* inf, int kind) {
    // A kind of 0 comes from the text-cell viewer, which has no graphic region to clear.
    if (kind) AplInt_ClearDisplayRegion(kind);
    int win = 0;
    Center_Create_W(&win, -1, -1, 8, 60, 0);
    Center_PrintStr(win, 2, apl("notify.load_in_progress_1.labelString").c_str());
    Center_PrintStr(win, 4, apl("notify.load_in_progress_2.labelString").c_str());
    Trick_Refresh(win);
    int flags = flags_of(inf, which_page);
    bool ok = false;
    if (is_fax_page(flags)) {
        a_get_page_i q{};
        q.topf = static_cast<short>(doc->kind);
        q.faxid = static_cast<int>(doc->faxid);
        q.page = static_cast<short>(which_page);
        q.pagecode = static_cast<short>((flags & PAGE_FAX) ? 0 : 1);
        // The turn is given along with the request, which is why F4 and F5 need a new load and not
        // just a new drawing.
        ok = tc_access::Put_A_a_display_i(&q, rotation) == 0;
    }
    Destroy_W(win);
    if (!ok) {
        // AplInt_LoadError is asked only when a load was tried. For a page that is no fax page
        // there was no attempt, so a fixed message is used.
        Honor(apl(is_fax_page(flags) ? AplInt_LoadError() : "err.display_bitmap.load.labelString")
                  .c_str());
        return false;
    }
    // A new page starts at its top left corner, while the resolution is kept from the page before.
    line_pos = pixel_pos = 0;
    return true;
}

int first_fax_page(docitem* doc, const a_get_inf_o* inf) {
    // Bounded by the document's page number and by the count of known flags. A result of 0 makes
    // both viewers close again without loading anything.
    for (int p = 1; p <= doc->seiten && p <= inf->count; p++)
        if (is_fax_page(flags_of(inf, p))) return p;
    return 0;
}

// Draws the view of the text-cell viewer.
void display_bitmap_portion(int win) {
    Active_W(win);
    const unsigned char black = static_cast<unsigned char>(AttributeTable[atr_index("1100")]);
    const unsigned char white = static_cast<unsigned char>(AttributeTable[atr_index("1000")]);
    for (int i = 0; i < displayed_lines; i++) {
        unsigned char line[LINEBUF_SIZE];
        // A line record holds SCR_COLS characters followed by SCR_COLS attributes. It is made a
        // complete blank line first, and AplInt_FillImageLine then puts its part of the picture
        // in.
        memset(line, ' ', SCR_COLS);
        memset(line + SCR_COLS, white, SCR_COLS);
        AplInt_FillImageLine(line, resolution, line_pos + i, pixel_pos, displayed_pixels, black,
                             white);
        // Window rows count from 1 while i counts from 0.
        PrintZeilenRec(win, i + 1, 1, displayed_pixels, line);
    }
    Trick_Refresh(win);
}

// The Return key is offered only if next_line is set, because just the text-cell viewer moves on
// with it. The length of 0 and the modes of zeros go with a record that serves for keys and not
// for input.
void view_keys(InputRecord* keys, const char* help_id, bool next_line) {
    asc_util::init_acc(keys);
    memcpy(keys->modes, "000000000", 10);
    snprintf(keys->help_id, sizeof keys->help_id, "%s", help_id);
    keys->length = 0;
    if (next_line) SetTaste(keys, 1, '1', apl("fkey.next_line.labelString").c_str());
    SetTaste(keys, 2, '1', apl("fkey.back.labelString").c_str());
}

// F2 / F3 the previous / next fax page, F4 / F5 a quarter turn left /
// right: true when the page is to be loaded again.
bool paging_key(int k, docitem* doc, const a_get_inf_o* inf) {
    // Changes only which_page or rotation. The caller has to release the old bitmap and call
    // get_bitmap, or the labels and the picture would disagree.
    switch (k) {
    case KeyF2:
    case KeyF3: {
        int p = k == KeyF2 ? display_bitmap_prev_page(which_page, doc, inf)
                           : display_bitmap_next_page(which_page, doc, inf);
        // With no fax page in that direction nothing changes, and the loaded page stays.
        if (p == 0) return false;
        which_page = p;
        return true;
    }
    case KeyF4:
        // Adding 3 is a turn to the left that never goes negative: 0 becomes 3 and 1 becomes 0.
        rotation = (rotation + 3) % 4;
        return true;
    case KeyF5:
        rotation = (rotation + 1) % 4;
        return true;
    default:
        return false;
    }
}

// The key loop of the text-cell viewer.
void display_bitmap_proc(int win, docitem* doc, const a_get_inf_o* inf, InputRecord* keys) {
    // Drawing again is the rule: redraw is set before every key, and the cases that change nothing
    // clear it.
    bool redraw = true;
    for (;;) {
        if (redraw) {
            SetPageLabel(keys, doc, inf);
            MkTastWind(Tasten_W, keys);
            display_bitmap_portion(win);
        }
        redraw = true;
        // Read in each round, because the last key may have changed the scale or loaded a page of
        // another size.
        int max_lines = AplInt_GetMaxLines(resolution);
        int max_pixels = AplInt_GetMaxPixels(resolution);
        char ch = 0;
        int k = read_key(keys, &ch);
        bool reload = false;
        switch (k) {
        case KeyChar:
            if ((ch == '-' && resolution > 0) || (ch == '+' && resolution < 3) || ch == ' ') {
                if (ch == '-') {
                    resolution--;
                    line_pos = (displayed_lines / 2 + line_pos) / 2 - displayed_lines / 2;
                    pixel_pos = (displayed_pixels / 2 + pixel_pos) / 2 - displayed_pixels / 2;
                } else if (ch == '+') {
                    resolution++;
                    line_pos = displayed_lines / 2 + 2 * line_pos;
                    pixel_pos = displayed_pixels / 2 + 2 * pixel_pos;
                } else {
                    // The space key moves right by a full window width and shares the limits below
                    // with the zoom keys.
                    pixel_pos += displayed_pixels;
                }
                max_lines = AplInt_GetMaxLines(resolution);
                max_pixels = AplInt_GetMaxPixels(resolution);
                // The upper limits come first and the lower ones last. A picture of 10 lines gives
                // 10 - 17 - 1 = -8 here, and the final max turns that into 0.
                if (line_pos >= max_lines - displayed_lines - 1)
                    line_pos = max_lines - displayed_lines - 1;
                if (pixel_pos >= max_pixels - displayed_pixels - 1)
                    pixel_pos = max_pixels - displayed_pixels - 1;
                line_pos = std::max(line_pos, 0);
                pixel_pos = std::max(pixel_pos, 0);
            } else {
                redraw = false;
            }
            break;
        case KeyLeft:
            pixel_pos = std::max(0, pixel_pos - 8);
            break;
        case KeyRight:
            pixel_pos = std::max(0, std::min(pixel_pos + 8, max_pixels - displayed_pixels - 1));
            break;
        case KeyUp:
            line_pos = std::max(0, line_pos - 2);
            break;
        case KeyDown:
            line_pos += 2;
            // The view stops with the last line at the bottom: of 100 lines the top may be 83 at
            // most. A picture shorter than the window stays at 0.
            if (line_pos > max_lines - displayed_lines)
                line_pos = std::max(0, max_lines - displayed_lines);
            break;
        case KeyReturn:
            if (line_pos + displayed_lines < max_lines - displayed_lines - 1) {
                line_pos += displayed_lines;
                // The column is looked up for the lines now in view, then kept inside the picture,
                // so reading goes on where their content starts.
                pixel_pos = AplInt_GetStartOfLine(resolution, line_pos, displayed_lines);
                pixel_pos = std::max(0, std::min(pixel_pos, max_pixels - displayed_pixels - 1));
            } else {
                redraw = false;
            }
            break;
        case KeyHome:
            line_pos = pixel_pos = 0;
            break;
        case KeyF1:
            // display_bitmap calls this again after the loop, so the function has to accept that
            // no bitmap is left.
            AplInt_DestroyOrigBitmap();
            return;
        case KeyF2:
        case KeyF3:
        case KeyF4:
        case KeyF5:
            // One answer sets both flags: without a new page or turn there is neither a load nor a
            // drawing.
            reload = redraw = paging_key(k, doc, inf);
            break;
        default:
            redraw = false;
            break;
        }
        if (reload) {
            // The old bitmap is released before the new load. If that load fails there is nothing
            // left to show, so the viewer ends; get_bitmap has already told the user.
            AplInt_DestroyOrigBitmap();
            if (!get_bitmap(doc, inf, 0)) return;
        }
    }
}

} // namespace

// Fills target and returns it as well. The callers in these viewers pass a zeroed record.
a_get_inf_o* get_docinfo(docitem* doc, a_get_inf_o* target) {
    a_get_inf_i q{};
    q.topf = static_cast<short>(doc->kind);
    q.faxid = static_cast<int>(doc->faxid);
    tc_access::Get_A_a_get_inf_o(target, &q);
    // The limit of 1000 holds for everything built on count: flags_of indexes pageflags by it, and
    // the page loops run up to it.
    target->count = std::clamp(target->count, 0, 1000);
    return target;
}

// Pages count from 1 and the array from 0. A page outside the known range yields 0, so the search
// loops need no check of their own.
int flags_of(const a_get_inf_o* inf, int page) {
    return page >= 1 && page <= inf->count ? inf->pageflags[page - 1] : 0;
}

int display_bitmap_prev_page(int page, docitem* doc, const a_get_inf_o* inf) {
    (void)doc;
    // Starts below the given page, so the page itself is never the answer, and 0 means no earlier
    // fax page.
    for (int p = page - 1; p >= 1; p--)
        if (is_fax_page(flags_of(inf, p))) return p;
    return 0;
}

int display_bitmap_next_page(int page, docitem* doc, const a_get_inf_o* inf) {
    // May run beyond inf->count when doc->seiten is larger; flags_of then gives 0 without touching
    // the array.
    for (int p = page + 1; p <= doc->seiten; p++)
        if (is_fax_page(flags_of(inf, p))) return p;
    return 0;
}

int display_bitmap(docitem* doc) {
    int head = 0;
    KopfZeile(&head, apl("work.display_bitmap.dialogTitle").c_str(), 2);
    int win = 0;
    Create_W(&win, 3, 1, displayed_lines, displayed_pixels, 1);
    Active_W(win);
    a_get_inf_o inf{};
    get_docinfo(doc, &inf);
    which_page = first_fax_page(doc, &inf);
    if (which_page != 0) {
        // Each call starts at scale 1:2, whatever the last viewing ended with.
        resolution = 2;
        if (get_bitmap(doc, &inf, 0)) {
            InputRecord keys;
            view_keys(&keys, "DIS0001", true);
            display_bitmap_proc(win, doc, &inf, &keys);
        }
    }
    // Reached on every path, also when no page was found or the load failed, so it may run with no
    // bitmap held.
    AplInt_DestroyOrigBitmap();
    Destroy_W(win);
    Destroy_Kopfzeile(head);
    return 0;
}

// The viewer for terminals with a graphic region. AplInt_InitTerm comes before the other calls
// that take kind and AplInt_ExitTerm after them all; inside that pair, AplInt_InitBitmapDisplay
// and AplInt_ExitBitmapDisplay enclose the key loop.
int display_gen_bitmap(docitem* doc, int kind) {
    terminal_variant = tc_login::SpecialTerminalType;
    AplInt_InitTerm(kind);
    int head = 0;
    KopfZeile(&head, apl("work.display_bitmap.dialogTitle").c_str(), 2);
    int win = 0;
    Create_W(&win, 3, 1, displayed_lines, displayed_pixels, 1);
    Active_W(win);
    int column = 1, row = 1, width = 1, height = 1;
    AplInt_GetDisplayRegion(&column, &row, &width, &height, kind);
    int frame = 0;
    // The frame lies two cells outside the region on each side: a region at column 10 with width
    // 40 gets a frame at column 8 with width 44.
    Create_W(&frame, row - 2, column - 2, height + 4, width + 4, 0);
    char title[256];
    AplInt_GetTermString(title, kind);
    Title_W(frame, title, "0110");
    Trick_Refresh(frame);
    a_get_inf_o inf{};
    get_docinfo(doc, &inf);
    which_page = first_fax_page(doc, &inf);
    if (which_page != 0) {
        resolution = 2;
        if (get_bitmap(doc, &inf, kind)) {
            InputRecord keys;
            view_keys(&keys, "DIS0002", false);
            int limit = AplInt_InitBitmapDisplay(kind);
            int pw = 0, ph = 0;
            AplInt_GetCharMax(&pw, &ph, kind);
            // Two flags, so that scrolling redraws only the picture. Labels also clears the
            // region, and is set when the page, the turn or the scale changes.
            bool labels = true, redraw = true;
            int shown = ph;
            for (bool done = false; !done;) {
                if (labels) {
                    AplInt_ClearDisplayRegion(kind);
                    SetPageLabel(&keys, doc, &inf);
                    MkTastWind(Tasten_W, &keys);
                    labels = false;
                }
                if (redraw) {
                    shown = AplInt_ShowBitmap(pixel_pos, line_pos, pw, ph, resolution, limit,
                                              kind);
                    redraw = false;
                }
                int max_lines = AplInt_GetMaxLines(resolution);
                int max_pixels = AplInt_GetMaxPixels(resolution);
                // Kept to tell after the limits were applied whether a movement key moved the view
                // at all.
                int old_left = pixel_pos, old_top = line_pos;
                char ch = 0;
                int k = read_key(&keys, &ch);
                bool reload = false, moved = false;
                int level = resolution;
                // The digit is the divisor of the scale: 1 stands for level 3 (1:1), 2 for level
                // 2, 4 for level 1 and 8 for level 0 (1:8).
                if (k == KeyChar && (ch == '1' || ch == '2' || ch == '4' || ch == '8'))
                    level = ch == '1' ? 3 : ch == '2' ? 2 : ch == '4' ? 1 : 0;
                else if (k == KeyChar && ch == '-' && resolution > 0)
                    level = resolution - 1;
                else if (k == KeyChar && ch == '+' && resolution < 3)
                    level = resolution + 1;
                if (level != resolution) {
                    // The top left corner is scaled by 2 for each level: from level 1 to 3, pixel
                    // 50 becomes 200. Going down, the division drops the remainder, so 201 becomes
                    // 50 after two levels.
                    for (; resolution < level; resolution++) pixel_pos *= 2, line_pos *= 2;
                    for (; resolution > level; resolution--) pixel_pos /= 2, line_pos /= 2;
                    // The sizes are asked for again because max_pixels and max_lines above belong
                    // to the resolution before the change.
                    AplInt_AdjustStart(&pixel_pos, &line_pos, pw, ph,
                                       AplInt_GetMaxPixels(resolution),
                                       AplInt_GetMaxLines(resolution));
                    labels = redraw = true;
                    continue;
                }
                switch (k) {
                case KeyRedraw:
                    AplInt_ClearDisplayRegion(kind);
                    Refresh_All();
                    labels = redraw = true;
                    break;
                case KeyLeft:
                    // A step is four fifths of the region: with pw at 100 it is 80, and 20 pixels
                    // of the old view stay visible. The result may lie outside the picture until
                    // AplInt_AdjustStart corrects it below.
                    pixel_pos -= static_cast<int>(pw * 4.0 / 5.0);
                    moved = true;
                    break;
                case KeyRight:
                    pixel_pos += static_cast<int>(pw * 4.0 / 5.0);
                    moved = true;
                    break;
                case KeyUp:
                    line_pos -= static_cast<int>(ph * 4.0 / 5.0);
                    moved = true;
                    break;
                case KeyDown:
                    // Goes by what AplInt_ShowBitmap returned and not by ph, so the step gets
                    // smaller when it reports less than the full height.
                    line_pos += static_cast<int>(shown * 4.0 / 5.0);
                    moved = true;
                    break;
                case KeyHome:
                    pixel_pos = line_pos = 0;
                    redraw = true;
                    break;
                case KeyF1:
                    done = true;
                    break;
                case KeyF2:
                case KeyF3:
                case KeyF4:
                case KeyF5:
                    reload = paging_key(k, doc, &inf);
                    break;
                case KeyCtrlD:
                    break; // the screen dump is taken by the key reader
                default:
                    break;
                }
                if (moved) {
                    AplInt_AdjustStart(&pixel_pos, &line_pos, pw, ph, max_pixels, max_lines);
                    // At the edge of the picture the corrected position equals the old one, and
                    // the picture is not sent again.
                    redraw = pixel_pos != old_left || line_pos != old_top;
                }
                if (reload) {
                    AplInt_DestroyOrigBitmap();
                    // This stands after the switch, so the break leaves the key loop, and
                    // AplInt_ExitBitmapDisplay still runs.
                    if (!get_bitmap(doc, &inf, kind)) break;
                    labels = redraw = true;
                }
            }
            AplInt_ExitBitmapDisplay(kind);
        }
    }
    // From here on the cleanup is shared by all paths. The region is cleared while the terminal is
    // still set up for kind, the windows go in reverse order of creation, and AplInt_ExitTerm is
    // last.
    AplInt_DestroyOrigBitmap();
    AplInt_ClearDisplayRegion(kind);
    Destroy_W(frame);
    Destroy_W(win);
    Destroy_Kopfzeile(head);
    AplInt_ExitTerm(kind);
    return 0;
}

} // namespace tc_pages
