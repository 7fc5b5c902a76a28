/*
 * Hands the command line to page2mh_main, which ends the process itself.
 */
#include "page2mh/page2mh.h"

int main(int argc, char** argv) {
    return page2mh_main(argc, argv);
}
