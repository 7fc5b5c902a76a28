// procwatch: runs one process for lambda and reports its pid and end.
#include "shell.h"

int main(int argc, char** argv) {
    return procwatch_main(argc, argv);
}
