// linekernel: runs all channels of one line.  Started in the line's
// directory (the one holding faxl.sys); takes no arguments.
#include "lkmain.h"
#include "os/os.h"
#include "qxdriver.h"
#include "session.h"
#include "stdenv/storemode.h"

OS_VERSION_STAMP(5, 6, 0, 0);

int main() {
    // Received pages, the spool and the traces are the installation's own.
    set_store_umask();
    uint32_t rc = RunLinekernel();
    // The line library that did not start ends the program with 1.
    return ExitStatus(rc);
}
