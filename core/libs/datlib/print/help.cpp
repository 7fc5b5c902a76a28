/*
 * Shows help topics in a window and lets the user move between them. A help id is turned into a
 * topic name, the topic name into an offset, and the text at that offset is split into pages with
 * their cross references; a key loop then redraws the page after each key. The open files, the
 * history and the topic first asked for are shared by the whole file. Before a move to another
 * topic, get_mypos has to note the place in the old one, because setze_auf puts it into the new
 * history entry and resets it.
 */
#include "datlib/print/help.h"

#include "datlib/dat_env.h"
#include "datlib/dat_file.h"
#include "datlib/dat_str.h"
#include "datlib/dat_sys.h"
#include "datlib/print/such.h"
#include "datlib/systexte.h"
#include "datlib/textdb.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_box.h"
#include "datlib/screen/wi_tast.h"
#include "datlib/screen/wi_win.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

char HelpNFileName[256] = "helpn_asc";
char HelpRFileName[256] = "helpr_asc";
char HelpTxTFileName[256] = "helpt_asc";
FileDes* HelpN_Id = nullptr;
FileDes* HelpR_Id = nullptr;
FILE* HelpT_Id = nullptr;
std::vector<HelpHistory> history;

namespace {

const char helpn_id[] = "HELPN   ";
const char helpr_id[] = "HELPR   ";
std::string request_topic; // the topic of the help request

// Reads up to the NUL or the end of the file and adds at least one page. The last line is closed
// even when it is empty, so a topic of one line ending in a line break gives two lines, the second
// empty. The "@" signs go into neither the line nor the reference name.
void read_page(HelpView* v, FILE* text) {
    HelpPage page;
    std::string line;
    bool in_quer = false;
    HelpQuer quer;
    auto end_line = [&] {
        page.lines.push_back(line);
        line.clear();
    };
    for (;;) {
        int c = fgetc(text);
        if (c == EOF || c == '\0') {
            end_line();
            break;
        }
        if (c == '\n') {
            end_line();
            if (static_cast<int>(page.lines.size()) == HELP_PAGE_LINES) {
                v->pages.push_back(page);
                page = HelpPage();
            }
            continue;
        }
        if (c == '@') {
            if (!in_quer) {
                // Both positions count from 1 and refer to the text without "@": in "see
                // @Printing@" the reference starts at column 5.
                quer = HelpQuer{"", static_cast<int>(page.lines.size()) + 1,
                                static_cast<int>(line.size()) + 1};
            } else {
                // A reference is stored only at its closing "@"; one left open leaves just its
                // words in the line.
                page.quer.push_back(quer);
            }
            in_quer = !in_quer;
            continue;
        }
        // Characters past the limit are read and dropped, so the next line still starts at the
        // right place.
        if (static_cast<int>(line.size()) < HELP_LINE_MAX) line += static_cast<char>(c);
        if (in_quer) quer.name += static_cast<char>(c);
    }
    v->pages.push_back(page);
}

// Cuts a text to what fits from the given window column on: column 2 leaves room for 66
// characters, column 68 or more for none.
std::string shown_part(const std::string& s, int column) {
    int room = 68 - column;
    if (room <= 0) return "";
    return s.substr(0, static_cast<size_t>(room));
}

} // namespace

void display_ueber(HelpView* v) {
    std::string title = v->title;
    while (!title.empty() && title.back() == ' ')
        title.pop_back();
    if (title.size() > 68) title.resize(68);
    Set_Atr(v->window, "1010");
    PrintStr(v->window, 1, 1, std::string(68, ' ').c_str());
    // Trailing blanks were removed above because they would push the title to the left. A title of
    // 10 characters starts at column 30.
    PrintStr(v->window, 1, (68 - static_cast<int>(title.size())) / 2 + 1, title.c_str());
}

void display_txt(HelpView* v) {
    Set_Atr(v->window, "0000");
    const HelpPage& p = v->pages[static_cast<size_t>(v->page)];
    for (size_t i = 0; i < p.lines.size(); ++i) {
        std::string text = shown_part(p.lines[i], 2);
        if (!text.empty()) PrintStr(v->window, static_cast<int>(i) + 2, 2, text.c_str());
    }
}

