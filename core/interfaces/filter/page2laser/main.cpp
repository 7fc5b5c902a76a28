/*
 * Passes the command line to page2laser_main and exits with its answer.
 */
#include "page2laser/page2laser.h"

int main(int argc, char** argv) {
    return page2laser_main(argc, argv);
}
