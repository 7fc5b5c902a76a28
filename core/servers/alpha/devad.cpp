// Message-waiting commands: short texts for the line named "devad" in
// omega's line table, queued here until the line program that serves it
// fetches them through the send-job broker.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "base/qxutil.h"
#include "completion.h"
#include "sendqueue.h"
#include "server.h"

namespace {

constexpr size_t QUEUE_MAX = 50000;
constexpr size_t COMMAND_MAX = 80;

std::deque<std::string> devad_command_queue;

struct DevadLine {
    std::string lineid, host;
    long until = 0;
} devad;

// The extension becomes part of a command the line executes: digits and
// the keys "*" and "#" only.
bool extension_ok(const char* ext) {
    if (!ext || !*ext) return false;
    for (const char* p = ext; *p; p++)
        if (!(*p >= '0' && *p <= '9') && *p != '*' && *p != '#') return false;
    return true;
}

} // namespace

void init_devad() {
    devad_command_queue.clear();
    devad = DevadLine{};
}

int devad_command(int first, const char* extension, bool on, char letter) {
    if (!extension_ok(extension)) {
        writelogf("devad_command (%s,%c) : illegal extension, not ok", extension ? extension : "",
                  letter);
        return 0;
    }
    int code = on ? (first ? 11 : 12) : (first ? 13 : 14);
    char command[COMMAND_MAX + 1];
    snprintf(command, sizeof command, "%d %s %c", code, extension, letter);
    return send_devad(command);
}

int send_devad(const char* command) {
    char text[256];
    snprintf(text, sizeof text, "send_devad (%s) : ", command);
    bool queued = search_devad();
    if (queued)
        add_devad_command(command);
    else
        logcat(text, sizeof text, "devad not defined, ");
    writelogf("%s%s", text, ok_string(queued));
    return queued ? 1 : 0;
}

bool search_devad() {
    long now = jetzt();
    if (now < devad.until) return !devad.lineid.empty();
    o_faxl_new line{};
    char log[512] = "";
    if (get_faxl_new("devad", &line, log, sizeof log)) {
        const char* id = line.vers == 1 ? line.o_faxl_new_u.v1.lineid : line.o_faxl_new_u.v0.lineid;
        const char* host =
            line.vers == 1 ? line.o_faxl_new_u.v1.thetaid : line.o_faxl_new_u.v0.thetaid;
        devad.lineid = id;
        devad.host = host;
        devad.until = now + 600;
        writelogf("search_devad : %s@%s", devad.lineid.c_str(), devad.host.c_str());
    } else {
        writelog("search_devad : not found");
    }
    return !devad.lineid.empty();
}

void add_devad_command(const char* command) {
    std::string c(command, strnlen(command, COMMAND_MAX));
    if (!devad_command_queue.empty() && devad_command_queue.back() == c) return;
    if (devad_command_queue.size() >= QUEUE_MAX) {
        devad_command_queue.pop_front();
        writelog("add_devad_command : queue full, oldest command purged");
    }
    devad_command_queue.push_back(c);
    if (debug_level > 4) writelogf("add_devad_command : %zu queued", devad_command_queue.size());
}

void del_devad_command() {
    if (devad_command_queue.empty()) return;
    devad_command_queue.pop_front();
    if (debug_level > 4) writelogf("del_devad_command : %zu queued", devad_command_queue.size());
}

long devad_queue_count() {
    return static_cast<long>(devad_command_queue.size());
}

const char* devad_queue_head() {
    return devad_command_queue.empty() ? nullptr : devad_command_queue.front().c_str();
}

bool devad_commands_queued() {
    return !devad_command_queue.empty();
}

bool insert_next_devad_command_new(a_sendjob_ll*** tail) {
    if (devad_command_queue.empty()) return false;
    auto* node = static_cast<a_sendjob_ll*>(calloc(1, sizeof(a_sendjob_ll)));
    node->job.vers = 1;
    my_strncpy(node->job.a_sendjob_u.v1.command, devad_command_queue.front().c_str(), COMMAND_MAX);
    **tail = node;
    *tail = &node->next;
    writelogf("devad command request : %s", devad_command_queue.front().c_str());
    del_devad_command();
    return true;
}
