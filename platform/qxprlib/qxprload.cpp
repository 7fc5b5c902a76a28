/*
 * Fills a QxprComponent in one pass: it loads the module, resolves the entry points in turn and
 * takes the failure text from dlerror right after the step that failed.
 */
#include "qxprload.h"

#include <dlfcn.h>

namespace {

std::string loader_error(const char* fallback) {
    const char* e = dlerror();
    return e ? e : fallback;
}

} // namespace

bool qxpr_load(const char* path, QxprComponent* c, std::string* missing, std::string* error) {
    *c = QxprComponent{};
    missing->clear();
    error->clear();
    // Reading dlerror clears it, so a message left from an earlier call is not reported for this
    // load.
    dlerror();
    c->module = OSDLLLoad(path);
    if (!c->module) {
        *error = loader_error("not found");
        return false;
    }
    auto find = [&](const char* name) -> void* {
        // Once a name is missing the later lookups are skipped, so the first name and its text are
        // not overwritten.
        if (!missing->empty()) return nullptr;
        void* p = OSDLLGetFunction(c->module, name);
        if (!p) {
            *missing = name;
            *error = loader_error("not found");
        }
        return p;
    };
    c->open = reinterpret_cast<PFN_QXOpenPrinter>(find("QXOpenPrinter"));
    c->close = reinterpret_cast<PFN_QXClosePrinter>(find("QXClosePrinter"));
    c->print = reinterpret_cast<PFN_QXPrintDocument>(find("QXPrintDocument"));
    return missing->empty();
}

void qxpr_unload(QxprComponent* c) {
    OSDLLFree(c->module);
    *c = QxprComponent{};
}
