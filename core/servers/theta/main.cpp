// theta: the line coordinator of a host.
#include "theta.h"

int main(int argc, char** argv) {
    return theta::theta_main(argc, argv);
}
