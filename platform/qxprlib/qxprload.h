// The printing component (qxprlib.h) as its callers load it: the module
// through the os layer and its three entry points.
#pragma once

#include <string>

#include "os/os.h"
#include "qxprlib.h"

struct QxprComponent {
    OSMODULE module = nullptr;
    PFN_QXOpenPrinter open = nullptr;
    PFN_QXClosePrinter close = nullptr;
    PFN_QXPrintDocument print = nullptr;
};

// Loads the component from path and looks up QXOpenPrinter, QXClosePrinter
// and QXPrintDocument in that order: true with all three.  Otherwise
// *error holds the loader's text and *missing the first entry point not
// found, empty when the file did not load at all; a module found without
// all its entry points stays in c->module (qxpr_unload frees it).
bool qxpr_load(const char* path, QxprComponent* c, std::string* missing, std::string* error);
void qxpr_unload(QxprComponent* c);
