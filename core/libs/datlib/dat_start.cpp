/*
 * Brings the parts of the library up in a fixed order and takes them down again. StartProg2 and
 * StartProg share start_files and start_printer; EndProg and ResetProg share
 * stop_files_printer_log, after which ResetProg builds up anew while the window system stays open.
 * Flags such as FileSystemInitialized record what is running, so that the teardown skips files,
 * printer or windows that are not. Window system and printer are reached through dat_start_hooks,
 * where a null pointer means the step is left out.
 */
#include "datlib/dat_start.h"

#include "datlib/dat_kcomp.h"
#include "datlib/dat_path.h"

#include "datlib/dat_clone.h"
#include "datlib/dat_def.h"
#include "datlib/dat_des.h"
#include "datlib/dat_err.h"
#include "datlib/dat_file.h"
#include "datlib/dat_isam.h"
#include "datlib/dat_path.h"
#include "datlib/dat_sys.h"
#include "datlib/systexte.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char Sys_Version[] = "SYSTEM  V1.62 (13.02.1994)";
char NullStr[LIBSTR_SIZE] = "";
char DatDataDir[LIBSTR_SIZE] = "";
DatStartHooks dat_start_hooks = {};

namespace {

void set_filedespath(const char* dir) {
    snprintf(filedespath, sizeof filedespath, "%s", dir != nullptr ? dir : "");
}

// Descriptions, path lists, clones and the paths in use (steps 10 to 12).
void start_files() {
    InitFileSys("");
    InitCriticalPath();
    // The lock table is emptied before MarkPaths fills it; the other way round, the locks just
    // taken would be forgotten.
    InitPaths();
    InitClone();
    MarkPaths(fileroot);
    // A compaction of chained files cut short is finished before any file
    // of its path is used.
    for (int p = 0; p <= 30; ++p)
        if (*GetPath(p) != '\0') RecoverKettCompaction(p);
}

void start_printer() {
    if (dat_start_hooks.start_printer != nullptr) dat_start_hooks.start_printer();
    PrintSystemInitialized = 1;
}

// Files, path lists and locks, printer and run log, in the order in which
// both EndProg and ResetProg take them down.
void stop_files_printer_log() {
    if (FileSystemInitialized) ExitFileSys();
    FileSystemInitialized = 0;
    ExitCriticalPath();
    // The paths are released after the files are closed, so that no compaction or conversion
    // elsewhere can take a path while this program still has its files open.
    UnlockPaths();
    if (PrintSystemInitialized && dat_start_hooks.close_printer != nullptr)
        dat_start_hooks.close_printer();
    PrintSystemInitialized = 0;
    errlog_ende();
}

void endprog_from_signal() {
    EndProg();
}

} // namespace

void StartProg2(const char* des_path, const char* program_name, int with_windows, int with_defaults,
                int with_printer, int with_errlog) {
    NullStr[0] = '\0';
    InitEnvironmentFlags();
    init_sys_texte();
    PadBlank(1);
    IS_Start();
    if (with_defaults) {
        initdefault();
    } else {
        EmulateDefault();
        // Has to come before start_files, which places its lock files and looks for compactions
        // cut short under these path texts.
        if (DatDataDir[0] != '\0')
            for (int n = 0; n <= 5; ++n)
                SetPath(n, DatDataDir);
    }
    if (with_windows && dat_start_hooks.start_windows != nullptr) {
        dat_start_hooks.start_windows();
        WindowSystemInitialized = 1;
        if (dat_start_hooks.show_header != nullptr) dat_start_hooks.show_header(Sys_Version);
    }
    if (with_errlog) {
        errlog_start(program_name);
    }
    set_filedespath(des_path);
    start_files();
    if (with_printer) start_printer();
    // Set before the handler is installed, so that a signal arriving at once already finds the way
    // to EndProg.
    dat_endprog_hook = endprog_from_signal;
    InitSignalHandler();
    if (WindowSystemInitialized && dat_start_hooks.remove_header != nullptr)
        dat_start_hooks.remove_header();
}

void StartProg() {
    // The descriptions lie in path 0, known only once the defaults are read;
    // the start is the same as StartProg2's with that directory.
    NullStr[0] = '\0';
    InitEnvironmentFlags();
    init_sys_texte();
    PadBlank(1);
    IS_Start();
    initdefault();
    if (dat_start_hooks.start_windows != nullptr) {
        dat_start_hooks.start_windows();
        WindowSystemInitialized = 1;
        if (dat_start_hooks.show_header != nullptr) dat_start_hooks.show_header(Sys_Version);
    }
    errlog_start(v_application);
    set_filedespath(GetPath(0));
    start_files();
    start_printer();
    dat_endprog_hook = endprog_from_signal;
    InitSignalHandler();
    if (WindowSystemInitialized && dat_start_hooks.remove_header != nullptr)
        dat_start_hooks.remove_header();
}

void EndProg() {
    EndProg(0);
}

void EndProg(int status) {
    stop_files_printer_log();
    if (WindowSystemInitialized && dat_start_hooks.end_windows != nullptr)
        dat_start_hooks.end_windows();
    WindowSystemInitialized = 0;
    dat_exit_display();
    exit(status);
}

void ResetProg() {
    // Windows and signal handler stay in place. Run log and printer are started again whatever
    // switches StartProg2 was given, and the descriptions now come from path 0.
    stop_files_printer_log();
    exitdefault();
    initdefault();
    if (WindowSystemInitialized && dat_start_hooks.reload_attributes != nullptr)
        dat_start_hooks.reload_attributes();
    errlog_start(v_application);
    set_filedespath(GetPath(0));
    start_files();
    start_printer();
}