void show_quer(HelpView* v, const HelpQuer& q, const char* attribute) {
    std::string text = shown_part(q.name, q.column + 1);
    if (text.empty()) return;
    Set_Atr(v->window, attribute);
    // Row 1 of the window holds the title and the text begins in column 2, hence one more in both
    // directions. This lands exactly on the words display_txt has drawn.
    PrintStr(v->window, q.line + 1, q.column + 1, text.c_str());
    Set_Atr(v->window, "0000");
}

void display_quer(HelpView* v) {
    for (const HelpQuer& q : v->pages[static_cast<size_t>(v->page)].quer)
        show_quer(v, q, "0010");
}

void mark_quer(HelpView* v) {
    const HelpPage& p = v->pages[static_cast<size_t>(v->page)];
    if (v->selected >= 0 && v->selected < static_cast<int>(p.quer.size()))
        show_quer(v, p.quer[static_cast<size_t>(v->selected)], "0100");
}

namespace {

// The topic at the view's offset and title read again, at the saved place.
void reread(HelpView* v) {
    release_page(v);
    lese_seite(v, HelpT_Id);
    seek_top(v, v->saved_page);
    seek_tor(v, v->saved_quer);
}

void key_bar(HelpView* v, InputRecord* r) {
    InitInputRecord(r);
    r->window = v->window;
    r->row = 16;
    r->column = 69;
    r->length = 0;
    // Nine flags and the terminator, one flag for each label. Back, index and start of help are on
    // from the beginning; the other three are switched on below only when there is a reference, a
    // next page or a previous page.
    memcpy(r->modes, "011001000", 10);
    if (v->selected >= 0) {
        r->modes[0] = '1';
        StrToTast(txt_gotorelation, r->labels[0]);
    }
    StrToTast(txt_back, r->labels[1]);
    StrToTast(txt_index, r->labels[2]);
    if (v->page + 1 < static_cast<int>(v->pages.size())) {
        r->modes[3] = '1';
        StrToTast(txt_nxtpage, r->labels[3]);
    }
    if (v->page > 0) {
        r->modes[4] = '1';
        StrToTast(txt_prvpage, r->labels[4]);
    }
    StrToTast(txt_startofhelp, r->labels[5]);
    strcpy(r->help_id, "HELP_AC");
}

// Opens the topic again that the history names at position i (from 0),
// placed where it was left; the history then ends with it.
bool back_to(HelpView* v, size_t i) {
    // Position i + 1 must exist as well, since its entry supplies the page and reference to go to.
    // Both entries are copied because the history is replaced before they are used.
    HelpHistory target = history[i];
    HelpHistory left = history[i + 1];
    std::vector<HelpHistory> kept(history.begin(), history.begin() + static_cast<long>(i));
    std::vector<HelpHistory> old = history;
    HelpView save = *v;
    get_mypos(v);
    release_page(v);
    // Entry i is left out here because setze_auf appends it again.
    history = kept;
    int not_found = 0;
    setze_auf(target.name, &not_found, v);
    if (not_found) {
        history = old;
        *v = save;
        reread(v);
        return false;
    }
    seek_top(v, left.page);
    seek_tor(v, left.quer);
    return true;
}

} // namespace

void release_page(HelpView* v) {
    v->pages.clear();
    v->page = 0;
    v->selected = -1;
}

// Without a reference the selection is -1 and is saved as 0; seek_tor turns that back into -1 when
// the page has none.
void get_mypos(HelpView* v) {
    v->saved_page = v->page;
    v->saved_quer = std::max(0, v->selected);
}

// Also selects the first reference of the page, so seek_tor has to come after it. The inner max
// keeps the upper bound from becoming -1 when there are no pages.
void seek_top(HelpView* v, int page) {
    v->page = std::clamp(page, 0, std::max(0, static_cast<int>(v->pages.size()) - 1));
    v->selected = v->pages.empty() || v->pages[static_cast<size_t>(v->page)].quer.empty() ? -1 : 0;
}

void seek_tor(HelpView* v, int quer) {
    if (v->pages.empty()) return;
    int n = static_cast<int>(v->pages[static_cast<size_t>(v->page)].quer.size());
    v->selected = n == 0 ? -1 : std::clamp(quer, 0, n - 1);
}

