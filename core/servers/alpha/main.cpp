// alpha: the document and job server.
#include "frame.h"

int main(int argc, char** argv) {
    return alpha::alpha_main(argc, argv);
}
