#!/usr/bin/env bash
# Lays out the installation medium from a build tree: the release's tree as
# install-root.sh makes it (with all four line drivers under their short
# names), setup and uninstall, the texts, VERSION, and setup.inf, whose
# section "quorix" lists every file, link and directory of the tree.
# usage: make-medium.sh BUILD_DIR MEDIUM SETUP UNINSTALL RELEASE
set -euo pipefail
build=$1 medium=$2 setup=$3 uninstall=$4 release=$5
src=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$medium.new"
mkdir -p "$medium.new"
tree=$medium.new/tree
"$src/tests/system/install-root.sh" "$build" "$tree" >/dev/null
lk=$tree/driver/linekernel/bin
for pair in smsline:sms telexline:telex; do
  drv=${pair%%:*} short=${pair#*:}
  if [ -e "$build/core/driver/$drv/$drv.so" ]; then
    install -m 0755 "$build/core/driver/$drv/$drv.so" "$lk/$drv.so"
    install -m 0755 "$build/core/driver/$drv/$drv.so" "$lk/$short.so"
  fi
done
mkdir -p "$tree/etc"
install -m 0755 "$uninstall" "$tree/etc/uninstall"
# setup writes the configuration itself.
rm -f "$tree/etc/config"
install -m 0755 "$setup" "$medium.new/setup"
install -m 0644 "$src/setup/texts/english.lng" "$medium.new/english.lng"
echo "$release" >"$medium.new/VERSION"
{
  echo "; The installation's files: kind, path below the root, source, mode."
  echo "[quorix]"
  (cd "$tree" && find . -mindepth 1 -type d | sort) | while read -r d; do
    printf 'dir\t%s\n' "${d#./}"
  done
  (cd "$tree" && find . -mindepth 1 \( -type f -o -type l \) | sort) | while read -r f; do
    rel=${f#./}
    if [ -L "$tree/$rel" ]; then
      printf 'link\t%s\t%s\n' "$rel" "$(readlink "$tree/$rel")"
    else
      mode=$(stat -c %a "$tree/$rel")
      case $rel in
        # data the running system changes: written once, kept on updates
        nue/nue.dat | alpha/DIRBUCKET.cfg) printf 'file\t%s\ttree/%s\t%s\tkeep\n' "$rel" "$rel" "$mode" ;;
        *) printf 'file\t%s\ttree/%s\t%s\n' "$rel" "$rel" "$mode" ;;
      esac
    fi
  done
} >"$medium.new/setup.inf"
rm -rf "$medium"
mv "$medium.new" "$medium"