void next_line(HelpView* v, int direction) {
    const HelpPage& p = v->pages[static_cast<size_t>(v->page)];
    if (v->selected < 0) return;
    const HelpQuer& cur = p.quer[static_cast<size_t>(v->selected)];
    int line = cur.line;
    for (int step = 1; step <= HELP_PAGE_LINES; ++step) {
        line += direction;
        if (line < 1) line = HELP_PAGE_LINES;
        if (line > HELP_PAGE_LINES) line = 1;
        int best = -1;
        for (size_t i = 0; i < p.quer.size(); ++i) {
            if (p.quer[i].line != line) continue;
            if (best < 0 ||
                std::abs(p.quer[i].column - cur.column) <
                    std::abs(p.quer[static_cast<size_t>(best)].column - cur.column) ||
                (std::abs(p.quer[i].column - cur.column) ==
                     std::abs(p.quer[static_cast<size_t>(best)].column - cur.column) &&
                 p.quer[i].column < p.quer[static_cast<size_t>(best)].column))
                best = static_cast<int>(i);
        }
        if (best >= 0) {
            v->selected = best;
            return;
        }
    }
}

// Leaves at least one page in every case, an empty one when the text cannot be reached, because
// the display functions index the current page without a check. The page number and selection are
// not set here; callers follow up with seek_top.
void lese_seite(HelpView* v, FILE* text) {
    v->pages.clear();
    if (text == nullptr || fseek(text, v->offset, SEEK_SET) != 0) {
        v->pages.push_back(HelpPage{{""}, {}});
        return;
    }
    read_page(v, text);
}

void display_page(HelpView* v) {
    Clear_W(v->window);
    display_ueber(v);
    display_txt(v);
    // The order matters: the references are painted over the plain text, and the selected one over
    // its ordinary marking.
    display_quer(v);
    mark_quer(v);
    Move_XY(v->window, 69, 16);
}

// Opens a topic by its folded name. When it is not found, the view and the history are left
// untouched and the caller has to restore what it released beforehand. Otherwise the topic becomes
// the last history entry and is shown from its first page.
void setze_auf(const char* topic, int* not_found, HelpView* v) {
    char folded[LIBSTR_SIZE];
    funny_cnv(topic, folded);
    *not_found = 0;
    s_str(HelpR_Id, "KEY", 1, folded);
    if (ReadKey(HelpR_Id, 1, 0) != DAT_OK) {
        *not_found = 1;
        Fehler(txt_norelation, "1234567");
        return;
    }
    char rel[LIBSTR_SIZE];
    l_str(HelpR_Id, "REL", 1, rel);
    v->offset = l_long(HelpR_Id, "OFF", 1);
    v->title = rel;
    // The oldest entry makes room, so the history holds at most 10 topics and going back is
    // possible over 9 of them.
    if (history.size() >= HELP_HISTORY) history.erase(history.begin());
    HelpHistory h{};
    // The folded name is kept, cut to 31 characters; back_to passes it in again, so it is folded a
    // second time.
    snprintf(h.name, sizeof h.name, "%.31s", folded);
    h.page = v->saved_page;
    h.quer = v->saved_quer;
    history.push_back(h);
    v->saved_page = 0;
    v->saved_quer = 0;
    lese_seite(v, HelpT_Id);
    seek_top(v, 0);
}

