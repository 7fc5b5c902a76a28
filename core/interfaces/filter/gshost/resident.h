// The resident interpreter: one already started interpreter per user and
// start key that forks a process of its own for every document.  A
// document's process takes the client's arguments, environment, working
// directory, umask, signal state and standard descriptors, and runs the
// document from the state a fresh start reaches; the client ends the way
// that process ends.
//
// The key holds everything the start depends on: the host's revision and
// executable, the start arguments, the working directory, the resource
// limits and the environment variables the interpreter and the libraries
// it loads read at their start.  The socket is an abstract unix socket
// named from the user id and a hash of the key; the resident serves only
// peers of its own user id, and a document's process runs only when the
// client's whole key equals its own.
//
// QX_GS_RESIDENT=0 in the environment switches it off: every document then
// starts an interpreter of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The time a resident waits for a document before it ends, in seconds.
constexpr double kResidentIdleSeconds = 60;

// False when the environment switches the resident interpreter off.
bool resident_enabled();

// The start key of the interpreter started with these arguments here.
std::string resident_key(int revision, const std::vector<std::string>& start_args);

// Runs the document (the host's whole command line) in a resident
// interpreter of the key.  True: it ran there and *status is the wait
// status of its process.  False: nothing of it ran; the caller runs it.
bool resident_run(const std::string& key, int argc, char** argv, int* status);

// Ends this process the way a process with that wait status ended.
[[noreturn]] void resident_exit_as(int status);

struct ResidentHooks {
    // Starts the interpreter in the resident; false: it cannot serve.
    std::function<bool()> start;
    // In a document's process, once it has taken the client's state: runs
    // the document of that command line and answers the exit code.
    std::function<int(int argc, char** argv)> run;
};

// Starts a resident for the key in the background, detached from this
// process (its own session, no descriptor of ours), unless another one
// holds the key.  True: a new resident listens, and documents may be
// handed to it while it starts.  It ends after its idle time, and on
// SIGTERM once its documents are done.
bool resident_spawn(const std::string& key, const ResidentHooks& hooks);
