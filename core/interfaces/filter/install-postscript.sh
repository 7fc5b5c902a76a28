#!/usr/bin/env bash
# Installs the PostScript conversion into a FAXROOT:
#   etc/postscript/artifex5/gs (the revision 555 build) with quit.ps,
#   etc/postscript/ghostscript/gs (the revision 261 build),
#   etc/postscript/pagebuild, etc/postscript/psconvert with asctofax.ps and
#   the input map of english_us.8859,
#   and the launchers conv_auto, conv_ps and conv_text in bin.
# usage: install-postscript.sh BUILD_DIR FAXROOT
set -euo pipefail
build=$1
root=$2
src=$(cd "$(dirname "$0")" && pwd)
dest=$root/etc/postscript
mkdir -p "$dest/artifex5" "$dest/ghostscript"
install -m 0755 "$build/core/interfaces/filter/gshost/gs555" "$dest/artifex5/gs"
install -m 0755 "$build/core/interfaces/filter/gshost/gs261" "$dest/ghostscript/gs"
install -m 0644 "$src/postscript/quit.ps" "$dest/artifex5/quit.ps"
install -m 0755 "$build/core/interfaces/filter/pagebuild/pagebuild" "$dest/pagebuild"
if [ -x "$build/core/interfaces/filter/psconvert/psconvert" ]; then
  install -m 0755 "$build/core/interfaces/filter/psconvert/psconvert" "$dest/psconvert"
  install -m 0644 "$src/postscript/asctofax.ps" "$dest/asctofax.ps"
  # The input map of the default language for 8-bit text.
  mkdir -p "$dest/locale/english/us/8859"
  install -m 0644 "$src/postscript/locale/english/us/8859/char_table" "$dest/locale/english/us/8859/"
  mkdir -p "$root/bin"
  for l in conv_auto conv_ps conv_text; do
    install -m 0755 "$build/core/interfaces/filter/launch/$l" "$root/bin/$l"
  done
fi
