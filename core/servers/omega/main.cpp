// omega: the configuration and directory server.
#include "omega.h"

int main(int argc, char** argv) {
    return omega::omega_main(argc, argv);
}
