// A stand-in for the interpreter's library in the tests of the host's
// permitted paths, which the library takes for any path a test can give.
// Every call goes on to the real library (QX_REAL_GS), except that adding
// a permitted path whose text holds QX_TEST_REFUSE_ADD, or removing one
// whose text holds QX_TEST_REFUSE_REMOVE, fails as the library fails a
// call: with a negative code (rangecheck).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ghostscript/iapi.h>
#include <ghostscript/gserrors.h>

namespace {

// Exports the library's own function names and forwards each call to the same function in the real
// library, which real loads with dlopen and searches with dlsym. The two control path functions
// first ask refused, which reads the environment at each call, and may answer with an error
// instead. If the real library or a symbol cannot be found, the process aborts with a message.
template <typename F> F real(const char* name) {
    static void* lib = dlopen(QX_REAL_GS, RTLD_NOW | RTLD_LOCAL);
    void* f = lib != nullptr ? dlsym(lib, name) : nullptr;
    if (f == nullptr) {
        std::fprintf(stderr, "refusing_gs: %s: %s\n", QX_REAL_GS, name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

// Matches by substring, so "page.ps" refuses any path that contains it. An unset or empty variable
// refuses nothing; without the check for empty, strstr would match every path.
bool refused(const char* setting, const char* path) {
    const char* v = std::getenv(setting);
    return v != nullptr && *v != '\0' && path != nullptr && std::strstr(path, v) != nullptr;
}

} // namespace

// Expands to two statements that end the function body. The static pointer is looked up once, on
// the wrapper's first call, and decltype takes its type from iapi.h.
#define PASS(name, ...)                                                                            \
    static auto f = real<decltype(&name)>(#name);                                                  \
    return f(__VA_ARGS__)

int GSDLLAPI gsapi_add_control_path(void* inst, int type, const char* path) {
    // Returns before the real library is called, so its permitted paths stay as they were. The
    // code is -15, the number permit_test.cpp looks for in the host's message.
    if (refused("QX_TEST_REFUSE_ADD", path)) return gs_error_rangecheck;
    PASS(gsapi_add_control_path, inst, type, path);
}
int GSDLLAPI gsapi_remove_control_path(void* inst, int type, const char* path) {
    // The path stays permitted in the real library, since the removal never gets there.
    if (refused("QX_TEST_REFUSE_REMOVE", path)) return gs_error_rangecheck;
    PASS(gsapi_remove_control_path, inst, type, path);
}
void GSDLLAPI gsapi_delete_instance(void* inst) {
    PASS(gsapi_delete_instance, inst);
}
int GSDLLAPI gsapi_exit(void* inst) {
    PASS(gsapi_exit, inst);
}
int GSDLLAPI gsapi_init_with_args(void* inst, int argc, char** argv) {
    PASS(gsapi_init_with_args, inst, argc, argv);
}
// The instance comes from the real library, so the other wrappers can pass inst on unchanged.
int GSDLLAPI gsapi_new_instance(void** inst, void* handle) {
    PASS(gsapi_new_instance, inst, handle);
}
int GSDLLAPI gsapi_register_callout(void* inst, gs_callout callout, void* handle) {
    PASS(gsapi_register_callout, inst, callout, handle);
}
int GSDLLAPI gsapi_run_file(void* inst, const char* name, int user_errors, int* exit_code) {
    PASS(gsapi_run_file, inst, name, user_errors, exit_code);
}
int GSDLLAPI gsapi_run_string(void* inst, const char* text, int user_errors, int* exit_code) {
    PASS(gsapi_run_string, inst, text, user_errors, exit_code);
}
int GSDLLAPI gsapi_run_string_begin(void* inst, int user_errors, int* exit_code) {
    PASS(gsapi_run_string_begin, inst, user_errors, exit_code);
}
int GSDLLAPI gsapi_run_string_continue(void* inst, const char* text, unsigned int length,
                                       int user_errors, int* exit_code) {
    PASS(gsapi_run_string_continue, inst, text, length, user_errors, exit_code);
}
int GSDLLAPI gsapi_run_string_end(void* inst, int user_errors, int* exit_code) {
    PASS(gsapi_run_string_end, inst, user_errors, exit_code);
}
int GSDLLAPI gsapi_run_string_with_length(void* inst, const char* text, unsigned int length,
                                          int user_errors, int* exit_code) {
    PASS(gsapi_run_string_with_length, inst, text, length, user_errors, exit_code);
}
int GSDLLAPI gsapi_set_arg_encoding(void* inst, int encoding) {
    PASS(gsapi_set_arg_encoding, inst, encoding);
}
// The callbacks are handed over as they are, so the real library calls the host directly.
int GSDLLAPI gsapi_set_stdio(void* inst, int (*in)(void*, char*, int),
                             int (*out)(void*, const char*, int),
                             int (*err)(void*, const char*, int)) {
    PASS(gsapi_set_stdio, inst, in, out, err);
}
