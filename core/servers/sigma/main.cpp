// sigma: the page server.
#include "sigma.h"

int main(int argc, char** argv) {
    return sigma::sigma_main(argc, argv);
}
