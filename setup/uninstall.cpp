// uninstall: the removal launcher of an installation, kept in its etc
// directory.  Its arguments are the text-language digit followed directly
// by setup's path, then the prompt for the medium, as the installation's
// record holds them; it runs "setup <digit>remove ROOT" for the root it
// belongs to.  When setup cannot be started (the medium is not there), it
// shows the prompt with setup's path and tries again on Return.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "setup.h"

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] < '0' || argv[1][0] > '9' || argv[1][1] == '\0') {
        std::fprintf(stderr, "usage: %s <digit><setup path> [prompt]\n", argv[0]);
        return 1;
    }
    std::string self = setup::SelfDir(); // ROOT/etc
    std::string root = self.substr(0, self.rfind('/'));
    std::string program = argv[1] + 1;
    std::string mode = std::string(1, argv[1][0]) + "remove";
    std::string prompt;
    for (int i = 2; i < argc; ++i)
        prompt += (prompt.empty() ? "" : " ") + std::string(argv[i]);
    for (;;) {
        execl(program.c_str(), program.c_str(), mode.c_str(), root.c_str(),
              static_cast<char*>(nullptr));
        std::perror(program.c_str());
        if (!isatty(0)) return 1;
        std::fprintf(stderr, "%s %s [Return: again, q: cancel] ", prompt.c_str(), program.c_str());
        char answer[16] = "";
        if (std::fgets(answer, sizeof answer, stdin) == nullptr || answer[0] == 'q') return 0;
    }
}
