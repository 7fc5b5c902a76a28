// nue: the number server.
#include "nue.h"

int main(int argc, char** argv) {
    return nue::nue_main(argc, argv);
}
