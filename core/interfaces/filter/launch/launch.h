// The conversion launchers: each reads the installation's environment,
// passes the caller's directory on as CURR_DIR, changes into
// etc/postscript and runs psconvert there with the caller's arguments,
// after the one option the launcher stands for (none for conv_auto).
#pragma once

// Runs psconvert and ends with its exit code; answers only on a failure.
int conv_launch(int argc, char** argv, const char* inserted);
