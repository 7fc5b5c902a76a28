// Demonstration of the help viewer and the search window on a terminal.
// It builds its own small help files and an address file in the working
// directory, then shows help for the id "MAIN" or searches the addresses
// with the word given.
//
//   prtdemo help            help topic of the id MAIN
//   prtdemo search WORD [N] search window over the addresses, N per page
//   prtdemo number LOW HIGH numeric search of the address numbers LOW to HIGH
//   prtdemo list            the address list printed three times through the
//                           list printer, to the printer or the screen
//   prtdemo preview         200 printed lines (paper length 66) in the
//                           print preview, printed on F4 to "lp -ddemo"
#include "datlib/dat_des.h"
#include "datlib/dat_env.h"
#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "datlib/print/fixtures.h"
#include "datlib/print/help.h"
#include "datlib/print/lp1.h"
#include "datlib/dat_def.h"
#include "datlib/print/lpr.h"
#include "datlib/print/lpr_video.h"
#include "datlib/print/such.h"
#include "datlib/screen/wi_accept.h"
#include "datlib/screen/wi_tast.h"
#include "datlib/screen/wi_win.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

int result_w = 0;

void show_result(const std::string& text) {
    Active_W(result_w);
    Clear_W(result_w);
    PrintStr(result_w, 1, 1, ("Result: " + text).c_str());
    Refresh_W();
}

void wait_end() {
    char c;
    int key;
    do {
        Get_A_Key(&c, &key);
    } while (key != KeyF9 && !(key == KeyChar && c == 'q'));
}

void lpr(const std::string& text) {
    int left, status;
    Print(LPR_PRINTER, text.c_str(), 0, &left, &status);
}

// What the list printer does for every text: the printer gets it, and the
// preview its screen form.
void out(const std::string& text) {
    video_writedat(text.c_str());
    lpr(text);
}

void preview() {
    snprintf(v_def[8], sizeof v_def[8], "#demo");
    memset(v_def[29], 0, sizeof v_def[29]);
    memcpy(v_def[29], "\033E", 2);
    memcpy(v_def[29] + 10, "\033F", 2);
    initlpr();
    video_opendat();
    LprVideo = 1;
    int status;
    druck_start(LPR_PRINTER, "", &status);
    LprSetPaperLength(LPR_PRINTER, 66);
    for (int i = 1; i <= 200; ++i) {
        char line[32];
        snprintf(line, sizeof line, "Line %03d ", i);
        out(line);
        if (i == 2) {
            lpr("\5FETTEIN\5");
            out("BOLD");
            lpr("\5FETTAUS\5");
            out(" plain");
        }
        if (i == 3) out(std::string(90, '=') + "END");
        lpr("\5NL\5");
    }
    druck_ende(LPR_PRINTER);
    LprVideo = 0;
    video_closedat("Demo list");
    exitlpr();
}

void print_list() {
    snprintf(v_def[8], sizeof v_def[8], "#demo");
    memset(v_def[29], 0, sizeof v_def[29]);
    memcpy(v_def[29], "\033E", 2);
    memcpy(v_def[29] + 10, "\033F", 2);
    initlpr();
    Lp1Init();
    Lp1StartVideo("ADDR", 1);
    Lp1AssignKopf("KOPF");
    Lp1AssignFuss("FUSS");
    FileDes* f;
    Open("ADDR    ", &f, 0);
    for (int round = 0; round < 3; ++round) {
        for (DatResult r = ReadFirst(f, 2); r != DAT_NOTFOUND && !Lp1CheckAbr();
             r = ReadNext(f, 2)) {
            char text[LIBSTR_SIZE];
            l_str(f, "NAME", 1, text);
            Lp1StoreStr("NAME", text);
            l_str(f, "CITY", 1, text);
            Lp1StoreStr("CITY", text);
            Lp1StoreReal("NR", static_cast<double>(l_long(f, "NR", 1)));
            Lp1PrintBlock("ROW");
        }
    }
    ShutFile(f);
    Lp1Ende();
    exitlpr();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr,
                "usage: prtdemo help | helpid ID | search WORD [N] | number LOW HIGH | list | "
                "preview\n");
        return 2;
    }
    std::string mode = argv[1];
    char cwd[512];
    if (getcwd(cwd, sizeof cwd) == nullptr) return 1;
    setenv("LANGUAGE_SEARCHPATH", (std::string(cwd) + "/%N").c_str(), 1);
    write_demo_des("FILE.DES");
    StartProg2("./", "PRTDEMO ", 0, 0, 0, 0);
    print_register();
    if (mode == "help")
        write_demo_help(".");
    else if (mode == "search" || mode == "number")
        write_demo_addresses();
    else if (mode == "list") {
        write_demo_addresses();
        write_demo_list();
    }
    InitWindowSystem(0);
    Create_W(&result_w, 1, 1, 1, 80, 1);
    show_result("none");
    if (mode == "helpid" && argc > 2) { // help files compiled into the directory
        help(argv[2]);
        show_result("help closed");
    } else if (mode == "help") {
        help("MAIN");
        show_result("help closed");
    } else if (mode == "list") {
        print_list();
        show_result("list closed");
    } else if (mode == "preview") {
        preview();
        show_result("preview closed");
    } else {
        SuchDes des{};
        snprintf(des.file, sizeof des.file, "ADDR    ");
        snprintf(des.key, sizeof des.key, "NAME    ");
        snprintf(des.title, sizeof des.title, "Addresses");
        snprintf(des.heading, sizeof des.heading, "Name      City");
        des.count = 2;
        snprintf(des.column[0].name, 9, "NAME    ");
        des.column[0].x = 1;
        snprintf(des.column[1].name, 9, "CITY    ");
        des.column[1].x = 11;
        FileDes* f;
        Open("ADDR    ", &f, 0);
        int picked;
        if (mode == "number") {
            snprintf(des.key, sizeof des.key, "NR      ");
            snprintf(des.heading, sizeof des.heading, "Nr Name");
            des.column[0].x = 4;
            snprintf(des.column[1].name, 9, "NR      ");
            strcpy(des.column[1].mask, "#0");
            des.column[1].x = 1;
            picked = NumSuch(4, 10, 5, 1, 0, 3, argc > 2 ? atof(argv[2]) : 0,
                             argc > 3 ? atof(argv[3]) : 0, des, 0);
        } else {
            int entries = argc > 3 ? atoi(argv[3]) : 5;
            picked = suchwort(4, 10, entries, 1, 0, argc > 2 ? argv[2] : "", des, 0);
        }
        char name[LIBSTR_SIZE] = "none";
        if (picked) {
            ReadKey(f, 1, 0);
            l_str(f, "NAME", 1, name);
        }
        ShutFile(f);
        show_result(std::string("picked ") + name);
    }
    wait_end();
    ExitWindowSystem();
    return 0;
}
