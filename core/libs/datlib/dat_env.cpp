#include "datlib/dat_env.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char LanguageIdentifier[LIBSTR_SIZE] = "english_us.8859";
char LanguageSearchPath[LIBSTR_SIZE] =
    "./locale/%l/%t/%c/%N;./locale/%l/%c/%N;./locale/%l/%t/%N;./locale/%l/%N;"
    "./locale/default/%N";

int SCRDumpEnabled = 0;
int TWDisplayMode = 1;
int IsMultiUser = 0;
int DebugModeIsSet = 0;
int DebugModeFunctionKeys = 0;
int DebugModeTimer = 0;

int WindowSystemInitialized = 0;
int FileSystemInitialized = 0;
int ErrorLogInitialized = 0;
int PrintSystemInitialized = 0;

int P_ioresult = 0;

DatScreenHooks dat_screen = {nullptr, nullptr, nullptr};
void (*dat_endprog_hook)() = nullptr;

namespace {

const char default_search_path[] =
    "./locale/%l/%t/%c/%N;./locale/%l/%c/%N;./locale/%l/%t/%N;./locale/%l/%N;"
    "./locale/default/%N";

// The variable's value cut to a library string, "" when unset.
void env_value(const char* name, char* out) {
    const char* v = getenv(name);
    if (v == nullptr) v = "";
    snprintf(out, LIBSTR_MAX + 1, "%s", v);
}

bool env_is(const char* name, const char* wanted) {
    char v[LIBSTR_SIZE];
    env_value(name, v);
    for (char* p = v; *p; ++p)
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    return strcmp(v, wanted) == 0;
}

} // namespace

void InitEnvironmentFlags() {
    WindowSystemInitialized = 0;
    FileSystemInitialized = 0;
    ErrorLogInitialized = 0;
    PrintSystemInitialized = 0;

    SCRDumpEnabled = env_is("SCREEN_DUMP", "ENABLED");
    TWDisplayMode = env_is("FUNCTION_KEYS", "DISPLAY_ALL") ? 0 : 1;

    env_value("LANGUAGE_SEARCHPATH", LanguageSearchPath);
    if (LanguageSearchPath[0] == '\0')
        snprintf(LanguageSearchPath, sizeof LanguageSearchPath, "%s", default_search_path);
    env_value("LANGUAGE_IDENTIFIER", LanguageIdentifier);
    if (LanguageIdentifier[0] == '\0')
        snprintf(LanguageIdentifier, sizeof LanguageIdentifier, "%s", "english_us.8859");

    IsMultiUser = env_is("IS_MULTIUSER", "TRUE");
    DebugModeIsSet = env_is("DEBUG", "TRUE");
    DebugModeFunctionKeys = DebugModeIsSet && env_is("DEBUGFUNCTIONKEYS", "TRUE");
    DebugModeTimer = DebugModeIsSet && env_is("DEBUGTIMER", "TRUE");
}

void Dumb_Fehler(const char* text) {
    bool ok = fputs(text, stdout) >= 0 && fputc('\n', stdout) != EOF && fflush(stdout) == 0;
    P_ioresult = ok ? 0 : 38;
}

void dat_fehler(const char* text, const char* help_id) {
    if (dat_screen.fehler != nullptr)
        dat_screen.fehler(text, help_id);
    else
        Dumb_Fehler(text);
}

void dat_honor(const char* text) {
    if (dat_screen.honor != nullptr)
        dat_screen.honor(text);
    else
        Dumb_Fehler(text);
}

void dat_exit_display() {
    if (dat_screen.exit_display != nullptr) dat_screen.exit_display();
    fflush(stdout);
}
