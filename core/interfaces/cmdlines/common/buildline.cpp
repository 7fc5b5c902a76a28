#include "cmdsel.h"

const char* utBuildLine() {
    return "version 1.0, built " __DATE__;
}