void help_fun(const char* topic) {
    HelpView v;
    Create_W(&v.window, 3, 6, 17, 70, 0);
    Active_W(v.window);
    int not_found = 0;
    setze_auf(topic, &not_found, &v);
    if (not_found) {
        Destroy_W(v.window);
        return;
    }
    for (bool running = true; running;) {
        display_page(&v);
        InputRecord r;
        key_bar(&v, &r);
        MkTastWind(Tasten_W, &r);
        Refresh_W();
        char c = 0;
        int key = 0;
        for (;;) {
            Get_A_Key(&c, &key);
            if (!TransLateFKEY(&key, &r)) break;
            MkTastWind(Tasten_W, &r);
        }
        const HelpPage& p = v.pages[static_cast<size_t>(v.page)];
        int n = static_cast<int>(p.quer.size());
        switch (key) {
        case KeyRight:
            if (n > 0) v.selected = (v.selected + 1) % n;
            break;
        case KeyLeft:
            // Adding n before the modulo keeps the value from going negative: from reference 0 of
            // 3 the result is 2.
            if (n > 0) v.selected = (v.selected + n - 1) % n;
            break;
        case KeyUp:
            next_line(&v, -1);
            break;
        case KeyDown:
            next_line(&v, 1);
            break;
        case KeyReturn: {
            if (v.selected < 0) break;
            // The name is copied because release_page empties the pages that p refers to.
            std::string name = p.quer[static_cast<size_t>(v.selected)].name;
            HelpView save = v;
            get_mypos(&v);
            release_page(&v);
            setze_auf(name.c_str(), &not_found, &v);
            if (not_found) {
                v = save;
                // The copy still has the page and selection from before the jump. They must be
                // moved to the saved fields, because reread clears the current ones and goes by
                // the saved ones.
                get_mypos(&v);
                reread(&v);
            }
            break;
        }
        case KeyF1:
            // With one entry left there is nothing to go back to, and the key ends the viewer.
            if (history.size() <= 1)
                running = false;
            else
                back_to(&v, history.size() - 2);
            break;
        case KeyF2:
            help_index(&v);
            break;
        case KeyF3:
            if (v.page + 1 < static_cast<int>(v.pages.size())) seek_top(&v, v.page + 1);
            break;
        case KeyF4:
            if (v.page > 0) seek_top(&v, v.page - 1);
            break;
        case KeyF5: {
            HelpView save = v;
            std::vector<HelpHistory> old = history;
            get_mypos(&v);
            release_page(&v);
            // Emptied first so that the start topic becomes the only entry; the next back key then
            // leaves the help.
            history.clear();
            v.saved_page = v.saved_quer = 0;
            setze_auf(request_topic.c_str(), &not_found, &v);
            if (not_found) {
                history = old;
                v = save;
                get_mypos(&v);
                reread(&v);
            }
            break;
        }
        case KeyHelp:
        case KeyF9:
            running = false;
            break;
        default:
            break;
        }
    }
    release_page(&v);
    Destroy_W(v.window);
}

// Asks for a search word until a topic was opened or the input ended in another way than with the
// search key. The window allows for the label, ": " and 30 characters of input: a label of 10
// characters puts the field at column 13.
void help_index(HelpView* v) {
    int width = static_cast<int>(strlen(txt_searchkey)) + 36;
    int w = 0;
    Create_W(&w, 6, 1, 3, std::min(width, 80), 0);
    PrintStr(w, 1, 1, (std::string(txt_searchkey) + ": ").c_str());
    for (;;) {
        InputRecord r;
        InitInputRecord(&r);
        r.window = w;
        r.row = 1;
        r.column = static_cast<int>(strlen(txt_searchkey)) + 3;
        r.length = 30;
        memcpy(r.modes, "110000000", 10);
        StrToTast(txt_searchkey, r.labels[0]);
        StrToTast(txt_back, r.labels[1]);
        strcpy(r.help_id, "HELP_SU");
        Accept(&r);
        if (r.ended != 1) break;
        std::string value(r.value, static_cast<size_t>(std::max(0, r.result_length)));
        char word[LIBSTR_SIZE];
        funny_cnv(value.c_str(), word);
        // The word is folded like the stored keys, and the "*" is added after that so folding does
        // not touch it. An empty input searches for "*" alone.
        strcat(word, "*");
        int done = 0;
        do_helpindex(word, &done, v);
        if (done) break;
    }
    Destroy_W(w);
}

void do_helpindex(const char* word, int* done, HelpView* v) {
    *done = 0;
    SuchDes des{};
    snprintf(des.file, sizeof des.file, "%s", helpr_id);
    snprintf(des.key, sizeof des.key, "KEY     ");
    snprintf(des.title, sizeof des.title, "Help-Index");
    snprintf(des.heading, sizeof des.heading, "Topic");
    des.count = 1;
    snprintf(des.column[0].name, sizeof des.column[0].name, "REL     ");
    des.column[0].x = 1;
    des.column[0].index = 1;
    // A search that ends without a choice leaves done at 0 and the view as it was, so help_index
    // asks again.
    if (!suchwort(2, 42, 13, 1, 0, word, des, 0)) return;
    HelpView save = *v;
    std::vector<HelpHistory> old = history;
    get_mypos(v);
    release_page(v);
    // Starts as not found, so a failing ReadKey takes the same way back as a missing topic.
    int not_found = 1;
    // No key is set here: the read relies on the one the search left in the record. The title is
    // then folded again by setze_auf, so a record can be reached only if its KEY is the folded
    // form of its REL.
    if (ReadKey(HelpR_Id, 1, 0) == DAT_OK) {
        char rel[LIBSTR_SIZE];
        l_str(HelpR_Id, "REL", 1, rel);
        setze_auf(rel, &not_found, v);
    }
    if (not_found) {
        history = old;
        *v = save;
        get_mypos(v);
        reread(v);
        return;
    }
    display_page(v);
    *done = 1;
}

