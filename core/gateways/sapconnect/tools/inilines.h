// What the SAP tools share when they read saprfc.ini and the installation:
// the key and value of one line, the installation's environment file, and
// the backup name of a file (its name, a point and hhmmss of now).
#pragma once

#include <string>
#include <vector>

namespace saptools {

// The file's lines, each cut at 1 023 bytes (the rest of a longer line is
// dropped, never read as a line of its own) and at its first NUL byte,
// trailing blanks removed.  opened tells whether the file could be read.
std::vector<std::string> lines(const std::string& path, bool* opened);
// " %[^ =] = %s": the key up to a blank or "=", the value up to the next
// blank.  False for a line that does not split so.
bool split(const std::string& line, std::string* key, std::string* value);
std::string upper(std::string text);
// FAXROOT from the environment, else the root two levels above the
// program's directory; then the root's etc/config merged into the
// environment.  False when the file could not be read.
bool load_config(const char* argv0);
// "<path>.hhmmss" with the local time of now.
std::string backup_name(const std::string& path);

} // namespace saptools

namespace saptools {

// Unpacks a .tar.Z archive into dir: uncompress reading the archive,
// piped into "tar xf -", both started in dir without a shell.  True when
// both ended with 0.
bool unpack_z(const std::string& archive, const std::string& dir);

} // namespace saptools
