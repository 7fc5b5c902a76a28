// gamma_server: the file-transfer server.
#include "gamma.h"

int main(int argc, char** argv) {
    return gamma_srv::gamma_main(argc, argv);
}
