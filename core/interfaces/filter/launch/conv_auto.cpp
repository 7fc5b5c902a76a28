/*
 * Forwards the command line to conv_launch with no option inserted.
 */
#include "launch/launch.h"

int main(int argc, char** argv) {
    return conv_launch(argc, argv, nullptr);
}
