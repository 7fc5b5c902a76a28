// pi: the print server.
#include "pi.h"

int main(int argc, char** argv) {
    return pi::pi_main(argc, argv);
}
