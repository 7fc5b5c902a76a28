// o_ctl: the command table and the start.
#include <cstdlib>

#include "o_ctl.h"
#include "stdenv/envfile.h"

void O_TEST_P(int argc, char** argv);

namespace {

const utCmdEntry commands[] = {
#define OCTL_HANDLER(name) {#name, name##_p},
#include "handlers.inc"
#undef OCTL_HANDLER
};

} // namespace

// Listed, but neither way of choosing a command reaches it.
void O_TEST_P(int, char**) {
    exit(35);
}
void O_TEST_p(int argc, char** argv) {
    O_TEST_P(argc, argv);
}

int main(int argc, char** argv) {
    utCmdTable table{commands, static_cast<int16_t>(sizeof commands / sizeof commands[0]), nullptr,
                     nullptr};
    SetStdEnv(argc, argv);
    utSelectCmd(&table, argc, argv);
}
