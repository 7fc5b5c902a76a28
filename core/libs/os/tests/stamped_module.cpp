// A loadable module with the file version 5.6.0.0 and one function.
#include "os/os.h"

OS_VERSION_STAMP(5, 6, 0, 0);

extern "C" int module_answer() {
    return 42;
}
