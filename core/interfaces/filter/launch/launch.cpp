/*
 * Saves the caller's directory in CURR_DIR before changing into etc/postscript, because getcwd
 * would name the wrong one afterwards, then starts psconvert from there.
 */
#include "launch/launch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stdenv/envfile.h"

int conv_launch(int argc, char** argv, const char* inserted) {
    SetStdEnv(argc, argv);
    char cwd[2049];
    if (!getcwd(cwd, sizeof cwd)) {
        fprintf(stderr, "getcwd failed!\n");
        return 1;
    }
    setenv("CURR_DIR", cwd, 1);
    std::string dir = StrAddRoot("?/etc/postscript");
    if (chdir(dir.c_str()) != 0) {
        perror(dir.c_str());
        return 1;
    }
    // The inserted option goes ahead of the caller's arguments, and a null pointer ends the list.
    std::vector<const char*> args = {argv[0]};
    if (inserted) args.push_back(inserted);
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    StdExecV("./psconvert", args.data());
    perror("./psconvert");
    return 1;
}
