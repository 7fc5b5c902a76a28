#include "pageprint/pageprint.h"

int main(int argc, char** argv) {
    return pageprint_main(argc, argv);
}
