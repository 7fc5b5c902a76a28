// Environment switches of the data library and the few screen-library
// services that the core of the library calls before any window exists.
#pragma once

// Library strings: at most 249 characters in a buffer of 256 bytes.
constexpr int LIBSTR_MAX = 249;
constexpr int LIBSTR_SIZE = 256;

// Language of the text database and its search path (read by
// InitEnvironmentFlags from LANGUAGE_IDENTIFIER and LANGUAGE_SEARCHPATH).
extern char LanguageIdentifier[LIBSTR_SIZE];
extern char LanguageSearchPath[LIBSTR_SIZE];

// Switches read from the environment.
extern int SCRDumpEnabled;
extern int TWDisplayMode;
extern int IsMultiUser;
extern int DebugModeIsSet;
extern int DebugModeFunctionKeys;
extern int DebugModeTimer;

// State flags of the library; cleared by InitEnvironmentFlags, set by the
// parts of the library that start.
extern int WindowSystemInitialized;
extern int FileSystemInitialized;
extern int ErrorLogInitialized;
extern int PrintSystemInitialized;

// Reads the environment switches once more; every value is compared in
// upper case and an unset variable counts as empty.
void InitEnvironmentFlags();

// Result of the last Dumb_Fehler: 0 when its writes succeeded, 38 otherwise.
extern int P_ioresult;

// Error text for programs without windows: the text and a line feed on the
// standard output.
void Dumb_Fehler(const char* text);

// What the window system puts in place when it starts.  Until then the
// library reports through Dumb_Fehler and has no display to close.
struct DatScreenHooks {
    void (*fehler)(const char* text, const char* help_id); // error line
    void (*honor)(const char* text);                       // warning box
    void (*exit_display)();                                // ends the terminal output
};
extern DatScreenHooks dat_screen;

// The regular end of the library (EndProg) registers its teardown here, so
// that the terminate signal can run it.
extern void (*dat_endprog_hook)();

// Calls through dat_screen with the fallbacks above.
void dat_fehler(const char* text, const char* help_id);
void dat_honor(const char* text);
void dat_exit_display();
