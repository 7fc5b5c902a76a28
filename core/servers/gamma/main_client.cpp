// gamma_client: the carrier of the outgoing spool.
#include "gamma_client.h"

int main(int argc, char** argv) {
    return gamma_cl::gamma_client_main(argc, argv);
}
