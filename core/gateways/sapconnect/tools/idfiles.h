// The id files SVRIDS and CLNIDS beside saprfc.ini: one line per server
// destination (its DEST) and per client destination (DEST and GWCLIENT),
// in upper case, in the order of the file.  A rebuild writes the new files
// aside and puts them in place only after saprfc.ini was read whole; the
// old ones stay behind as <name>.hhmmss links.
#pragma once

#include <string>

namespace saptools {

// 0 rebuilt; 20 an old file could not be kept or a new one not written;
// 21 the file holds no line of key and value; 22 saprfc.ini not readable
// or a destination without TYPE (the old files stay).  Messages go to the
// standard error stream.  With strict unset a backup name already taken
// (a second rebuild within one second) keeps that backup and goes on.
int rebuild_ids(const std::string& dir, bool strict = true);

} // namespace saptools
