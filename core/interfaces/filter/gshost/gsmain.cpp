#include "gshost.h"

int main(int argc, char** argv) {
    return gshost_main(argc, argv, QX_GS_REVISION);
}
