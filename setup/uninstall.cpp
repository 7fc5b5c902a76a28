// uninstall: the removal launcher of an installation, kept in its etc
// directory.  Its arguments are the text-language digit followed directly
// by setup's path, as the installation's record holds them; it runs
// "setup <digit>remove ROOT" for the root it belongs to.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "setup.h"

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] < '0' || argv[1][0] > '9' || argv[1][1] == '\0') {
        std::fprintf(stderr, "usage: %s <digit><setup path>\n", argv[0]);
        return 1;
    }
    std::string self = setup::SelfDir(); // ROOT/etc
    std::string root = self.substr(0, self.rfind('/'));
    std::string program = argv[1] + 1;
    std::string mode = std::string(1, argv[1][0]) + "remove";
    execl(program.c_str(), program.c_str(), mode.c_str(), root.c_str(),
          static_cast<char*>(nullptr));
    std::perror(program.c_str());
    return 1;
}
