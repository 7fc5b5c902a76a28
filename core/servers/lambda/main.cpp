// lambda: the supervisor.
#include "shell.h"

int main(int argc, char** argv) {
    return lambda_service_main(argc, argv);
}