// Answers 0 when it opened the files, 1 when the text file was open already and 3 when something
// is missing. The caller needs the difference between 0 and 1 to know whether closing is its job.
// The directory is found by the text file alone, and the two record files are then expected beside
// it.
int OpenHelpFiles(FileDes** helpn, FileDes** helpr, FILE** text) {
    if (*text != nullptr) return 1;
    char entry[LIBSTR_SIZE];
    if (LookUpDefaultPathByFile(entry, HelpTxTFileName, LanguageSearchPath, LanguageIdentifier) !=
        0)
        return 3;
    char n_name[LIBSTR_SIZE], r_name[LIBSTR_SIZE], t_name[LIBSTR_SIZE];
    FillPathWithFile(n_name, entry, HelpNFileName);
    FillPathWithFile(r_name, entry, HelpRFileName);
    FillPathWithFile(t_name, entry, HelpTxTFileName);
    if (FindKey(helpn_id, fileroot) == nullptr || FindKey(helpr_id, fileroot) == nullptr) return 3;
    // The record files must be there already: opening must not create them.
    for (const char* name : {n_name, r_name}) {
        std::string dat = std::string(name) + ".dat";
        if (access(dat.c_str(), R_OK) != 0) return 3;
    }
    // The real names must be in place before Open, which gets only the file ids.
    SetRealName(helpn_id, n_name);
    SetRealName(helpr_id, r_name);
    *text = fopen(t_name, "rb");
    if (*text == nullptr) return 3;
    DatResult r = Open(helpn_id, helpn, 0);
    if (r != DAT_OK) {
        fclose(*text);
        *text = nullptr;
        return 3;
    }
    r = Open(helpr_id, helpr, 0);
    if (r != DAT_OK) {
        ShutFile(*helpn);
        fclose(*text);
        *text = nullptr;
        return 3;
    }
    return 0;
}

void CloseHelpFiles(FileDes** helpn, FileDes** helpr, FILE** text) {
    if (*helpn != nullptr) ShutFile(*helpn);
    if (*helpr != nullptr) ShutFile(*helpr);
    if (*text != nullptr) fclose(*text);
    *helpn = nullptr;
    *helpr = nullptr;
    *text = nullptr;
}

// Only the exact value "yes" in the environment variable HELP selects the editor; an unset
// variable or any other value gives 0.
void CHECKHelp(const char* description_path, const char* help_id, int* edit) {
    const char* env = getenv("HELP");
    *edit = env != nullptr && strcmp(env, "yes") == 0;
    if (*edit) {
        char command[600];
        snprintf(command, sizeof command, "edit_help %s %.7s", description_path, help_id);
        sysexec_(command);
    }
}

// Does nothing before the file system is set up. InHelp__ is 1 while the help runs and is put back
// to 0 on both ways out after that.
void do_help(const char* help_id) {
    if (!FileSystemInitialized) return;
    InHelp__ = 1;
    int opened = OpenHelpFiles(&HelpN_Id, &HelpR_Id, &HelpT_Id);
    if (opened == 3) {
        Fehler(txt_nohelpfile, "1234567");
        InHelp__ = 0;
        return;
    }
    char id[8];
    // Help ids count with their first seven characters; the eighth byte is for the terminator.
    snprintf(id, sizeof id, "%.7s", help_id);
    s_str(HelpN_Id, "KEY", 1, id);
    if (ReadKey(HelpN_Id, 1, 0) != DAT_OK) {
        Fehler((std::string(txt_nohelp) + id).c_str(), "1234567");
    } else {
        char rel[LIBSTR_SIZE];
        l_str(HelpN_Id, "REL", 1, rel);
        request_topic = rel;
        // Each request starts with an empty history, so the back key cannot lead into topics of an
        // earlier one.
        history.clear();
        help_fun(rel);
    }
    // Files that were open before this call stay open for whoever opened them.
    if (opened == 0) CloseHelpFiles(&HelpN_Id, &HelpR_Id, &HelpT_Id);
    InHelp__ = 0;
}
